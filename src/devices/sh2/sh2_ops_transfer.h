#pragma once
// Data transfer: the MOV family, MOVA, MOVT, SWAP and XTRCT. Displacements are unsigned and
// scaled by the access size; addresses go to the bus exactly as computed (no address errors).

#include "devices/sh2/sh2_ops_common.h"

namespace SH2::Ops {

// MOV #imm,Rn
template <class Word> inline void mov_imm(Word op) { R(rn(op)) = simm8(op); }

// MOV.W and MOV.L @(disp,PC),Rn read an address worked out from the pc; the block engine works
// it out once, when it decodes the word, and loads through this.
template <int Size, class Word> inline void mov_load_at(Word op, uint32_t addr) { R(rn(op)) = load<Size>(op, addr); }

// The addresses MOV.W @(disp,PC), MOV.L @(disp,PC) and MOVA compute from the pc they see.
constexpr uint32_t movw_pc_address(uint32_t op, uint32_t pc) { return pc + imm8(op) * 2; }
constexpr uint32_t movl_pc_address(uint32_t op, uint32_t pc) { return (pc & ~3u) + imm8(op) * 4; }

// MOV.W @(disp,PC),Rn
inline void movw_pc(uint32_t op) { mov_load_at<2>(op, movw_pc_address(op, state.pc)); }

// MOV.L @(disp,PC),Rn
inline void movl_pc(uint32_t op) { mov_load_at<4>(op, movl_pc_address(op, state.pc)); }

// MOV Rm,Rn
template <class Word> inline void mov(Word op) { R(rn(op)) = R(rm(op)); }

// MOV.B/W/L Rm,@Rn
template <int Size, class Word> inline void mov_store(Word op) { store<Size>(op, R(rn(op)), R(rm(op))); }

// MOV.B/W/L @Rm,Rn
template <int Size, class Word> inline void mov_load(Word op) { R(rn(op)) = load<Size>(op, R(rm(op))); }

// MOV.B/W/L Rm,@-Rn: the value is taken before the decrement (it matters when m equals n).
template <int Size, class Word> inline void mov_predec(Word op) {
    uint32_t value = R(rm(op));
    R(rn(op)) -= Size;
    store<Size>(op, R(rn(op)), value);
}

// MOV.B/W/L @Rm+,Rn: with m equal to n the register keeps the loaded value.
template <int Size, class Word> inline void mov_postinc(Word op) {
    uint32_t m = rm(op), n = rn(op);
    uint32_t value = load<Size>(op, R(m));
    if (m != n)
        R(m) += Size;
    R(n) = value;
}

// MOV.B R0,@(disp,Rn) and MOV.W R0,@(disp,Rn) (n in bits 7-4); MOV.L Rm,@(disp,Rn)
template <int Size, class Word> inline void mov_store_disp(Word op) {
    if constexpr (Size == 4)
        store<4>(op, R(rn(op)) + disp4(op) * 4, R(rm(op)));
    else
        store<Size>(op, R(rm(op)) + disp4(op) * Size, R(0));
}

// MOV.B @(disp,Rm),R0 and MOV.W @(disp,Rm),R0; MOV.L @(disp,Rm),Rn
template <int Size, class Word> inline void mov_load_disp(Word op) {
    if constexpr (Size == 4)
        R(rn(op)) = load<4>(op, R(rm(op)) + disp4(op) * 4);
    else
        R(0) = load<Size>(op, R(rm(op)) + disp4(op) * Size);
}

// MOV.B/W/L Rm,@(R0,Rn)
template <int Size, class Word> inline void mov_store_r0(Word op) { store<Size>(op, R(rn(op)) + R(0), R(rm(op))); }

// MOV.B/W/L @(R0,Rm),Rn
template <int Size, class Word> inline void mov_load_r0(Word op) { R(rn(op)) = load<Size>(op, R(rm(op)) + R(0)); }

// MOV.B/W/L R0,@(disp,GBR)
template <int Size, class Word> inline void mov_store_gbr(Word op) {
    store<Size>(op, state.gbr + imm8(op) * Size, R(0));
}

// MOV.B/W/L @(disp,GBR),R0
template <int Size, class Word> inline void mov_load_gbr(Word op) {
    R(0) = load<Size>(op, state.gbr + imm8(op) * Size);
}

// MOVA @(disp,PC),R0
inline void mova(uint32_t op) { R(0) = movl_pc_address(op, state.pc); }

// MOVT Rn
template <class Word> inline void movt(Word op) { R(rn(op)) = state.sr & SR_T; }

// SWAP.B Rm,Rn
template <class Word> inline void swapb(Word op) {
    uint32_t v = R(rm(op));
    R(rn(op)) = (v & 0xFFFF0000) | ((v & 0xFF) << 8) | ((v >> 8) & 0xFF);
}

// SWAP.W Rm,Rn
template <class Word> inline void swapw(Word op) {
    uint32_t v = R(rm(op));
    R(rn(op)) = (v << 16) | (v >> 16);
}

// XTRCT Rm,Rn
template <class Word> inline void xtrct(Word op) { R(rn(op)) = (R(rm(op)) << 16) | (R(rn(op)) >> 16); }

} // namespace SH2::Ops
