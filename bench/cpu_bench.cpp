// The processor's speed: a CPU-bound cartridge run for a fixed number of emulated cycles, in
// guest instructions per second and as a multiple of the real console (16 million per second).
// Run with: build/bench/tavo_bench --benchmark_filter=Cpu

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/cartridge_files.h"
#include "machine/machine_config.h"
#include "base/memory.h"
#include "devices/sh2/sh2.h"
#include "machine/system.h"
#include "base/timing.h"

#ifdef TAVO_CART_DIR

namespace {

constexpr int64_t RUN_CYCLES = 16'000'000; // one emulated second per iteration

MachineConfig bench_machine() {
    MachineConfig config;
    std::string path = std::string(TAVO_CART_DIR) + "/cpu_bench.bin";
    if (!Cartridge::read_file(path, config.rom))
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
    config.sram.assign(Cartridge::sram_size(config.rom), 0);
    config.bios.assign(Cartridge::BIOS_SIZE, 0);
    return config;
}

void run_for(int64_t cycles) {
    int64_t end = Timing::get_timestamp() + cycles;
    for (int64_t now = Timing::get_timestamp(); now < end; now = Timing::get_timestamp())
        Timing::run_timer(static_cast<int32_t>(std::min(Timing::calc_slice_length(), end - now)));
}

void report(benchmark::State& state, int64_t cycles) {
    // The workload's outer loop counts in R1: a stuck or derailed program shows here.
    if (SH2::state.regs[1] == 0 || SH2::state.pc - 4 < 0x0E000480)
        state.SkipWithError("the benchmark cartridge did not run its loop");
    state.counters["outer_loops"] = SH2::state.regs[1];
    state.SetItemsProcessed(cycles);
    state.counters["guest_instr_per_s"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(cycles) / Timing::CPU_CLOCK_HZ, benchmark::Counter::kIsRate);
}

// The whole machine: every device that registers events on the timeline runs beside the processor.
void BM_CpuWholeMachine(benchmark::State& state) {
    MachineConfig config = bench_machine();
    System::initialize(config);
    int64_t cycles = 0;
    for (auto _ : state) {
        run_for(RUN_CYCLES);
        cycles += RUN_CYCLES;
    }
    report(state, cycles);
    System::shutdown();
}
BENCHMARK(BM_CpuWholeMachine)->Unit(benchmark::kMillisecond);

// The processor and the scheduler alone: slices of at most 512 cycles and nothing else due.
void BM_CpuAlone(benchmark::State& state) {
    MachineConfig config = bench_machine();
    System::connect_devices(); // the devices wired to each other as in the machine
    Memory::initialize(config.bios);
    Timing::initialize();
    SH2::initialize();
    config.rom.resize((config.rom.size() + Memory::PAGE_SIZE - 1) / Memory::PAGE_SIZE * Memory::PAGE_SIZE, 0xFF);
    Memory::map(config.rom.data(), 0x06000000, config.rom.size());
    int64_t cycles = 0;
    for (auto _ : state) {
        run_for(RUN_CYCLES);
        cycles += RUN_CYCLES;
    }
    report(state, cycles);
    Timing::shutdown();
    Memory::shutdown();
}
BENCHMARK(BM_CpuAlone)->Unit(benchmark::kMillisecond);

} // namespace

#endif
