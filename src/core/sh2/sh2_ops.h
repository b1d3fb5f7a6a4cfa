/*
 * Declares the handlers that the instruction list in the interpreter points at, and the helpers
 * they share. Each handler pulls its operands out of the word with rn, rm, imm8 and the other
 * field helpers, then acts on the shared processor state. Register access goes through R, and
 * memory access goes through load and store, which reach the bus at the width Size gives.
 */
#pragma once
// The instruction handlers, one per instruction (the MOV family shares one template per
// addressing mode, instantiated for each size). Each takes the whole instruction word.

#include <cstdint>

#include "core/memory.h"
#include "core/sh2/sh2.h"
#include "core/sh2/sh2_interpreter.h"

namespace SH2::Ops {

// This returns a reference, so a handler can read a register and also assign to it. The index
// comes from rn or rm, which mask it to 4 bits (0 to 15).
inline uint32_t& R(uint32_t index) { return state.regs[index]; }

// Loads sign-extend bytes and words; stores write the low bits. Size in bytes: 1, 2 or 4.
template <int Size> inline uint32_t load(uint32_t addr) {
    // The int8_t or int16_t cast does the sign extension. For example, byte 0x80 loads as
    // 0xFFFFFF80 and word 0x8000 loads as 0xFFFF8000.
    if constexpr (Size == 1)
        return static_cast<uint32_t>(static_cast<int8_t>(Bus::read8(addr)));
    else if constexpr (Size == 2)
        return static_cast<uint32_t>(static_cast<int16_t>(Bus::read16(addr)));
    else
        return Bus::read32(addr);
}

template <int Size> inline void store(uint32_t addr, uint32_t value) {
    // The cast keeps only the low bits. For example, storing 0x12345678 with Size 1 writes 0x78.
    if constexpr (Size == 1)
        Bus::write8(addr, static_cast<uint8_t>(value));
    else if constexpr (Size == 2)
        Bus::write16(addr, static_cast<uint16_t>(value));
    else
        Bus::write32(addr, value);
}

// Data transfer.
void mov_imm(uint32_t op);
void movw_pc(uint32_t op);
void movl_pc(uint32_t op);
void mov(uint32_t op);
// The instruction list takes each of these templates at sizes 1, 2 and 4. Their definitions are
// not in this header, so those instantiations must exist where the templates are defined.
template <int Size> void mov_store(uint32_t op);
template <int Size> void mov_load(uint32_t op);
template <int Size> void mov_predec(uint32_t op);
template <int Size> void mov_postinc(uint32_t op);
template <int Size> void mov_store_disp(uint32_t op);
template <int Size> void mov_load_disp(uint32_t op);
template <int Size> void mov_store_r0(uint32_t op);
template <int Size> void mov_load_r0(uint32_t op);
template <int Size> void mov_store_gbr(uint32_t op);
template <int Size> void mov_load_gbr(uint32_t op);
void mova(uint32_t op);
void movt(uint32_t op);
void swapb(uint32_t op);
void swapw(uint32_t op);
void xtrct(uint32_t op);

// Arithmetic.
void add(uint32_t op);
void add_imm(uint32_t op);
void addc(uint32_t op);
void addv(uint32_t op);
void cmpeq_imm(uint32_t op);
void cmpeq(uint32_t op);
void cmphs(uint32_t op);
void cmpge(uint32_t op);
void cmphi(uint32_t op);
void cmpgt(uint32_t op);
void cmppl(uint32_t op);
void cmppz(uint32_t op);
void cmpstr(uint32_t op);
void div1(uint32_t op);
void div0s(uint32_t op);
void div0u(uint32_t op);
void extsb(uint32_t op);
void extsw(uint32_t op);
void extub(uint32_t op);
void extuw(uint32_t op);
void macw(uint32_t op);
void mulsw(uint32_t op);
void muluw(uint32_t op);
void negc(uint32_t op);
void neg(uint32_t op);
void sub(uint32_t op);
void subc(uint32_t op);

// Logic.
void and_(uint32_t op);
void and_imm(uint32_t op);
void andb(uint32_t op);
void not_(uint32_t op);
void or_(uint32_t op);
void or_imm(uint32_t op);
void orb(uint32_t op);
void tst(uint32_t op);
void tst_imm(uint32_t op);
void xor_(uint32_t op);
void xor_imm(uint32_t op);
void xorb(uint32_t op);

// Shifts and rotations.
void rotl(uint32_t op);
void rotr(uint32_t op);
void rotcl(uint32_t op);
void rotcr(uint32_t op);
void shal(uint32_t op);
void shar(uint32_t op);
void shll(uint32_t op);
void shlr(uint32_t op);
void shll2(uint32_t op);
void shlr2(uint32_t op);
void shll8(uint32_t op);
void shlr8(uint32_t op);
void shll16(uint32_t op);
void shlr16(uint32_t op);

// Branches and system control.
void bf(uint32_t op);
// BF and BT have no delay slot. Their target is pc + simm8 * 2, so displacement 0xFE gives pc - 4.
void bt(uint32_t op);
void bra(uint32_t op);
void bsr(uint32_t op);
void jmp(uint32_t op);
void jsr(uint32_t op);
void rts(uint32_t op);
void clrmac(uint32_t op);
void clrt(uint32_t op);
// Sel is bits 7-4 of the word (0 to 2) and picks SR, GBR or VBR, or MACH, MACL or PR. The control
// file instantiates all three values for each of these templates.
template <int Sel> void ldc(uint32_t op);
template <int Sel> void ldcl(uint32_t op);
template <int Sel> void lds(uint32_t op);
template <int Sel> void ldsl(uint32_t op);
void rte(uint32_t op);
void sett(uint32_t op);
template <int Sel> void stc(uint32_t op);
template <int Sel> void stcl(uint32_t op);
template <int Sel> void sts(uint32_t op);
template <int Sel> void stsl(uint32_t op);

} // namespace SH2::Ops
