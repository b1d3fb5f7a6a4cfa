// Branches and system control. Flow changes go through branch_to, which runs the delay slot;
// every write of SR as a whole goes through set_sr, which re-tests the pending interrupt.

#include "devices/sh2/sh2_ops.h"

namespace SH2::Ops {

// BF disp
void bf(uint32_t op) {
    if (!t_bit())
        branch_to(state.pc + simm8(op) * 2, false);
}

// BT disp
void bt(uint32_t op) {
    if (t_bit())
        branch_to(state.pc + simm8(op) * 2, false);
}

// BRA disp
void bra(uint32_t op) { branch_to(state.pc + sdisp12(op) * 2, true); }

// BSR disp: PR is written before the slot runs, so the slot sees the return address.
void bsr(uint32_t op) {
    state.pr = state.pc;
    branch_to(state.pc + sdisp12(op) * 2, true);
}

// JMP @Rm (the register sits in bits 11-8)
void jmp(uint32_t op) { branch_to(R(rn(op)), true); }

// JSR @Rm
void jsr(uint32_t op) {
    uint32_t target = R(rn(op));
    state.pr = state.pc;
    branch_to(target, true);
}

// RTS
void rts(uint32_t) { branch_to(state.pr, true); }

// RTE: the slot runs with the handler's SR; the restored SR re-tests the pending interrupt.
void rte(uint32_t) {
    uint32_t target = Bus::read32(R(15));
    R(15) += 4;
    uint32_t saved = Bus::read32(R(15));
    R(15) += 4;
    if (branch_to(target, true))
        set_sr(saved);
}

} // namespace SH2::Ops
