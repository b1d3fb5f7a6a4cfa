// Branches and system control. Flow changes go through branch_to, which runs the delay slot;
// every write of SR as a whole goes through set_sr, which re-tests the pending interrupt.

#include "core/sh2/sh2_ops.h"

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
void bra(uint32_t op) {
    branch_to(state.pc + sdisp12(op) * 2, true);
}

// BSR disp: PR is written before the slot runs, so the slot sees the return address.
void bsr(uint32_t op) {
    state.pr = state.pc;
    branch_to(state.pc + sdisp12(op) * 2, true);
}

// JMP @Rm (the register sits in bits 11-8)
void jmp(uint32_t op) {
    branch_to(R(rn(op)), true);
}

// JSR @Rm
void jsr(uint32_t op) {
    uint32_t target = R(rn(op));
    state.pr = state.pc;
    branch_to(target, true);
}

// RTS
void rts(uint32_t) {
    branch_to(state.pr, true);
}

// RTE: the slot runs with the handler's SR; the restored SR re-tests the pending interrupt.
void rte(uint32_t) {
    uint32_t target = Bus::read32(R(15));
    R(15) += 4;
    uint32_t saved = Bus::read32(R(15));
    R(15) += 4;
    if (branch_to(target, true))
        set_sr(saved);
}

// CLRMAC
void clrmac(uint32_t) {
    state.mach = state.macl = 0;
}

// CLRT
void clrt(uint32_t) {
    state.sr &= ~SR_T;
}

// SETT
void sett(uint32_t) {
    state.sr |= SR_T;
}

// The register-moving groups: selectors 3-15 name no register on this processor, so those words
// take the illegal-instruction path before any load, store or register change.

// LDC Rm,SR/GBR/VBR (the register sits in bits 11-8, the selector in bits 7-4)
void ldc(uint32_t op) {
    int sel = static_cast<int>(rm(op));
    if (sel >= NUM_REG_SELECTORS)
        return illegal_instruction(op);
    set_control_reg(sel, R(rn(op)));
}

// LDC.L @Rm+,SR/GBR/VBR
void ldcl(uint32_t op) {
    int sel = static_cast<int>(rm(op));
    if (sel >= NUM_REG_SELECTORS)
        return illegal_instruction(op);
    uint32_t value = Bus::read32(R(rn(op)));
    set_control_reg(sel, value);
    R(rn(op)) += 4;
}

// LDS Rm,MACH/MACL/PR
void lds(uint32_t op) {
    int sel = static_cast<int>(rm(op));
    if (sel >= NUM_REG_SELECTORS)
        return illegal_instruction(op);
    set_system_reg(sel, R(rn(op)));
}

// LDS.L @Rm+,MACH/MACL/PR
void ldsl(uint32_t op) {
    int sel = static_cast<int>(rm(op));
    if (sel >= NUM_REG_SELECTORS)
        return illegal_instruction(op);
    uint32_t value = Bus::read32(R(rn(op)));
    set_system_reg(sel, value);
    R(rn(op)) += 4;
}

// STC SR/GBR/VBR,Rn
void stc(uint32_t op) {
    int sel = static_cast<int>(rm(op));
    if (sel >= NUM_REG_SELECTORS)
        return illegal_instruction(op);
    R(rn(op)) = get_control_reg(sel);
}

// STC.L SR/GBR/VBR,@-Rn
void stcl(uint32_t op) {
    int sel = static_cast<int>(rm(op));
    if (sel >= NUM_REG_SELECTORS)
        return illegal_instruction(op);
    R(rn(op)) -= 4;
    Bus::write32(R(rn(op)), get_control_reg(sel));
}

// STS MACH/MACL/PR,Rn
void sts(uint32_t op) {
    int sel = static_cast<int>(rm(op));
    if (sel >= NUM_REG_SELECTORS)
        return illegal_instruction(op);
    R(rn(op)) = get_system_reg(sel);
}

// STS.L MACH/MACL/PR,@-Rn
void stsl(uint32_t op) {
    int sel = static_cast<int>(rm(op));
    if (sel >= NUM_REG_SELECTORS)
        return illegal_instruction(op);
    R(rn(op)) -= 4;
    Bus::write32(R(rn(op)), get_system_reg(sel));
}

} // namespace SH2::Ops
