#pragma once
// The synthesiser's saved channel and voice fields, in state file order (see
// base/state_fields.h). The ranges are those the synthesiser keeps the fields in itself: its
// arithmetic on them stays within 32 bits and its table reads within the image only inside them.

#include "devices/sound/synth.h"

namespace Sound {

template <class V> void visit_fields(V& v, Synth::Channel& c) {
    v(c.enabled);
    v(c.first_voice, 0, Synth::NUM_VOICES, "first voice");
    v(c.voice_count, 0, Synth::NUM_VOICES - c.first_voice, "voice count");
    v(c.tone_base);
    v(c.key_map);
    v(c.bend, -128, 127, "pitch bend");
    v(c.cursor, 0, c.voice_count > 0 ? c.voice_count - 1 : 0, "voice cursor");
    v(c.sustain);
    v(c.four_voices);
}

template <class V> void visit_fields(V& v, Synth::Voice& s) {
    constexpr int WORD = 0xFFFF;        // table words
    constexpr int ADDRESS = 0xFFFFFF;   // sample word addresses
    constexpr int MODULATION = 1 << 24; // the pitch modulation's limit
    constexpr int ENV_COUNT = 0x100;    // envelope periods, counters and holds
    v(s.channel, 0, Synth::NUM_CHANNELS - 1, "voice channel");
    v(s.key, 0, 0xFF, "voice key");
    v(s.pitch, -WORD, WORD, "voice pitch");
    v(s.amp, 0, WORD, "voice amplitude");
    v(s.env_target, 0, WORD, "envelope target");
    v(s.env_step, 0, WORD, "envelope step");
    v(s.env_period, 0, ENV_COUNT, "envelope period");
    v(s.env_counter, 0, ENV_COUNT, "envelope counter");
    v(s.env_program, 0, WORD, "envelope program");
    v(s.env_segment, 0, 31, "envelope segment");
    v(s.env_hold, 0, ENV_COUNT, "envelope hold");
    v(s.pm_program, 0, WORD, "modulation program");
    v(s.pm_segment, 0, 7, "modulation segment");
    v(s.pm_delay, -WORD, WORD + 1, "modulation delay");
    v(s.pm_value, -MODULATION, MODULATION, "modulation value");
    v(s.pm_rate, -0xFFF, 0xFFF, "modulation rate");
    v(s.pm_target, -MODULATION, MODULATION, "modulation target");
    v(s.loop_end, 0, ADDRESS, "loop end");
    v(s.loop_start, 0, ADDRESS, "loop start");
    v(s.position, 0, 2 * ADDRESS, "sample position");
    v(s.phase, 0, 0x7FFF, "sample phase");
    v(s.last_sample, -0x800, 0x7FF, "last sample");
    v(s.gate);
    v(s.sustained);
    v(s.env_falling);
}

} // namespace Sound
