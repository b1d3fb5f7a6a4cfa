#include "devices/sh2/sh2.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <iterator>
#include <string>

#include "base/log.h"
#include "base/memory.h"
#include "devices/sh2/debug.h"
#include "devices/sh2/sh2_blocks.h"
#include "devices/sh2/sh2_interpreter.h"

#include "devices/sh2/peripherals/sh2_dmac.h"
#include "devices/sh2/peripherals/sh2_intc.h"
#include "devices/sh2/peripherals/sh2_serial.h"
#include "devices/sh2/peripherals/sh2_timers.h"

namespace SH2 {

State state;

namespace {

TraceSink trace_sink; // wiring, not state: where the host wants the trace lines

} // namespace

void initialize() {
    state = State{};
    // The trace the host asked for: into its sink, or as log lines when that category is on.
    state.trace_log.to_sink = static_cast<bool>(trace_sink);
    state.trace = state.trace_log.to_sink || Log::tracing(Log::TRACE);
    state.page_table = Memory::get_page_table();
    set_pc(RESET_PC);
    Timing::register_timer(&state.cycles, run);
    state.irq_func = Timing::register_func("SH2::handle_irq", handle_irq);
    Blocks::initialize();
    DMAC::initialize();
    INTC::initialize();
    Serial::initialize();
    Timer::initialize();
}

void shutdown() {}

uint32_t fetch(uint32_t addr) {
    if (Debug::state.watching && !(addr & 1))
        if (const uint8_t* page = Debug::watched_page(addr))
            return load_be16(page + (addr & (Memory::PAGE_SIZE - 1)));
    return Bus::read16(addr);
}

// The one-instruction-at-a-time loop, for the trace, for the debugger (asked before each
// instruction; a stop ends the slice at that cycle), and for a bus whose tables were swapped
// (tests that give the processor memory of their own).
[[gnu::noinline]] void run_stepped() {
    while (state.cycles > 0) {
        uint32_t addr = state.pc - 4;
        if (state.debug && Debug::before_instruction(addr))
            return;
        if (Debug::state.exec_hooking && Debug::before_exec(addr))
            continue; // the hook moved the program counter
        uint32_t op = fetch(addr);
        if (state.trace)
            trace_instruction(addr, op);
        execute(op);
        if (state.trace)
            trace_end();
        state.cycles--;
        state.pc += 2;
        if (state.debug)
            Debug::after_instruction();
    }
}

// One instruction per cycle, in pre-decoded blocks where the code allows (sh2_blocks.h) and one
// at a time elsewhere. The budget is re-read after every instruction because the scheduler
// shortens the slice when an instruction schedules an earlier event (an accepted interrupt).
void run() {
    // A frame replayed for rewind is neither traced nor seen by the debugger.
    bool stepped = (state.trace | state.debug) && !Log::silenced.load(std::memory_order_relaxed);
    if (stepped || !Blocks::usable()) [[unlikely]]
        return run_stepped();
    Blocks::run();
}

void raise_irq(int32_t vector_id, int32_t level) {
    state.irq_vector = vector_id;
    state.irq_level = level;
    check_irq();
}

void check_irq() {
    if (state.irq_level > static_cast<int32_t>((state.sr >> SR_I_SHIFT) & 0xF)) {
        uint64_t param = static_cast<uint64_t>(static_cast<uint32_t>(state.irq_vector)) << 8 |
                         static_cast<uint32_t>(state.irq_level);
        Timing::add_event(state.irq_func, 1, param);
    }
}

// The request travels in the event, so a source cleared after its request was scheduled is still
// taken (a pulse); it is dropped only if the mask has risen to its level meanwhile.
void handle_irq(uint64_t param, int32_t) {
    int32_t level = static_cast<int32_t>(param & 0xFF);
    int32_t vector = static_cast<int32_t>(param >> 8);
    if (level <= static_cast<int32_t>((state.sr >> SR_I_SHIFT) & 0xF))
        return;
    raise_exception(vector);
    uint32_t mask = static_cast<uint32_t>(level < 15 ? level : 15);
    state.sr = (state.sr & ~SR_I) | (mask << SR_I_SHIFT);
}

void raise_exception(int32_t vector_id) {
    assert(vector_id >= 0 && vector_id < 0x100 && "vector_id < 0x100");
    state.regs[15] -= 4;
    Bus::write32(state.regs[15], state.sr);
    state.regs[15] -= 4;
    Bus::write32(state.regs[15], state.pc - 4);
    set_pc(Bus::read32(state.vbr + static_cast<uint32_t>(vector_id) * 4));
}

void set_pc(uint32_t address) {
    state.pc = address + 4;
}

void set_trace(bool on) {
    state.trace = on;
}

void set_trace_sink(TraceSink sink) {
    trace_sink = std::move(sink);
    state.trace_log = TraceLog{};
    state.trace_log.to_sink = static_cast<bool>(trace_sink);
    state.trace = state.trace_log.to_sink;
}

namespace {

constexpr const char* TRACE_NAMES[TRACE_REGS] = {"r0", "r1",  "r2",  "r3",   "r4",   "r5",  "r6",  "r7",
                                                 "r8", "r9",  "r10", "r11",  "r12",  "r13", "r14", "r15",
                                                 "pr", "gbr", "vbr", "mach", "macl", "sr"};

void trace_snapshot(uint32_t* out) {
    std::copy(std::begin(state.regs), std::end(state.regs), out);
    out[16] = state.pr;
    out[17] = state.gbr;
    out[18] = state.vbr;
    out[19] = state.mach;
    out[20] = state.macl;
    out[21] = state.sr;
}

} // namespace

void trace_instruction(uint32_t addr, uint32_t op) {
    std::string text = disassemble(static_cast<uint16_t>(op), addr);
    TraceLog& t = state.trace_log;
    if (!t.to_sink) {
        Log::print_every("[SH2] ", "trace %08X %04X %s\n", addr, op, text.c_str());
        return;
    }
    trace_end(); // a delay slot ends its branch's line
    std::replace(text.begin(), text.end(), '\t', ' ');
    std::snprintf(t.line, sizeof t.line, "%08X %04X %s", addr, op, text.c_str());
    trace_snapshot(t.before);
    t.line_open = true;
}

void trace_end() {
    TraceLog& t = state.trace_log;
    if (!t.to_sink || !t.line_open)
        return;
    t.line_open = false;
    if (Log::silenced.load(std::memory_order_relaxed)) [[unlikely]]
        return;
    uint32_t now[TRACE_REGS];
    trace_snapshot(now);
    bool changed = !std::equal(now, now + TRACE_REGS, t.before);
    char line[64 + TRACE_REGS * 14];
    int len = std::snprintf(line, sizeof line, changed ? "%-36s" : "%s", t.line); // changes line up in a column
    for (int i = 0; i < TRACE_REGS; i++)
        if (now[i] != t.before[i])
            len += std::snprintf(line + len, sizeof line - static_cast<size_t>(len), " %s=%08X", TRACE_NAMES[i], now[i]);
    line[len++] = '\n';
    trace_sink(std::string_view(line, static_cast<size_t>(len)));
}

void set_sr(uint32_t value) {
    state.sr = value & SR_MASK;
    check_irq();
}

} // namespace SH2
