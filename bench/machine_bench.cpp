// The whole machine on cartridges: a compiled-C-shaped workload (tests/carts/cpu_workload.s) for
// one emulated second per iteration, the demo frame by frame (it waits for the vertical sync most
// of each frame), and a ten-minute run of the demo that reports how much the process grew.
// Run with: build/bench/tavo_bench --benchmark_filter=Machine
// The goals are described in docs/execution-engine.md.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "frontend/cartridge_files.h"
#include "machine/machine_config.h"
#include "base/memory.h"
#include "devices/sh2/sh2.h"
#include "devices/sh2/sh2_blocks.h"
#include "machine/system.h"
#include "base/timing.h"

#if defined(TAVO_CART_DIR) && defined(TAVO_DEMO_DIR)

namespace {

constexpr int64_t RUN_CYCLES = 16'000'000; // one emulated second
constexpr int FRAMES_PER_SECOND = 60;
constexpr int TEN_MINUTES = 10 * 60 * FRAMES_PER_SECOND;
constexpr uint32_t SRAM = 0x02000000;

MachineConfig load_machine(const std::string& rom, const std::string& bios) {
    MachineConfig config;
    if (!Cartridge::read_file(rom, config.rom))
        std::fprintf(stderr, "cannot read %s\n", rom.c_str());
    config.sram.assign(Cartridge::sram_size(config.rom), 0);
    if (bios.empty() || !Cartridge::read_file(bios, config.bios))
        config.bios.assign(Cartridge::BIOS_SIZE, 0);
    return config;
}

uint32_t sram_word(int slot) { return Bus::read32(SRAM + static_cast<uint32_t>(slot) * 4); }

// The workload's passes computed on the host, to check that the emulated program ran correctly.
struct Workload {
    uint32_t checksum = 0;
    uint64_t acc = 1;
    void pass(uint32_t seed) {
        constexpr int N = 64;
        std::vector<int32_t> a(N);
        uint32_t x = seed;
        for (int i = N; i > 0; i--) {
            x = (x << 5) + x + static_cast<uint32_t>(i);
            x ^= x >> 8;
            a[static_cast<size_t>(N - i)] = static_cast<int32_t>(x);
        }
        std::sort(a.begin(), a.end());
        uint32_t s1 = 0, s2 = 0;
        for (int32_t v : a) {
            s1 += static_cast<uint32_t>(v);
            s2 += s1;
        }
        checksum = (s2 << 16) ^ s1;
        acc = acc * (checksum | 1) + checksum;
    }
};

void run_for(int64_t cycles) {
    int64_t end = Timing::get_timestamp() + cycles;
    for (int64_t now = Timing::get_timestamp(); now < end; now = Timing::get_timestamp())
        Timing::run_timer(static_cast<int32_t>(std::min(Timing::calc_slice_length(), end - now)));
}

long resident_kib() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_MachineWorkload(benchmark::State& state) {
    MachineConfig config = load_machine(std::string(TAVO_CART_DIR) + "/cpu_workload.bin", "");
    System::initialize(config);
    int64_t cycles = 0;
    for (auto _ : state) {
        run_for(RUN_CYCLES);
        cycles += RUN_CYCLES;
    }
    uint32_t passes = sram_word(1);
    Workload host;
    for (uint32_t p = 0; p < passes; p++)
        host.pass(p);
    if (passes == 0 || sram_word(2) != host.checksum || sram_word(3) != host.acc >> 32 ||
        sram_word(4) != static_cast<uint32_t>(host.acc))
        state.SkipWithError("the workload's results differ from the host's");
    state.counters["passes"] = passes;
    state.counters["blocks_built"] = static_cast<double>(SH2::Blocks::state.built);
    state.counters["block_flushes"] = static_cast<double>(SH2::Blocks::state.flushes);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(cycles) / Timing::CPU_CLOCK_HZ, benchmark::Counter::kIsRate);
    System::shutdown();
}
BENCHMARK(BM_MachineWorkload)->Unit(benchmark::kMillisecond);

MachineConfig demo() {
    return load_machine(std::string(TAVO_DEMO_DIR) + "/demo.bin", std::string(TAVO_DEMO_DIR) + "/bios.bin");
}

// The demo without a sound firmware image: the processor, the scheduler and the video chip.
void BM_MachineDemoFrames(benchmark::State& state) {
    MachineConfig config = demo();
    System::initialize(config);
    int64_t frames = 0;
    for (auto _ : state) {
        for (int i = 0; i < FRAMES_PER_SECOND; i++)
            System::run_frame();
        frames += FRAMES_PER_SECOND;
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(frames) / FRAMES_PER_SECOND, benchmark::Counter::kIsRate);
    // The share of the processor's time spent in wait loops that were charged without running.
    state.counters["idle_share"] =
        static_cast<double>(SH2::Blocks::state.skipped_cycles) / static_cast<double>(Timing::get_timestamp());
    System::shutdown();
}
BENCHMARK(BM_MachineDemoFrames)->Unit(benchmark::kMillisecond);

// Ten emulated minutes of the demo: the resident size after the first emulated second against the
// size at the end. Nothing the machine keeps may grow with the length of the run.
void BM_MachineDemoTenMinutes(benchmark::State& state) {
    MachineConfig config = demo();
    System::initialize(config);
    long before = 0, after = 0;
    for (auto _ : state) {
        for (int i = 0; i < FRAMES_PER_SECOND; i++)
            System::run_frame();
        before = resident_kib();
        for (int i = FRAMES_PER_SECOND; i < TEN_MINUTES; i++)
            System::run_frame();
        after = resident_kib();
    }
    state.counters["rss_growth_kib"] = static_cast<double>(after - before);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(TEN_MINUTES) / FRAMES_PER_SECOND, benchmark::Counter::kIsRate);
    System::shutdown();
}
BENCHMARK(BM_MachineDemoTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

#endif
