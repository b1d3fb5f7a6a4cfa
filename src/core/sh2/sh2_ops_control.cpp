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

// CLRMAC
void clrmac(uint32_t) { state.mach = state.macl = 0; }

// CLRT
void clrt(uint32_t) { state.sr &= ~SR_T; }

// SETT
void sett(uint32_t) { state.sr |= SR_T; }

// The register-moving instructions: one handler per register, chosen by Sel (bits 7-4 of the
// word: 0 to 2; the other values are unrecognised words and never reach these handlers).

namespace {
template <int Sel> uint32_t control_reg() {
    if constexpr (Sel == 0)
        return state.sr;
    else if constexpr (Sel == 1)
        return state.gbr;
    else
        return state.vbr;
}

// Writing SR as a whole re-tests the pending interrupt; GBR and VBR take all 32 bits.
template <int Sel> void set_control_reg(uint32_t value) {
    if constexpr (Sel == 0)
        set_sr(value);
    else if constexpr (Sel == 1)
        state.gbr = value;
    else
        state.vbr = value;
}

template <int Sel> uint32_t& system_reg() {
    if constexpr (Sel == 0)
        return state.mach;
    else if constexpr (Sel == 1)
        return state.macl;
    else
        return state.pr;
}
} // namespace

// LDC Rm,SR/GBR/VBR (the register sits in bits 11-8)
template <int Sel> void ldc(uint32_t op) { set_control_reg<Sel>(R(rn(op))); }

// LDC.L @Rm+,SR/GBR/VBR
template <int Sel> void ldcl(uint32_t op) {
    uint32_t value = Bus::read32(R(rn(op)));
    set_control_reg<Sel>(value);
    R(rn(op)) += 4;
}

// LDS Rm,MACH/MACL/PR (MACH keeps all 32 bits until MAC.W narrows it)
template <int Sel> void lds(uint32_t op) { system_reg<Sel>() = R(rn(op)); }

// LDS.L @Rm+,MACH/MACL/PR
template <int Sel> void ldsl(uint32_t op) {
    uint32_t value = Bus::read32(R(rn(op)));
    system_reg<Sel>() = value;
    R(rn(op)) += 4;
}

// STC SR/GBR/VBR,Rn
template <int Sel> void stc(uint32_t op) { R(rn(op)) = control_reg<Sel>(); }

// STC.L SR/GBR/VBR,@-Rn
template <int Sel> void stcl(uint32_t op) {
    R(rn(op)) -= 4;
    Bus::write32(R(rn(op)), control_reg<Sel>());
}

// STS MACH/MACL/PR,Rn
template <int Sel> void sts(uint32_t op) { R(rn(op)) = system_reg<Sel>(); }

// STS.L MACH/MACL/PR,@-Rn
template <int Sel> void stsl(uint32_t op) {
    R(rn(op)) -= 4;
    Bus::write32(R(rn(op)), system_reg<Sel>());
}

#define INSTANTIATE(name)                                                                                              \
    template void name<0>(uint32_t);                                                                                   \
    template void name<1>(uint32_t);                                                                                   \
    template void name<2>(uint32_t);
INSTANTIATE(ldc)
INSTANTIATE(ldcl)
INSTANTIATE(lds)
INSTANTIATE(ldsl)
INSTANTIATE(stc)
INSTANTIATE(stcl)
INSTANTIATE(sts)
INSTANTIATE(stsl)
#undef INSTANTIATE

} // namespace SH2::Ops
