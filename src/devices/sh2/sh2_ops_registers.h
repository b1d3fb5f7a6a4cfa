#pragma once
// CLRMAC, CLRT, SETT and the register-moving instructions (LDC, LDS, STC, STS and their memory
// forms). Every write of SR as a whole goes through set_sr, which re-tests the pending interrupt.

#include "devices/sh2/sh2_ops_common.h"

namespace SH2::Ops {

// CLRMAC
template <class Word> inline void clrmac(Word) { state.mach = state.macl = 0; }

// CLRT
template <class Word> inline void clrt(Word) { state.sr &= ~SR_T; }

// SETT
template <class Word> inline void sett(Word) { state.sr |= SR_T; }

// The register-moving instructions: one handler per register, chosen by Sel (bits 7-4 of the
// word: 0 to 2; the other values are unrecognised words and never reach these handlers).

namespace detail {
template <int Sel> inline uint32_t control_reg() {
    if constexpr (Sel == 0)
        return state.sr;
    else if constexpr (Sel == 1)
        return state.gbr;
    else
        return state.vbr;
}

// Writing SR as a whole re-tests the pending interrupt; GBR and VBR take all 32 bits.
template <int Sel> inline void set_control_reg(uint32_t value) {
    if constexpr (Sel == 0)
        set_sr(value);
    else if constexpr (Sel == 1)
        state.gbr = value;
    else
        state.vbr = value;
}

template <int Sel> inline uint32_t& system_reg() {
    if constexpr (Sel == 0)
        return state.mach;
    else if constexpr (Sel == 1)
        return state.macl;
    else
        return state.pr;
}
} // namespace detail

// LDC Rm,SR/GBR/VBR (the register sits in bits 11-8)
template <int Sel, class Word> inline void ldc(Word op) { detail::set_control_reg<Sel>(R(rn(op))); }

// LDC.L @Rm+,SR/GBR/VBR
template <int Sel, class Word> inline void ldcl(Word op) {
    uint32_t value = read<4>(op, R(rn(op)));
    detail::set_control_reg<Sel>(value);
    R(rn(op)) += 4;
}

// LDS Rm,MACH/MACL/PR (MACH keeps all 32 bits until MAC.W narrows it)
template <int Sel, class Word> inline void lds(Word op) { detail::system_reg<Sel>() = R(rn(op)); }

// LDS.L @Rm+,MACH/MACL/PR
template <int Sel, class Word> inline void ldsl(Word op) {
    uint32_t value = read<4>(op, R(rn(op)));
    detail::system_reg<Sel>() = value;
    R(rn(op)) += 4;
}

// STC SR/GBR/VBR,Rn
template <int Sel, class Word> inline void stc(Word op) { R(rn(op)) = detail::control_reg<Sel>(); }

// STC.L SR/GBR/VBR,@-Rn
template <int Sel, class Word> inline void stcl(Word op) {
    R(rn(op)) -= 4;
    write<4>(op, R(rn(op)), detail::control_reg<Sel>());
}

// STS MACH/MACL/PR,Rn
template <int Sel, class Word> inline void sts(Word op) { R(rn(op)) = detail::system_reg<Sel>(); }

// STS.L MACH/MACL/PR,@-Rn
template <int Sel, class Word> inline void stsl(Word op) {
    R(rn(op)) -= 4;
    write<4>(op, R(rn(op)), detail::system_reg<Sel>());
}

} // namespace SH2::Ops
