#pragma once
// The serial ports' saved fields, in state file order (see base/state_fields.h). Not saved: the
// DMA lines, the index and the callback, which the system wires at start-up.

#include "devices/sh2/peripherals/sh2_serial.h"

namespace Serial {

// The slowest bit time: the slowest clock select (32 << 6 cycles per step) at the largest
// bitrate factor (256 steps).
constexpr int MAX_CYCLES_PER_BIT = (32 << 6) * 256;

template <class V> void visit_fields(V& v, State& s) {
    for (Port& p : s.ports) {
        v.event(p.event, "serial event");
        v(p.bitrate);
        v(p.cycles_per_bit, 1, MAX_CYCLES_PER_BIT, "serial bit time");
        v.packed(p.mode, pack_mode, unpack_mode);
        v.packed(p.ctrl, pack_ctrl, unpack_ctrl);
        v(p.status.tx_empty);
        v(p.bits_left, 0, 8, "serial bits left");
        v(p.shift);
        v(p.data);
        v(p.out);
    }
}

} // namespace Serial
