// The on-chip peripherals under the loads a game puts on them, with a processor that executes
// nothing (the timeline only consumes its slices), so the time measured is the peripherals' and the
// scheduler's own:
// - a second of emulated MIDI streaming: serial port 1 at 31250 bit/s fed by DMA on line 7, one
//   scheduler event per bit (the goal: a small fraction of a millisecond per emulated frame);
// - a second of two timer channels interrupting every 1000 cycles;
// - one auto-requested DMA copy of 65536 16-bit units through the bus.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "base/log.h"
#include "base/memory.h"
#include "devices/sh2/peripherals/sh2_dmac.h"
#include "devices/sh2/peripherals/sh2_intc.h"
#include "devices/sh2/peripherals/sh2_serial.h"
#include "devices/sh2/peripherals/sh2_timers.h"
#include "devices/sh2/sh2.h"
#include "base/timing.h"
#include "machine/system.h"

namespace {

constexpr int64_t ONE_SECOND = Timing::CPU_CLOCK_HZ;

// The machine without a running processor, its log lines (one per MIDI byte) sent to /dev/null
// while it lives: the lines are written, as in a real run, but do not flood the report.
struct QuietMachine {
    int32_t cycles = 0;
    int saved_stdout = -1;

    QuietMachine() {
        std::fflush(stdout);
        saved_stdout = dup(STDOUT_FILENO);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        close(null_fd);
        Log::reset_notices();
        System::connect_devices(); // the devices wired to each other as in the machine
        Memory::initialize({});
        Timing::initialize();
        SH2::initialize();
        SH2::state.sr = 0xF0; // nothing runs handlers: keep requests pending
        Timing::register_timer(&cycles, [this] { cycles = 0; });
    }
    ~QuietMachine() {
        Timing::shutdown();
        Memory::shutdown();
        std::fflush(stdout);
        dup2(saved_stdout, STDOUT_FILENO);
        close(saved_stdout);
    }
    void run(int64_t cycles_to_run) {
        int64_t end = Timing::get_timestamp() + cycles_to_run;
        while (Timing::get_timestamp() < end) {
            int64_t slice = std::min(Timing::calc_slice_length(), end - Timing::get_timestamp());
            Timing::run_timer(static_cast<int32_t>(slice));
        }
    }
};

void BM_MidiStreamOneSecond(benchmark::State& state) {
    constexpr uint32_t SRC = 0x01000000;
    constexpr uint16_t BYTES = 4000; // a little more than a second at 3906 bytes per second
    int64_t delivered = 0;
    for (auto _ : state) {
        QuietMachine machine;
        Serial::set_tx_callback(1, [&](uint8_t b) { delivered += b != 0xFF; });
        for (uint32_t i = 0; i < BYTES; i++)
            Bus::write8(SRC + i, static_cast<uint8_t>(0x90 + i % 3));
        Serial::write8(0xEC9, 15);
        DMAC::write16(0xF48, 1);
        DMAC::write32(0xF50, SRC);
        DMAC::write32(0xF54, 0x05FFFECB);
        DMAC::write16(0xF5A, BYTES);
        DMAC::write16(0xF5E, 0x1701);
        Serial::write8(0xECA, 0x20);
        machine.run(ONE_SECOND);
    }
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(delivered) / state.iterations());
}
BENCHMARK(BM_MidiStreamOneSecond)->Unit(benchmark::kMillisecond);

void BM_TwoTimerChannelsOneSecond(benchmark::State& state) {
    for (auto _ : state) {
        QuietMachine machine;
        INTC::write16(0xF88, 0x0053);
        for (uint32_t base : {0xF04u, 0xF0Eu}) {
            Timer::write8(base, 0x20);      // clear on compare match 0, clock / 1
            Timer::write16(base + 6, 1000); // every 1000 cycles
            Timer::write8(base + 2, 0x01);  // interrupt on compare match 0
        }
        Timer::write8(0xF00, 0x03);
        machine.run(ONE_SECOND);
        benchmark::DoNotOptimize(Timer::state.channels[0].intr_flag);
    }
}
BENCHMARK(BM_TwoTimerChannelsOneSecond)->Unit(benchmark::kMillisecond);

void BM_DmaCopy65536Words(benchmark::State& state) {
    QuietMachine machine;
    DMAC::write16(0xF48, 1);
    for (auto _ : state) {
        DMAC::write32(0xF40, 0x01000000);
        DMAC::write32(0xF44, 0x01040000);
        DMAC::write16(0xF4A, 0);
        DMAC::write16(0xF4E, 0x5C08);
        DMAC::write16(0xF4E, 0x5C09);
        benchmark::DoNotOptimize(DMAC::state.channels[0].tcr);
    }
    state.SetItemsProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_DmaCopy65536Words)->Unit(benchmark::kMicrosecond);

} // namespace
