/*
 * Holds the ordered instruction list and, during static initialisation, expands it into the
 * 65536-entry handler and flow tables that execute() indexes by the raw word. find_instruction
 * walks the same list with plain compares, and the disassembler reads it through instructions().
 * delayed_branch_to and illegal_instruction both work on state.pc, which during a handler holds
 * the executing word's address plus 4. Both leave pc 2 short of where execution resumes, because
 * the run loop's step adds 2 afterwards. The slot_exception flag carries an exception raised
 * inside a delay slot back out to the branch that ran the slot.
 */
#include "devices/sh2/sh2_interpreter.h"

#include <algorithm>
#include <iterator>

#include "base/log.h"
#include "base/memory.h"
#include "devices/sh2/sh2_ops.h"

namespace SH2 {

namespace {

// Prefixes every message with the processor tag and passes the format and arguments on to
// Log::print unchanged.
template <class... A> void log(const char* fmt, A... args) { Log::print("[SH2] ", fmt, args...); }

// NOP: decoded, does nothing.
void nop(uint32_t) {}

using namespace Ops;

// The decoder's tests, in order. The pattern is the encoding with its operand fields 0; the mask
// has 0xF in every nibble the encoding fixes. The patterns are disjoint, so the order only
// matters for speed of the plain compares (which the dispatch table makes moot).
constexpr Instruction INSTRUCTIONS[] = {
    {0xF000, 0xE000, mov_imm, "MOV #imm,Rn", Flow::None, Format::NI8},
    {0xF000, 0x9000, movw_pc, "MOV.W @(disp,PC),Rn", Flow::None, Format::ND8},
    {0xF000, 0xD000, movl_pc, "MOV.L @(disp,PC),Rn", Flow::None, Format::ND8},
    {0xF00F, 0x6003, mov, "MOV Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x2000, mov_store<1>, "MOV.B Rm,@Rn", Flow::None, Format::NM},
    {0xF00F, 0x2001, mov_store<2>, "MOV.W Rm,@Rn", Flow::None, Format::NM},
    {0xF00F, 0x2002, mov_store<4>, "MOV.L Rm,@Rn", Flow::None, Format::NM},
    {0xF00F, 0x6000, mov_load<1>, "MOV.B @Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x6001, mov_load<2>, "MOV.W @Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x6002, mov_load<4>, "MOV.L @Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x2004, mov_predec<1>, "MOV.B Rm,@-Rn", Flow::None, Format::NM},
    {0xF00F, 0x2005, mov_predec<2>, "MOV.W Rm,@-Rn", Flow::None, Format::NM},
    {0xF00F, 0x2006, mov_predec<4>, "MOV.L Rm,@-Rn", Flow::None, Format::NM},
    {0xF00F, 0x6004, mov_postinc<1>, "MOV.B @Rm+,Rn", Flow::None, Format::NM},
    {0xF00F, 0x6005, mov_postinc<2>, "MOV.W @Rm+,Rn", Flow::None, Format::NM},
    {0xF00F, 0x6006, mov_postinc<4>, "MOV.L @Rm+,Rn", Flow::None, Format::NM},
    {0xFF00, 0x8000, mov_store_disp<1>, "MOV.B R0,@(disp,Rn)", Flow::None, Format::MD},
    {0xFF00, 0x8100, mov_store_disp<2>, "MOV.W R0,@(disp,Rn)", Flow::None, Format::MD},
    {0xF000, 0x1000, mov_store_disp<4>, "MOV.L Rm,@(disp,Rn)", Flow::None, Format::NMD},
    {0xFF00, 0x8400, mov_load_disp<1>, "MOV.B @(disp,Rm),R0", Flow::None, Format::MD},
    {0xFF00, 0x8500, mov_load_disp<2>, "MOV.W @(disp,Rm),R0", Flow::None, Format::MD},
    {0xF000, 0x5000, mov_load_disp<4>, "MOV.L @(disp,Rm),Rn", Flow::None, Format::NMD},
    {0xF00F, 0x0004, mov_store_r0<1>, "MOV.B Rm,@(R0,Rn)", Flow::None, Format::NM},
    {0xF00F, 0x0005, mov_store_r0<2>, "MOV.W Rm,@(R0,Rn)", Flow::None, Format::NM},
    {0xF00F, 0x0006, mov_store_r0<4>, "MOV.L Rm,@(R0,Rn)", Flow::None, Format::NM},
    {0xF00F, 0x000C, mov_load_r0<1>, "MOV.B @(R0,Rm),Rn", Flow::None, Format::NM},
    {0xF00F, 0x000D, mov_load_r0<2>, "MOV.W @(R0,Rm),Rn", Flow::None, Format::NM},
    {0xF00F, 0x000E, mov_load_r0<4>, "MOV.L @(R0,Rm),Rn", Flow::None, Format::NM},
    {0xFF00, 0xC000, mov_store_gbr<1>, "MOV.B R0,@(disp,GBR)", Flow::None, Format::D8},
    {0xFF00, 0xC100, mov_store_gbr<2>, "MOV.W R0,@(disp,GBR)", Flow::None, Format::D8},
    {0xFF00, 0xC200, mov_store_gbr<4>, "MOV.L R0,@(disp,GBR)", Flow::None, Format::D8},
    {0xFF00, 0xC400, mov_load_gbr<1>, "MOV.B @(disp,GBR),R0", Flow::None, Format::D8},
    {0xFF00, 0xC500, mov_load_gbr<2>, "MOV.W @(disp,GBR),R0", Flow::None, Format::D8},
    {0xFF00, 0xC600, mov_load_gbr<4>, "MOV.L @(disp,GBR),R0", Flow::None, Format::D8},
    {0xFF00, 0xC700, mova, "MOVA @(disp,PC),R0", Flow::None, Format::D8},
    {0xF0FF, 0x0029, movt, "MOVT Rn", Flow::None, Format::N},
    {0xF00F, 0x6008, swapb, "SWAP.B Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x6009, swapw, "SWAP.W Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x200D, xtrct, "XTRCT Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x300C, add, "ADD Rm,Rn", Flow::None, Format::NM},
    {0xF000, 0x7000, add_imm, "ADD #imm,Rn", Flow::None, Format::NI8},
    {0xF00F, 0x300E, addc, "ADDC Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x300F, addv, "ADDV Rm,Rn", Flow::None, Format::NM},
    {0xFF00, 0x8800, cmpeq_imm, "CMP/EQ #imm,R0", Flow::None, Format::I8},
    {0xF00F, 0x3000, cmpeq, "CMP/EQ Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x3002, cmphs, "CMP/HS Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x3003, cmpge, "CMP/GE Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x3006, cmphi, "CMP/HI Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x3007, cmpgt, "CMP/GT Rm,Rn", Flow::None, Format::NM},
    {0xF0FF, 0x4015, cmppl, "CMP/PL Rn", Flow::None, Format::N},
    {0xF0FF, 0x4011, cmppz, "CMP/PZ Rn", Flow::None, Format::N},
    {0xF00F, 0x200C, cmpstr, "CMP/STR Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x3004, div1, "DIV1 Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x2007, div0s, "DIV0S Rm,Rn", Flow::None, Format::NM},
    {0xFFFF, 0x0019, div0u, "DIV0U", Flow::None, Format::None},
    {0xF00F, 0x600E, extsb, "EXTS.B Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x600F, extsw, "EXTS.W Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x600C, extub, "EXTU.B Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x600D, extuw, "EXTU.W Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x400F, macw, "MAC.W @Rm+,@Rn+", Flow::None, Format::NM},
    {0xF00F, 0x200F, mulsw, "MULS.W Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x200E, muluw, "MULU.W Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x600A, negc, "NEGC Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x600B, neg, "NEG Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x3008, sub, "SUB Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x300A, subc, "SUBC Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x2009, and_, "AND Rm,Rn", Flow::None, Format::NM},
    {0xFF00, 0xC900, and_imm, "AND #imm,R0", Flow::None, Format::I8},
    {0xFF00, 0xCD00, andb, "AND.B #imm,@(R0,GBR)", Flow::None, Format::I8},
    {0xF00F, 0x6007, not_, "NOT Rm,Rn", Flow::None, Format::NM},
    {0xF00F, 0x200B, or_, "OR Rm,Rn", Flow::None, Format::NM},
    {0xFF00, 0xCB00, or_imm, "OR #imm,R0", Flow::None, Format::I8},
    {0xFF00, 0xCF00, orb, "OR.B #imm,@(R0,GBR)", Flow::None, Format::I8},
    {0xF00F, 0x2008, tst, "TST Rm,Rn", Flow::None, Format::NM},
    {0xFF00, 0xC800, tst_imm, "TST #imm,R0", Flow::None, Format::I8},
    {0xF00F, 0x200A, xor_, "XOR Rm,Rn", Flow::None, Format::NM},
    {0xFF00, 0xCA00, xor_imm, "XOR #imm,R0", Flow::None, Format::I8},
    {0xFF00, 0xCE00, xorb, "XOR.B #imm,@(R0,GBR)", Flow::None, Format::I8},
    {0xF0FF, 0x4004, rotl, "ROTL Rn", Flow::None, Format::N},
    {0xF0FF, 0x4005, rotr, "ROTR Rn", Flow::None, Format::N},
    {0xF0FF, 0x4024, rotcl, "ROTCL Rn", Flow::None, Format::N},
    {0xF0FF, 0x4025, rotcr, "ROTCR Rn", Flow::None, Format::N},
    {0xF0FF, 0x4020, shal, "SHAL Rn", Flow::None, Format::N},
    {0xF0FF, 0x4021, shar, "SHAR Rn", Flow::None, Format::N},
    {0xF0FF, 0x4000, shll, "SHLL Rn", Flow::None, Format::N},
    {0xF0FF, 0x4001, shlr, "SHLR Rn", Flow::None, Format::N},
    {0xF0FF, 0x4008, shll2, "SHLL2 Rn", Flow::None, Format::N},
    {0xF0FF, 0x4009, shlr2, "SHLR2 Rn", Flow::None, Format::N},
    {0xF0FF, 0x4018, shll8, "SHLL8 Rn", Flow::None, Format::N},
    {0xF0FF, 0x4019, shlr8, "SHLR8 Rn", Flow::None, Format::N},
    {0xF0FF, 0x4028, shll16, "SHLL16 Rn", Flow::None, Format::N},
    {0xF0FF, 0x4029, shlr16, "SHLR16 Rn", Flow::None, Format::N},
    {0xFF00, 0x8B00, bf, "BF disp", Flow::Branch, Format::D8},
    {0xFF00, 0x8900, bt, "BT disp", Flow::Branch, Format::D8},
    {0xF000, 0xA000, bra, "BRA disp", Flow::DelayedBranch, Format::D12},
    {0xF000, 0xB000, bsr, "BSR disp", Flow::DelayedBranch, Format::D12},
    {0xF0FF, 0x402B, jmp, "JMP @Rm", Flow::DelayedBranch, Format::M},
    {0xF0FF, 0x400B, jsr, "JSR @Rm", Flow::DelayedBranch, Format::M},
    {0xFFFF, 0x000B, rts, "RTS", Flow::DelayedBranch, Format::None},
    {0xFFFF, 0x0028, clrmac, "CLRMAC", Flow::None, Format::None},
    {0xFFFF, 0x0008, clrt, "CLRT", Flow::None, Format::None},
    {0xF0FF, 0x400E, ldc<0>, "LDC Rm,SR", Flow::SrWrite, Format::M},
    {0xF0FF, 0x401E, ldc<1>, "LDC Rm,GBR", Flow::None, Format::M},
    {0xF0FF, 0x402E, ldc<2>, "LDC Rm,VBR", Flow::None, Format::M},
    {0xF0FF, 0x4007, ldcl<0>, "LDC.L @Rm+,SR", Flow::SrWrite, Format::M},
    {0xF0FF, 0x4017, ldcl<1>, "LDC.L @Rm+,GBR", Flow::None, Format::M},
    {0xF0FF, 0x4027, ldcl<2>, "LDC.L @Rm+,VBR", Flow::None, Format::M},
    {0xF0FF, 0x400A, lds<0>, "LDS Rm,MACH", Flow::None, Format::M},
    {0xF0FF, 0x401A, lds<1>, "LDS Rm,MACL", Flow::None, Format::M},
    {0xF0FF, 0x402A, lds<2>, "LDS Rm,PR", Flow::None, Format::M},
    {0xF0FF, 0x4006, ldsl<0>, "LDS.L @Rm+,MACH", Flow::None, Format::M},
    {0xF0FF, 0x4016, ldsl<1>, "LDS.L @Rm+,MACL", Flow::None, Format::M},
    {0xF0FF, 0x4026, ldsl<2>, "LDS.L @Rm+,PR", Flow::None, Format::M},
    {0xFFFF, 0x0009, nop, "NOP", Flow::None, Format::None},
    {0xFFFF, 0x002B, rte, "RTE", Flow::Rte, Format::None},
    {0xFFFF, 0x0018, sett, "SETT", Flow::None, Format::None},
    {0xF0FF, 0x0002, stc<0>, "STC SR,Rn", Flow::None, Format::N},
    {0xF0FF, 0x0012, stc<1>, "STC GBR,Rn", Flow::None, Format::N},
    {0xF0FF, 0x0022, stc<2>, "STC VBR,Rn", Flow::None, Format::N},
    {0xF0FF, 0x4003, stcl<0>, "STC.L SR,@-Rn", Flow::None, Format::N},
    {0xF0FF, 0x4013, stcl<1>, "STC.L GBR,@-Rn", Flow::None, Format::N},
    {0xF0FF, 0x4023, stcl<2>, "STC.L VBR,@-Rn", Flow::None, Format::N},
    {0xF0FF, 0x000A, sts<0>, "STS MACH,Rn", Flow::None, Format::N},
    {0xF0FF, 0x001A, sts<1>, "STS MACL,Rn", Flow::None, Format::N},
    {0xF0FF, 0x002A, sts<2>, "STS PR,Rn", Flow::None, Format::N},
    {0xF0FF, 0x4002, stsl<0>, "STS.L MACH,@-Rn", Flow::None, Format::N},
    {0xF0FF, 0x4012, stsl<1>, "STS.L MACL,@-Rn", Flow::None, Format::N},
    {0xF0FF, 0x4022, stsl<2>, "STS.L PR,@-Rn", Flow::None, Format::N},
};
// Pins the entry count that the header states, so adding or removing an entry means changing both.
static_assert(std::size(INSTRUCTIONS) == 128);

// Expands the list into the dispatch table before anything runs (the list itself is constant):
// every word an entry matches gets its handler, entries taken last to first so that the first
// match wins, and every other word the illegal-instruction handler.
struct TableBuilder {
    TableBuilder() {
        // Words that no entry covers keep these defaults, because the loop below only overwrites
        // words that some entry matches.
        std::fill(std::begin(dispatch), std::end(dispatch), illegal_instruction);
        std::fill(std::begin(flow), std::end(flow), Flow::Trap);
        // i-- > 0 counts down without underflowing the unsigned index: with 128 entries it visits
        // 127 first and 0 last. That way earlier entries overwrite later ones.
        for (size_t i = std::size(INSTRUCTIONS); i-- > 0;) {
            const Instruction& ins = INSTRUCTIONS[i];
            // The free bits are those the mask leaves 0. For example, mask 0xF00F gives 0x0FF0,
            // and mask 0xFFFF gives 0.
            uint32_t operand_bits = ~ins.mask & 0xFFFFu;
            uint32_t operands = 0;
            // A do-while, so that an entry with no free bits still writes its single word once.
            do { // every value of the operand bits
                // The pattern has 0 in every free bit, so OR-ing in the operand value never
                // disturbs the fixed bits.
                dispatch[ins.pattern | operands] = ins.handler;
                flow[ins.pattern | operands] = ins.flow;
                // Steps to the next value of the free bits, as if adding 1 with the carry passing
                // only through free bits. For free bits 0x0FF0: 0 becomes 0xFFFFF010 & 0x0FF0 =
                // 0x10, then 0x20, and so on up to 0x0FF0. The step after that gives 0, which ends
                // the loop after every combination has been written.
                operands = (operands - operand_bits) & operand_bits;
            } while (operands != 0);
        }
    }
};

} // namespace

// Zero-initialised before any dynamic initialisation, then filled by table_builder's constructor.
Handler dispatch[0x10000];
// Indexed by the raw word, like dispatch.
Flow flow[0x10000];

namespace {
// Exists only for its constructor, which fills both tables while this file is dynamically
// initialised.
TableBuilder table_builder;
}

// A view of the constant list. Its indices are the ones find_instruction returns.
std::span<const Instruction> instructions() { return INSTRUCTIONS; }

// A linear scan in list order, so the first matching entry wins, the same as in the dispatch
// table. The cost is up to 128 compares per word.
int find_instruction(uint16_t op) {
    for (size_t i = 0; i < std::size(INSTRUCTIONS); i++)
        if ((op & INSTRUCTIONS[i].mask) == INSTRUCTIONS[i].pattern)
            return static_cast<int>(i);
    // No entry matched. disassemble turns this result into a ".word" line.
    return -1;
}

// The slot is the word after the branch: pc moves to it (its own address + 4, which its
// PC-relative operands use), it runs, and then pc goes to the target.
bool delayed_branch_to(uint32_t target) {
    // The caller's flag is restored after the slot runs, so a branch executed inside a slot does
    // not clear the outer branch's flag.
    bool nested = state.in_delay_slot; // a branch in a slot runs its own slot too
    // On entry pc is the branch's address + 4. For a branch at 0x1000, pc goes from 0x1004 to
    // 0x1006, and the slot word is read from 0x1002. Inside the slot, pc then follows the usual
    // "own address + 4" rule.
    state.pc += 2;
    state.in_delay_slot = true;
    uint32_t op = Bus::read16(state.pc - 4);
    // Traced before it runs, so the log shows the slot word ahead of its effects.
    if (state.trace) [[unlikely]]
        trace_instruction(state.pc - 4, op);
    // Goes through the same table as the run loop, so the slot may itself be a branch or an
    // unrecognised word.
    execute(op);
    state.in_delay_slot = nested;
    // Set by illegal_instruction when the word in the slot is unrecognised. The target is then not
    // applied, and false tells the branch handler to abandon the branch.
    if (state.slot_exception) {
        // Only the outermost slot clears the flag. A nested call leaves it set, so every enclosing
        // delayed_branch_to also returns false.
        if (!nested)
            state.slot_exception = false;
        return false;
    }
    // For target 0x2000, pc becomes 0x2002 and the step makes it 0x2004, which is the target's
    // address + 4.
    state.pc = target + 2; // the run loop's step adds the other 2
    return true;
}

void illegal_instruction(uint32_t op) {
    // pc runs 4 ahead of the executing word, so this is the unrecognised word's own address.
    uint32_t addr = state.pc - 4;
    // first_time keys on the address, so a loop over the same bad word logs once instead of
    // flooding the log.
    if (Log::first_time("[SH2] unrecognized instr at", addr))
        log("unrecognized instr %04X at %08X\n", op, addr);
    // Tells a slot word apart from an ordinary one by the flag that delayed_branch_to sets around
    // the slot.
    if (state.in_delay_slot) {
        // The saved address is that of the delayed branch before the slot.
        state.pc -= 2;
        // pc is the slot's address + 4 here, so lowering it by 2 makes it the branch's address + 4
        // again.
        raise_exception(VECTOR_SLOT_ILLEGAL);
        // Set after raising, so that delayed_branch_to sees it when execute returns and abandons
        // the branch.
        state.slot_exception = true;
    } else {
        // The saved address is that of the illegal word itself.
        raise_exception(VECTOR_ILLEGAL);
    }
    // Applies on both paths after raise_exception, lowering whatever pc it left by 2 to cancel the
    // step that follows.
    state.pc -= 2; // the run loop's step adds 2
}

} // namespace SH2
