#pragma once
// The MIDI parser's saved fields, in state file order (see base/state_fields.h).

#include "devices/sound/midi.h"

namespace Sound {

template <class V> void visit_fields(V& v, MidiParserState& p) {
    v(p.status, 0, 0xFF, "MIDI status");
    v(p.running_status, 0, 0xFF, "MIDI running status");
    v(p.data);
    v(p.data_count, 0, static_cast<int>(p.data.size()), "MIDI data count");
    v(p.in_sysex);
}

} // namespace Sound
