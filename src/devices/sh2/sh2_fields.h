#pragma once
// The processor's saved fields, in state file order, for the one visitor that writes and reads
// them (base/state_fields.h). Not saved: the slice budget (states are taken between slices),
// the page table, the trace and debug switches and the scheduler handle, which belong to the run.

#include "devices/sh2/sh2.h"

namespace SH2 {

template <class V> void visit_fields(V& v, State& c) {
    v(c.regs);
    v(c.pc);
    v(c.pr);
    v(c.macl);
    v(c.mach);
    v(c.gbr);
    v(c.vbr);
    v(c.sr);
    v.check(!(c.sr & ~SR_MASK), "status register has bits that cannot be set");
    v(c.irq_level, 0, NMI_LEVEL, "interrupt level");
    v(c.irq_vector, 0, 255, "interrupt vector");
    v(c.in_delay_slot);
    v(c.slot_exception);
}

} // namespace SH2
