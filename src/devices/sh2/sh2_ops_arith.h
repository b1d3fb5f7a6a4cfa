#pragma once
// Arithmetic, logic, shifts and rotations. T, Q and M are written straight into SR: none of these
// instructions re-tests a pending interrupt.

#include "devices/sh2/sh2_ops_common.h"

namespace SH2::Ops {

namespace detail {
constexpr uint32_t sx16(uint32_t v) { return static_cast<uint32_t>(static_cast<int16_t>(v)); }
constexpr int32_t sgn(uint32_t v) { return static_cast<int32_t>(v); }
inline bool q_bit() { return state.sr & SR_Q; }
inline bool m_bit() { return state.sr & SR_M; }
inline void set_q(bool q) { state.sr = (state.sr & ~SR_Q) | (q ? SR_Q : 0); }
inline void set_m(bool m) { state.sr = (state.sr & ~SR_M) | (m ? SR_M : 0); }
} // namespace detail

// ADD Rm,Rn
template <class Word> inline void add(Word op) { R(rn(op)) += R(rm(op)); }

// ADD #imm,Rn
template <class Word> inline void add_imm(Word op) { R(rn(op)) += simm8(op); }

// ADDC Rm,Rn
template <class Word> inline void addc(Word op) {
    uint32_t n = R(rn(op));
    uint32_t s = n + R(rm(op));
    uint32_t result = s + (state.sr & SR_T);
    set_t(n > s || s > result);
    R(rn(op)) = result;
}

// ADDV Rm,Rn
template <class Word> inline void addv(Word op) {
    uint32_t n = R(rn(op)), m = R(rm(op));
    uint32_t result = n + m;
    set_t(((n ^ result) & (m ^ result)) >> 31);
    R(rn(op)) = result;
}

// CMP/EQ #imm,R0
template <class Word> inline void cmpeq_imm(Word op) { set_t(R(0) == simm8(op)); }

// CMP/EQ Rm,Rn
template <class Word> inline void cmpeq(Word op) { set_t(R(rn(op)) == R(rm(op))); }

// CMP/HS Rm,Rn
template <class Word> inline void cmphs(Word op) { set_t(R(rn(op)) >= R(rm(op))); }

// CMP/GE Rm,Rn
template <class Word> inline void cmpge(Word op) { set_t(detail::sgn(R(rn(op))) >= detail::sgn(R(rm(op)))); }

// CMP/HI Rm,Rn
template <class Word> inline void cmphi(Word op) { set_t(R(rn(op)) > R(rm(op))); }

// CMP/GT Rm,Rn
template <class Word> inline void cmpgt(Word op) { set_t(detail::sgn(R(rn(op))) > detail::sgn(R(rm(op)))); }

// CMP/PL Rn
template <class Word> inline void cmppl(Word op) { set_t(detail::sgn(R(rn(op))) > 0); }

// CMP/PZ Rn
template <class Word> inline void cmppz(Word op) { set_t(detail::sgn(R(rn(op))) >= 0); }

// CMP/STR Rm,Rn: T if any byte position holds equal bytes.
template <class Word> inline void cmpstr(Word op) {
    uint32_t x = R(rn(op)) ^ R(rm(op));
    set_t(!(x & 0xFF000000) || !(x & 0x00FF0000) || !(x & 0x0000FF00) || !(x & 0x000000FF));
}

// DIV1 Rm,Rn: one step of non-restoring division. Rm is read after Rn has shifted, so with m
// equal to n the divisor is the shifted value.
template <class Word> inline void div1(Word op) {
    uint32_t& n = R(rn(op));
    bool old_q = detail::q_bit();
    bool msb = n >> 31;
    uint32_t shifted = (n << 1) | (state.sr & SR_T);
    bool carry;
    n = shifted;
    uint32_t divisor = R(rm(op));
    if (old_q == detail::m_bit()) {
        n = shifted - divisor;
        carry = n > shifted;
    } else {
        n = shifted + divisor;
        carry = n < shifted;
    }
    bool q = msb ? !carry : carry;
    if (detail::m_bit())
        q = !q;
    detail::set_q(q);
    set_t(q == detail::m_bit());
}

// DIV0S Rm,Rn
template <class Word> inline void div0s(Word op) {
    bool q = R(rn(op)) >> 31, m = R(rm(op)) >> 31;
    detail::set_q(q);
    detail::set_m(m);
    set_t(q != m);
}

// DIV0U
template <class Word> inline void div0u(Word) { state.sr &= ~(SR_Q | SR_M | SR_T); }

// EXTS.B Rm,Rn
template <class Word> inline void extsb(Word op) { R(rn(op)) = static_cast<uint32_t>(static_cast<int8_t>(R(rm(op)))); }

// EXTS.W Rm,Rn
template <class Word> inline void extsw(Word op) { R(rn(op)) = detail::sx16(R(rm(op))); }

// EXTU.B Rm,Rn
template <class Word> inline void extub(Word op) { R(rn(op)) = R(rm(op)) & 0xFF; }

// EXTU.W Rm,Rn
template <class Word> inline void extuw(Word op) { R(rn(op)) = R(rm(op)) & 0xFFFF; }

// MAC.W @Rm+,@Rn+: the SH-1 accumulator is 42 bits wide (MACH holds a 10-bit signed value). With
// S set the sum saturates at 32 bits in MACL, and an overflow sets MACH bit 0. The operand at Rn is
// read and Rn advanced first, so with m equal to n the two operands are consecutive words.
template <class Word> inline void macw(Word op) {
    uint32_t& n = R(rn(op));
    int32_t b = static_cast<int16_t>(read<2>(op, n));
    n += 2;
    uint32_t& m = R(rm(op));
    int32_t a = static_cast<int16_t>(read<2>(op, m));
    m += 2;
    int64_t product = static_cast<int64_t>(a) * b;
    if (state.sr & SR_S) {
        int64_t sum = static_cast<int64_t>(detail::sgn(state.macl)) + product;
        if (sum > INT32_MAX || sum < INT32_MIN) {
            sum = sum > 0 ? INT32_MAX : INT32_MIN;
            state.mach |= 1;
        }
        state.macl = static_cast<uint32_t>(sum);
        return;
    }
    uint64_t acc = ((static_cast<uint64_t>(state.mach) << 32) | state.macl) + static_cast<uint64_t>(product);
    state.macl = static_cast<uint32_t>(acc);
    // Bits 41-32, sign-extended from bit 41.
    state.mach = static_cast<uint32_t>(static_cast<int32_t>(static_cast<uint32_t>(acc >> 32) << 22) >> 22);
}

// MULS.W Rm,Rn
template <class Word> inline void mulsw(Word op) { state.macl = detail::sx16(R(rn(op))) * detail::sx16(R(rm(op))); }

// MULU.W Rm,Rn
template <class Word> inline void muluw(Word op) { state.macl = (R(rn(op)) & 0xFFFF) * (R(rm(op)) & 0xFFFF); }

// NEGC Rm,Rn
template <class Word> inline void negc(Word op) {
    uint32_t s = 0 - R(rm(op));
    uint32_t result = s - (state.sr & SR_T);
    set_t(s != 0 || s < result);
    R(rn(op)) = result;
}

// NEG Rm,Rn
template <class Word> inline void neg(Word op) { R(rn(op)) = 0 - R(rm(op)); }

// SUB Rm,Rn
template <class Word> inline void sub(Word op) { R(rn(op)) -= R(rm(op)); }

// SUBC Rm,Rn
template <class Word> inline void subc(Word op) {
    uint32_t n = R(rn(op));
    uint32_t s = n - R(rm(op));
    uint32_t result = s - (state.sr & SR_T);
    set_t(n < s || s < result);
    R(rn(op)) = result;
}

// AND Rm,Rn
template <class Word> inline void and_(Word op) { R(rn(op)) &= R(rm(op)); }

// AND #imm,R0
template <class Word> inline void and_imm(Word op) { R(0) &= imm8(op); }

// AND.B #imm,@(R0,GBR)
template <class Word> inline void andb(Word op) {
    uint32_t addr = R(0) + state.gbr;
    write<1>(op, addr, read<1>(op, addr) & imm8(op));
}

// NOT Rm,Rn
template <class Word> inline void not_(Word op) { R(rn(op)) = ~R(rm(op)); }

// OR Rm,Rn
template <class Word> inline void or_(Word op) { R(rn(op)) |= R(rm(op)); }

// OR #imm,R0
template <class Word> inline void or_imm(Word op) { R(0) |= imm8(op); }

// OR.B #imm,@(R0,GBR)
template <class Word> inline void orb(Word op) {
    uint32_t addr = R(0) + state.gbr;
    write<1>(op, addr, read<1>(op, addr) | imm8(op));
}

// TST Rm,Rn
template <class Word> inline void tst(Word op) { set_t(!(R(rn(op)) & R(rm(op)))); }

// TST #imm,R0
template <class Word> inline void tst_imm(Word op) { set_t(!(R(0) & imm8(op))); }

// XOR Rm,Rn
template <class Word> inline void xor_(Word op) { R(rn(op)) ^= R(rm(op)); }

// XOR #imm,R0
template <class Word> inline void xor_imm(Word op) { R(0) ^= imm8(op); }

// XOR.B #imm,@(R0,GBR)
template <class Word> inline void xorb(Word op) {
    uint32_t addr = R(0) + state.gbr;
    write<1>(op, addr, read<1>(op, addr) ^ imm8(op));
}

// ROTL Rn
template <class Word> inline void rotl(Word op) {
    uint32_t& n = R(rn(op));
    set_t(n >> 31);
    n = (n << 1) | (n >> 31);
}

// ROTR Rn
template <class Word> inline void rotr(Word op) {
    uint32_t& n = R(rn(op));
    set_t(n & 1);
    n = (n >> 1) | (n << 31);
}

// ROTCL Rn
template <class Word> inline void rotcl(Word op) {
    uint32_t& n = R(rn(op));
    uint32_t t = state.sr & SR_T;
    set_t(n >> 31);
    n = (n << 1) | t;
}

// ROTCR Rn
template <class Word> inline void rotcr(Word op) {
    uint32_t& n = R(rn(op));
    uint32_t t = state.sr & SR_T;
    set_t(n & 1);
    n = (n >> 1) | (t << 31);
}

// SHAL Rn
template <class Word> inline void shal(Word op) {
    uint32_t& n = R(rn(op));
    set_t(n >> 31);
    n <<= 1;
}

// SHAR Rn
template <class Word> inline void shar(Word op) {
    uint32_t& n = R(rn(op));
    set_t(n & 1);
    n = static_cast<uint32_t>(detail::sgn(n) >> 1);
}

// SHLL Rn
template <class Word> inline void shll(Word op) {
    uint32_t& n = R(rn(op));
    set_t(n >> 31);
    n <<= 1;
}

// SHLR Rn
template <class Word> inline void shlr(Word op) {
    uint32_t& n = R(rn(op));
    set_t(n & 1);
    n >>= 1;
}

// SHLL2 Rn
template <class Word> inline void shll2(Word op) { R(rn(op)) <<= 2; }

// SHLR2 Rn
template <class Word> inline void shlr2(Word op) { R(rn(op)) >>= 2; }

// SHLL8 Rn
template <class Word> inline void shll8(Word op) { R(rn(op)) <<= 8; }

// SHLR8 Rn
template <class Word> inline void shlr8(Word op) { R(rn(op)) >>= 8; }

// SHLL16 Rn
template <class Word> inline void shll16(Word op) { R(rn(op)) <<= 16; }

// SHLR16 Rn
template <class Word> inline void shlr16(Word op) { R(rn(op)) >>= 16; }

} // namespace SH2::Ops
