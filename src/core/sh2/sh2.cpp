#include "core/sh2/sh2.h"

#include <cassert>

#include "core/log.h"
#include "core/memory.h"
#include "core/sh2/sh2_blocks.h"
#include "core/sh2/sh2_interpreter.h"

#include "core/sh2/peripherals/sh2_dmac.h"
#include "core/sh2/peripherals/sh2_intc.h"
#include "core/sh2/peripherals/sh2_serial.h"
#include "core/sh2/peripherals/sh2_timers.h"

namespace SH2 {

State state;

void initialize() {
    state = State{};
    state.page_table = Memory::get_page_table();
    set_pc(RESET_PC);
    Timing::register_timer(0, &state.cycles, run);
    state.irq_func = Timing::register_func("SH2::handle_irq", handle_irq);
    Blocks::initialize();
    DMAC::initialize();
    INTC::initialize();
    Serial::initialize();
    Timer::initialize();
}

void shutdown() {}

// The one-instruction-at-a-time loop: the trace, and a bus whose tables were swapped (tests that
// give the processor memory of their own), take it; it fetches every word through the bus.
[[gnu::noinline]] void run_stepped() {
    while (state.cycles > 0) {
        uint32_t op = Bus::read16(state.pc - 4);
        if (state.trace) [[unlikely]]
            trace_instruction(state.pc - 4, op);
        execute(op);
        state.cycles--;
        state.pc += 2;
    }
}

// One instruction per cycle, in pre-decoded blocks where the code allows (sh2_blocks.h) and one
// at a time elsewhere. The budget is re-read after every instruction because the scheduler
// shortens the slice when an instruction schedules an earlier event (an accepted interrupt).
void run() {
    if (state.trace || !Blocks::usable()) [[unlikely]]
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
        Timing::add_event(state.irq_func, 1, param, 0);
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

void trace_instruction(uint32_t addr, uint32_t op) {
    Log::print_every("[SH2] ", "trace %08X %04X %s\n", addr, op, disassemble(static_cast<uint16_t>(op), addr).c_str());
}

void set_sr(uint32_t value) {
    state.sr = value & SR_MASK;
    check_irq();
}

} // namespace SH2
