// Rewind's two budgets on the demo with changing pad input: recording one frame (capture,
// difference, compression) must cost at most 10% of emulating that frame, and 30 seconds of
// frames must fit in 64 MiB. One iteration emulates a frame and records it; the counters give
// both times, their ratio (push_share, goal <= 0.10) and the seconds the budget holds
// (seconds_in_64MiB, goal >= 30). Run: build/bench/tavo_bench --benchmark_filter=Rewind
#include <benchmark/benchmark.h>

#include <ctime>

#include "core/loopy_io.h"
#include "core/machine_config.h"
#include "core/state/rewind.h"
#include "core/system.h"
#include "sound/sound.h"

namespace {

// This thread's processor time: the machine is shared, and wall time would count other programs.
double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

void BM_RewindRecordDemo(benchmark::State& st) {
    MachineConfig config;
    if (!Cartridge::read_file(TAVO_DEMO_ROM, config.rom) || !Cartridge::read_file(TAVO_SOUND_FW, config.sound_bios)) {
        st.SkipWithError("demo or sound firmware not built");
        return;
    }
    config.sram.assign(Cartridge::sram_size(config.rom), 0);
    config.bios.assign(Cartridge::BIOS_SIZE, 0);
    Sound::set_output_options({true, ""});

    System::initialize(config);
    Rewind::initialize();
    for (int i = 0; i < 120; i++) { // past the title's first seconds
        System::run_frame();
        Rewind::push();
    }
    double frame_s = 0, push_s = 0;
    size_t pushed = 0;
    size_t bytes_before = Rewind::bytes();
    int n = 0;
    for (auto _ : st) {
        System::set_pad(static_cast<uint16_t>((n++ / 20) % 2 ? 0x0012 : 0x0400));
        double t0 = cpu_seconds();
        System::run_frame();
        double t1 = cpu_seconds();
        Rewind::push();
        double t2 = cpu_seconds();
        frame_s += t1 - t0;
        push_s += t2 - t1;
        pushed++;
        if (Rewind::bytes() >= Rewind::DEFAULT_BUDGET / 2) { // stay below the trimming point
            st.PauseTiming();
            Rewind::initialize();
            Rewind::push();
            bytes_before = Rewind::bytes();
            st.ResumeTiming();
        }
    }
    double per_frame_bytes =
        static_cast<double>(Rewind::bytes() - bytes_before) /
        static_cast<double>(std::max<size_t>(Rewind::frames() > 0 ? std::min(pushed, Rewind::frames()) : 1, 1));
    st.counters["frame_ms"] = 1000 * frame_s / static_cast<double>(pushed);
    st.counters["push_ms"] = 1000 * push_s / static_cast<double>(pushed);
    st.counters["push_share"] = push_s / frame_s;
    st.counters["delta_bytes"] = per_frame_bytes;
    st.counters["state_bytes"] = static_cast<double>(Rewind::state.newest.size());
    st.counters["seconds_in_64MiB"] =
        static_cast<double>(Rewind::DEFAULT_BUDGET - Rewind::state.newest.size()) / per_frame_bytes / 60.0;
    Rewind::shutdown();
    System::shutdown();
}
BENCHMARK(BM_RewindRecordDemo)->Unit(benchmark::kMillisecond)->Iterations(1200);

} // namespace
