#pragma once
// The timer unit's saved fields, in state file order (see base/state_fields.h). Not saved: each
// channel's interrupt source and index, fixed at start-up.

#include "devices/sh2/peripherals/sh2_timers.h"

namespace Timer {

template <class V> void visit_fields(V& v, State& s) {
    v(s.master_enable, 0, 0x1F, "timer master enable");
    v(s.sync_ctrl, 0, 0x1F, "timer synchronisation");
    v(s.mode, 0, 0x7F, "timer mode");
    for (Channel& ch : s.channels) {
        v.event(ch.event, "timer event");
        v(ch.running);
        v(ch.ctrl.clock, 0, 7, "timer clock");
        v(ch.ctrl.edge_mode, 0, 3, "timer edge");
        v(ch.ctrl.clear_mode, 0, 3, "timer clear mode");
        v(ch.intr_enable);
        v(ch.intr_flag);
        v(ch.counter, 0u, COUNTER_RANGE - 1, "timer counter");
        v(ch.sync_counter, 0u, COUNTER_RANGE - 1, "timer counter");
        v(ch.general, 0u, COUNTER_RANGE - 1, "timer compare value");
        v(ch.sync_time);
    }
}

} // namespace Timer
