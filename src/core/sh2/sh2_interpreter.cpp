#include "core/sh2/sh2_interpreter.h"

#include <algorithm>
#include <iterator>

#include "core/log.h"
#include "core/memory.h"
#include "core/sh2/sh2_ops.h"

namespace SH2 {

namespace {

template <class... A> void log(const char* fmt, A... args) {
    Log::print("[SH2] ", fmt, args...);
}

// NOP: decoded, does nothing.
void nop(uint32_t) {}

using namespace Ops;

// The decoder's tests, in order. The pattern is the encoding with its operand fields 0; the mask
// has 0xF in every nibble the encoding fixes. The patterns are disjoint, so the order only
// matters for speed of the plain compares (which the dispatch table makes moot).
constexpr Instruction INSTRUCTIONS[] = {
    {0xF000, 0xE000, mov_imm, "MOV #imm,Rn"},
    {0xF000, 0x9000, movw_pc, "MOV.W @(disp,PC),Rn"},
    {0xF000, 0xD000, movl_pc, "MOV.L @(disp,PC),Rn"},
    {0xF00F, 0x6003, mov, "MOV Rm,Rn"},
    {0xF00F, 0x2000, mov_store<1>, "MOV.B Rm,@Rn"},
    {0xF00F, 0x2001, mov_store<2>, "MOV.W Rm,@Rn"},
    {0xF00F, 0x2002, mov_store<4>, "MOV.L Rm,@Rn"},
    {0xF00F, 0x6000, mov_load<1>, "MOV.B @Rm,Rn"},
    {0xF00F, 0x6001, mov_load<2>, "MOV.W @Rm,Rn"},
    {0xF00F, 0x6002, mov_load<4>, "MOV.L @Rm,Rn"},
    {0xF00F, 0x2004, mov_predec<1>, "MOV.B Rm,@-Rn"},
    {0xF00F, 0x2005, mov_predec<2>, "MOV.W Rm,@-Rn"},
    {0xF00F, 0x2006, mov_predec<4>, "MOV.L Rm,@-Rn"},
    {0xF00F, 0x6004, mov_postinc<1>, "MOV.B @Rm+,Rn"},
    {0xF00F, 0x6005, mov_postinc<2>, "MOV.W @Rm+,Rn"},
    {0xF00F, 0x6006, mov_postinc<4>, "MOV.L @Rm+,Rn"},
    {0xFF00, 0x8000, mov_store_disp<1>, "MOV.B R0,@(disp,Rn)"},
    {0xFF00, 0x8100, mov_store_disp<2>, "MOV.W R0,@(disp,Rn)"},
    {0xF000, 0x1000, mov_store_disp<4>, "MOV.L Rm,@(disp,Rn)"},
    {0xFF00, 0x8400, mov_load_disp<1>, "MOV.B @(disp,Rm),R0"},
    {0xFF00, 0x8500, mov_load_disp<2>, "MOV.W @(disp,Rm),R0"},
    {0xF000, 0x5000, mov_load_disp<4>, "MOV.L @(disp,Rm),Rn"},
    {0xF00F, 0x0004, mov_store_r0<1>, "MOV.B Rm,@(R0,Rn)"},
    {0xF00F, 0x0005, mov_store_r0<2>, "MOV.W Rm,@(R0,Rn)"},
    {0xF00F, 0x0006, mov_store_r0<4>, "MOV.L Rm,@(R0,Rn)"},
    {0xF00F, 0x000C, mov_load_r0<1>, "MOV.B @(R0,Rm),Rn"},
    {0xF00F, 0x000D, mov_load_r0<2>, "MOV.W @(R0,Rm),Rn"},
    {0xF00F, 0x000E, mov_load_r0<4>, "MOV.L @(R0,Rm),Rn"},
    {0xFF00, 0xC000, mov_store_gbr<1>, "MOV.B R0,@(disp,GBR)"},
    {0xFF00, 0xC100, mov_store_gbr<2>, "MOV.W R0,@(disp,GBR)"},
    {0xFF00, 0xC200, mov_store_gbr<4>, "MOV.L R0,@(disp,GBR)"},
    {0xFF00, 0xC400, mov_load_gbr<1>, "MOV.B @(disp,GBR),R0"},
    {0xFF00, 0xC500, mov_load_gbr<2>, "MOV.W @(disp,GBR),R0"},
    {0xFF00, 0xC600, mov_load_gbr<4>, "MOV.L @(disp,GBR),R0"},
    {0xFF00, 0xC700, mova, "MOVA @(disp,PC),R0"},
    {0xF0FF, 0x0029, movt, "MOVT Rn"},
    {0xF00F, 0x6008, swapb, "SWAP.B Rm,Rn"},
    {0xF00F, 0x6009, swapw, "SWAP.W Rm,Rn"},
    {0xF00F, 0x200D, xtrct, "XTRCT Rm,Rn"},
    {0xF00F, 0x300C, add, "ADD Rm,Rn"},
    {0xF000, 0x7000, add_imm, "ADD #imm,Rn"},
    {0xF00F, 0x300E, addc, "ADDC Rm,Rn"},
    {0xF00F, 0x300F, addv, "ADDV Rm,Rn"},
    {0xFF00, 0x8800, cmpeq_imm, "CMP/EQ #imm,R0"},
    {0xF00F, 0x3000, cmpeq, "CMP/EQ Rm,Rn"},
    {0xF00F, 0x3002, cmphs, "CMP/HS Rm,Rn"},
    {0xF00F, 0x3003, cmpge, "CMP/GE Rm,Rn"},
    {0xF00F, 0x3006, cmphi, "CMP/HI Rm,Rn"},
    {0xF00F, 0x3007, cmpgt, "CMP/GT Rm,Rn"},
    {0xF0FF, 0x4015, cmppl, "CMP/PL Rn"},
    {0xF0FF, 0x4011, cmppz, "CMP/PZ Rn"},
    {0xF00F, 0x200C, cmpstr, "CMP/STR Rm,Rn"},
    {0xF00F, 0x3004, div1, "DIV1 Rm,Rn"},
    {0xF00F, 0x2007, div0s, "DIV0S Rm,Rn"},
    {0xFFFF, 0x0019, div0u, "DIV0U"},
    {0xF00F, 0x600E, extsb, "EXTS.B Rm,Rn"},
    {0xF00F, 0x600F, extsw, "EXTS.W Rm,Rn"},
    {0xF00F, 0x600C, extub, "EXTU.B Rm,Rn"},
    {0xF00F, 0x600D, extuw, "EXTU.W Rm,Rn"},
    {0xF00F, 0x400F, macw, "MAC.W @Rm+,@Rn+"},
    {0xF00F, 0x200F, mulsw, "MULS.W Rm,Rn"},
    {0xF00F, 0x200E, muluw, "MULU.W Rm,Rn"},
    {0xF00F, 0x600A, negc, "NEGC Rm,Rn"},
    {0xF00F, 0x600B, neg, "NEG Rm,Rn"},
    {0xF00F, 0x3008, sub, "SUB Rm,Rn"},
    {0xF00F, 0x300A, subc, "SUBC Rm,Rn"},
    {0xF00F, 0x2009, and_, "AND Rm,Rn"},
    {0xFF00, 0xC900, and_imm, "AND #imm,R0"},
    {0xFF00, 0xCD00, andb, "AND.B #imm,@(R0,GBR)"},
    {0xF00F, 0x6007, not_, "NOT Rm,Rn"},
    {0xF00F, 0x200B, or_, "OR Rm,Rn"},
    {0xFF00, 0xCB00, or_imm, "OR #imm,R0"},
    {0xFF00, 0xCF00, orb, "OR.B #imm,@(R0,GBR)"},
    {0xF00F, 0x2008, tst, "TST Rm,Rn"},
    {0xFF00, 0xC800, tst_imm, "TST #imm,R0"},
    {0xF00F, 0x200A, xor_, "XOR Rm,Rn"},
    {0xFF00, 0xCA00, xor_imm, "XOR #imm,R0"},
    {0xFF00, 0xCE00, xorb, "XOR.B #imm,@(R0,GBR)"},
    {0xF0FF, 0x4004, rotl, "ROTL Rn"},
    {0xF0FF, 0x4005, rotr, "ROTR Rn"},
    {0xF0FF, 0x4024, rotcl, "ROTCL Rn"},
    {0xF0FF, 0x4025, rotcr, "ROTCR Rn"},
    {0xF0FF, 0x4020, shal, "SHAL Rn"},
    {0xF0FF, 0x4021, shar, "SHAR Rn"},
    {0xF0FF, 0x4000, shll, "SHLL Rn"},
    {0xF0FF, 0x4001, shlr, "SHLR Rn"},
    {0xF0FF, 0x4008, shll2, "SHLL2 Rn"},
    {0xF0FF, 0x4009, shlr2, "SHLR2 Rn"},
    {0xF0FF, 0x4018, shll8, "SHLL8 Rn"},
    {0xF0FF, 0x4019, shlr8, "SHLR8 Rn"},
    {0xF0FF, 0x4028, shll16, "SHLL16 Rn"},
    {0xF0FF, 0x4029, shlr16, "SHLR16 Rn"},
    {0xFF00, 0x8B00, bf, "BF disp"},
    {0xFF00, 0x8900, bt, "BT disp"},
    {0xF000, 0xA000, bra, "BRA disp"},
    {0xF000, 0xB000, bsr, "BSR disp"},
    {0xF0FF, 0x402B, jmp, "JMP @Rm"},
    {0xF0FF, 0x400B, jsr, "JSR @Rm"},
    {0xFFFF, 0x000B, rts, "RTS"},
    {0xFFFF, 0x0028, clrmac, "CLRMAC"},
    {0xFFFF, 0x0008, clrt, "CLRT"},
    {0xF00F, 0x400E, ldc, "LDC Rm,SR/GBR/VBR"},
    {0xF00F, 0x4007, ldcl, "LDC.L @Rm+,SR/GBR/VBR"},
    {0xF00F, 0x400A, lds, "LDS Rm,MACH/MACL/PR"},
    {0xF00F, 0x4006, ldsl, "LDS.L @Rm+,MACH/MACL/PR"},
    {0xFFFF, 0x0009, nop, "NOP"},
    {0xFFFF, 0x002B, rte, "RTE"},
    {0xFFFF, 0x0018, sett, "SETT"},
    {0xF00F, 0x0002, stc, "STC SR/GBR/VBR,Rn"},
    {0xF00F, 0x4003, stcl, "STC.L SR/GBR/VBR,@-Rn"},
    {0xF00F, 0x000A, sts, "STS MACH/MACL/PR,Rn"},
    {0xF00F, 0x4002, stsl, "STS.L MACH/MACL/PR,@-Rn"},
};
static_assert(std::size(INSTRUCTIONS) == 112);

// Expands the list into the dispatch table before anything runs (the list itself is constant):
// every word an entry matches gets its handler, entries taken last to first so that the first
// match wins, and every other word the illegal-instruction handler.
struct TableBuilder {
    TableBuilder() {
        std::fill(std::begin(dispatch), std::end(dispatch), illegal_instruction);
        for (size_t i = std::size(INSTRUCTIONS); i-- > 0;) {
            const Instruction& ins = INSTRUCTIONS[i];
            uint32_t operand_bits = ~ins.mask & 0xFFFFu;
            uint32_t operands = 0;
            do { // every value of the operand bits
                dispatch[ins.pattern | operands] = ins.handler;
                operands = (operands - operand_bits) & operand_bits;
            } while (operands != 0);
        }
    }
};

} // namespace

Handler dispatch[0x10000];

namespace {
TableBuilder table_builder;
}

std::span<const Instruction> instructions() {
    return INSTRUCTIONS;
}

int find_instruction(uint16_t op) {
    for (size_t i = 0; i < std::size(INSTRUCTIONS); i++)
        if ((op & INSTRUCTIONS[i].mask) == INSTRUCTIONS[i].pattern)
            return static_cast<int>(i);
    return -1;
}

// The slot is the word after the branch: pc moves to it (its own address + 4, which its
// PC-relative operands use), it runs, and then pc goes to the target.
bool delayed_branch_to(uint32_t target) {
    bool nested = state.in_delay_slot; // a branch in a slot runs its own slot too
    state.pc += 2;
    state.in_delay_slot = true;
    uint32_t op = Bus::read16(state.pc - 4);
    if (state.trace) [[unlikely]]
        trace_instruction(state.pc - 4, op);
    execute(op);
    state.in_delay_slot = nested;
    if (state.slot_exception) {
        if (!nested)
            state.slot_exception = false;
        return false;
    }
    state.pc = target + 2; // the run loop's step adds the other 2
    return true;
}

void illegal_instruction(uint32_t op) {
    uint32_t addr = state.pc - 4;
    if (Log::first_time("[SH2] unrecognized instr at", addr))
        log("unrecognized instr %04X at %08X\n", op, addr);
    if (state.in_delay_slot) {
        // The saved address is that of the delayed branch before the slot.
        state.pc -= 2;
        raise_exception(VECTOR_SLOT_ILLEGAL);
        state.slot_exception = true;
    } else {
        // The saved address is that of the illegal word itself.
        raise_exception(VECTOR_ILLEGAL);
    }
    state.pc -= 2; // the run loop's step adds 2
}

uint32_t get_control_reg(int selector) {
    switch (selector) {
    case 0: return state.sr;
    case 1: return state.gbr;
    default: return state.vbr;
    }
}

void set_control_reg(int selector, uint32_t value) {
    switch (selector) {
    case 0: set_sr(value); break;
    case 1: state.gbr = value; break;
    default: state.vbr = value; break;
    }
}

uint32_t get_system_reg(int selector) {
    switch (selector) {
    case 0: return state.mach;
    case 1: return state.macl;
    default: return state.pr;
    }
}

void set_system_reg(int selector, uint32_t value) {
    switch (selector) {
    case 0: state.mach = value; break;
    case 1: state.macl = value; break;
    default: state.pr = value; break;
    }
}

} // namespace SH2
