#pragma once
// Instruction decoding and execution. One ordered list of instructions (mask, pattern, handler,
// assembler form) is the single source of truth: the first entry whose masked pattern matches a
// word decides what the word is. The list is expanded once into a 65536-entry dispatch table,
// and the same list drives the disassembler.

#include <cstdint>
#include <span>
#include <string>

#include "devices/sh2/sh2.h"

namespace SH2 {

using Handler = void (*)(uint32_t op);

// How an instruction leaves the flow of control: what block building ends a straight-line run at.
enum class Flow : uint8_t {
    None,          // continues with the next word
    Branch,        // may continue elsewhere, without a delay slot (BT, BF)
    DelayedBranch, // continues elsewhere after running the word after it (BRA, BSR, JMP, JSR, RTS)
    Rte,           // a delayed branch that also restores SR, which can unmask a pending interrupt
    Trap,          // enters an exception handler; no listed word does, unrecognised words do
    SrWrite,       // writes SR as a whole, which can unmask a pending interrupt (LDC, LDC.L to SR)
};

// Where the operand fields sit: n and m are 4-bit register numbers, d a displacement, i an immediate.
enum class Format : uint8_t {
    None, // 0000 0000 0000 0000
    N,    // 0000 nnnn 0000 0000
    M,    // 0000 mmmm 0000 0000: the only register, read (JMP, JSR, LDC, LDS)
    NM,   // 0000 nnnn mmmm 0000
    NMD,  // 0000 nnnn mmmm dddd
    MD,   // 0000 0000 mmmm dddd (n in bits 7-4 for the R0 stores)
    D8,   // 0000 0000 dddd dddd
    D12,  // 0000 dddd dddd dddd
    ND8,  // 0000 nnnn dddd dddd
    I8,   // 0000 0000 iiii iiii
    NI8,  // 0000 nnnn iiii iiii
};

// The operand bits a format leaves free; an entry's mask fixes exactly the others.
constexpr uint16_t operand_bits(Format f) {
    switch (f) {
    case Format::None: return 0x0000;
    case Format::N:
    case Format::M: return 0x0F00;
    case Format::NM: return 0x0FF0;
    case Format::NMD:
    case Format::D12:
    case Format::ND8:
    case Format::NI8: return 0x0FFF;
    case Format::MD:
    case Format::D8:
    case Format::I8: return 0x00FF;
    }
    return 0;
}

struct Instruction {
    uint16_t mask;
    uint16_t pattern;
    Handler handler;  // every entry has one; NOP's does nothing
    const char* form; // assembler form as the programming manual writes it
    Flow flow;
    Format format;
};

// The decoder's tests in order (128 entries: the register-moving groups have one per register).
std::span<const Instruction> instructions();

// Index into instructions() of the first entry matching `op`, or -1 for an unrecognised word:
// the plain ordered compares, used to build and to check the dispatch table.
int find_instruction(uint16_t op);

// The handler of every word; unrecognised words get the illegal-instruction handler and NOP a
// handler that does nothing.
extern Handler dispatch[0x10000];
// The flow of control of every word; unrecognised words enter an exception handler (Trap).
extern Flow flow[0x10000];

inline void execute(uint32_t op) { dispatch[op](op); }

// The only way instructions change the flow of control. The caller evaluates the target first;
// a delayed branch runs its slot (the word after it) inside this call.
// Returns false when the slot raised an exception (the branch is then abandoned).
bool delayed_branch_to(uint32_t target);
inline bool branch_to(uint32_t target, bool delayed) {
    if (delayed)
        return delayed_branch_to(target);
    state.pc = target + 2; // the run loop's step adds the other 2
    return true;
}

// Taken for an unrecognised word: logs it once per address and enters the illegal-instruction
// exception (the slot-illegal one when the word sits in a delay slot).
void illegal_instruction(uint32_t op);

// The register-moving instructions name their register by bits 7-4: 0 to 2 name SR, GBR, VBR
// (control registers) or MACH, MACL, PR (system registers); other values are unrecognised words.
constexpr int NUM_REG_SELECTORS = 3;

// Disassembly in GNU binutils' syntax ("mov.l\t@(4,r1),r2"); `addr` is the word's own address,
// used for PC-relative operands. Words the processor does not execute come out as ".word 0x....".
std::string disassemble(uint16_t op, uint32_t addr);

// Operand fields.
constexpr uint32_t rn(uint32_t op) { return (op >> 8) & 0xF; }
constexpr uint32_t rm(uint32_t op) { return (op >> 4) & 0xF; }
constexpr uint32_t disp4(uint32_t op) { return op & 0xF; }
constexpr uint32_t imm8(uint32_t op) { return op & 0xFF; }
constexpr uint32_t simm8(uint32_t op) { return static_cast<uint32_t>(static_cast<int8_t>(op & 0xFF)); }
constexpr uint32_t sdisp12(uint32_t op) {
    return static_cast<uint32_t>(static_cast<int32_t>((op & 0xFFF) << 20) >> 20);
}

} // namespace SH2
