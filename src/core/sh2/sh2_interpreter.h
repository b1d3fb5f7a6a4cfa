#pragma once
// Instruction decoding and execution. One ordered list of instructions (mask, pattern, handler,
// assembler form) is the single source of truth: the first entry whose masked pattern matches a
// word decides what the word is. The list is expanded once into a 65536-entry dispatch table,
// and the same list drives the disassembler.

#include <cstdint>
#include <span>
#include <string>

#include "core/sh2/sh2.h"

namespace SH2 {

using Handler = void (*)(uint32_t op);

struct Instruction {
    uint16_t mask;
    uint16_t pattern;
    Handler handler;  // nullptr for NOP, which does nothing
    const char* form; // assembler form as the programming manual writes it
};

// The decoder's tests in order (112 entries).
std::span<const Instruction> instructions();

// Index into instructions() of the first entry matching `op`, or -1 for an unrecognised word:
// the plain ordered compares, used to build and to check the dispatch table.
int find_instruction(uint16_t op);

// The handler of every word; unrecognised words get the illegal-instruction handler and NOP a
// handler that does nothing.
extern Handler dispatch[0x10000];

inline void execute(uint32_t op) {
    dispatch[op](op);
}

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

// The register-moving groups select a register by bits 7-4; only 0-2 name one.
constexpr int NUM_REG_SELECTORS = 3;
uint32_t get_control_reg(int selector);
void set_control_reg(int selector, uint32_t value);
uint32_t get_system_reg(int selector);
void set_system_reg(int selector, uint32_t value);

// Disassembly in GNU binutils' syntax ("mov.l\t@(4,r1),r2"); `addr` is the word's own address,
// used for PC-relative operands. Words the processor does not execute come out as ".word 0x....".
std::string disassemble(uint16_t op, uint32_t addr);

// Operand fields.
constexpr uint32_t rn(uint32_t op) {
    return (op >> 8) & 0xF;
}
constexpr uint32_t rm(uint32_t op) {
    return (op >> 4) & 0xF;
}
constexpr uint32_t disp4(uint32_t op) {
    return op & 0xF;
}
constexpr uint32_t imm8(uint32_t op) {
    return op & 0xFF;
}
constexpr uint32_t simm8(uint32_t op) {
    return static_cast<uint32_t>(static_cast<int8_t>(op & 0xFF));
}
constexpr uint32_t sdisp12(uint32_t op) {
    return static_cast<uint32_t>(static_cast<int32_t>((op & 0xFFF) << 20) >> 20);
}

} // namespace SH2
