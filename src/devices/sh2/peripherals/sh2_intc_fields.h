#pragma once
// The interrupt controller's saved fields, in state file order (see base/state_fields.h).

#include "devices/sh2/peripherals/sh2_intc.h"

namespace INTC {

template <class V> void visit_fields(V& v, State& s) {
    for (int i = 0; i < SOURCE_COUNT; i++) {
        v(s.vector_base[i], 0, 255, "interrupt vector base");
        v(s.priority[i], 0, NMI_LEVEL, "interrupt priority");
        v(s.asserted[i], 0, 1, "interrupt line");
        v(s.vector_offset[i], 0, 255, "interrupt vector offset");
    }
}

} // namespace INTC
