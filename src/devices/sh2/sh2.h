#pragma once
// The processor: an SH7021-class core running the SH-1 instruction set (less SUBV, TAS.B,
// TST.B #imm,@(R0,GBR), SLEEP and TRAPA), one instruction per cycle.

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/timing.h"

namespace SH2 {

// Status register bits; nothing else can ever be set.
constexpr uint32_t SR_T = 1u << 0;
constexpr uint32_t SR_S = 1u << 1;
constexpr uint32_t SR_I_SHIFT = 4;
constexpr uint32_t SR_I = 0xFu << SR_I_SHIFT;
constexpr uint32_t SR_Q = 1u << 8;
constexpr uint32_t SR_M = 1u << 9;
constexpr uint32_t SR_MASK = 0x3F3;

constexpr uint32_t RESET_PC = 0x0E000480; // the cartridge image at offset 0x480, through its mirror

// Exception vector numbers.
constexpr int32_t VECTOR_ILLEGAL = 4;      // general illegal instruction
constexpr int32_t VECTOR_SLOT_ILLEGAL = 6; // illegal instruction in a delay slot
constexpr int32_t NMI_LEVEL = 16;          // the non-maskable source: passes any mask

// The instruction trace into a sink of the host's (a file): one line per instruction with the
// registers it changed.
constexpr int TRACE_REGS = 22; // r0-r15, pr, gbr, vbr, mach, macl, sr
using TraceSink = std::function<void(std::string_view line)>;
struct TraceLog {
    bool to_sink;    // false: "[SH2] trace" log lines, without register changes
    bool line_open;  // an instruction's line waits for its register changes
    char line[64];   // its address, word and disassembly
    uint32_t before[TRACE_REGS];
};

struct State {
    uint32_t regs[16]; // R0-R15; R15 is the stack pointer of exception entry and RTE
    uint32_t pc;       // address of the executing instruction + 4
    uint32_t pr;
    uint32_t macl;
    uint32_t mach;
    uint32_t gbr;
    uint32_t vbr;
    uint32_t sr;
    int32_t cycles;    // remaining budget of the running slice; the scheduler writes it too
    int32_t irq_level; // latest request passed to raise_irq
    int32_t irq_vector;
    uint8_t** page_table; // the bus page table, copied at reset
    // Delay-slot bookkeeping for the slot-illegal exception.
    bool in_delay_slot;  // the word being executed sits in a delayed branch's slot
    bool slot_exception; // the slot raised an exception: the branch must not set pc
    bool trace;          // log every instruction with its disassembly (off by default)
    bool debug;          // a debugger is attached: ask it before every instruction
    TraceLog trace_log;
    Timing::FuncHandle irq_func; // "SH2::handle_irq", registered by initialize
};

extern State state;

void initialize();
void run();
void shutdown();

// Interrupt requests from the interrupt controller: (0, 0) when nothing is pending.
void raise_irq(int32_t vector_id, int32_t level);
void check_irq();
void handle_irq(uint64_t param, int32_t cycles_late);

// Pushes SR and the address of the next instruction, then continues at the vector's handler.
void raise_exception(int32_t vector_id);

void set_pc(uint32_t address);
// An instruction word, as the one-at-a-time loops fetch it: while the debugger or a hook watches
// memory, from the real page, so that watches and read hooks see only data accesses; otherwise
// through the bus.
uint32_t fetch(uint32_t addr);
// Instruction trace: one "[SH2] trace ..." line per instruction executed, delay slots included.
void set_trace(bool on);
// Traces into `sink` instead, one line at a time (an empty function: stop tracing).
void set_trace_sink(TraceSink sink);
void trace_instruction(uint32_t addr, uint32_t op);
// Ends the line of the instruction just executed with the registers it changed.
void trace_end();
void set_sr(uint32_t value);

inline bool t_bit() {
    return state.sr & SR_T;
}
inline void set_t(bool t) {
    state.sr = (state.sr & ~SR_T) | static_cast<uint32_t>(t);
}

} // namespace SH2
