// Rewind's budgets, on the demo (it waits for the vertical sync most of each frame) and on the
// compiled-C-shaped workload (tests/carts/cpu_workload.s, busy every cycle), with pad input that
// changes every few frames. Recording must cost at most 10% of emulating the same frames, and 30
// seconds of frames must fit in 64 MiB.
//
// One iteration emulates a frame and records it; the run is long enough to cover many keyframe
// intervals, and the counters average over all of it, keyframes included:
//   frame_ms          emulating a frame
//   push_ms           recording it (Rewind::push)
//   push_share        push_ms / frame_ms (goal <= 0.10)
//   bytes_per_frame   what the buffer grows by per recorded frame
//   seconds_in_64MiB  the history the budget holds at that rate (goal >= 30)
//   start_ms          starting the buffer, which takes and touches its memory once
//   step_ms           stepping back one frame afterwards (restoring a keyframe and re-running the
//                     frames after it), which must stay well inside a 16.7 ms displayed frame
// Arguments: the cartridge (0 demo, 1 workload) and the sound chip (1: the synthesiser renders on
// the frame clock and its time counts in frame_ms; 0: no sound firmware, as the window's
// emulation thread sees it when an audio device renders the output on its own thread).
// Run: build/bench/tavo_bench --benchmark_filter=Rewind
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "frontend/cartridge_files.h"
#include "devices/io/loopy_io.h"
#include "machine/machine_config.h"
#include "frontend/rewind.h"
#include "machine/system.h"
#include "devices/sound/sound.h"

#if defined(TAVO_CART_DIR) && defined(TAVO_DEMO_ROM)

namespace {

constexpr int WARM_UP_FRAMES = 120; // past the title's first seconds
constexpr int RECORDED_FRAMES = 3600;
constexpr int STEPPED_BACK_FRAMES = 600;

// This thread's processor time: the machine is shared, and wall time would count other programs.
double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Pad bits for frame n: right and A in turns, changing every 20 frames.
uint16_t pad_for(int n) { return (n / 20) % 2 ? 0x0012 : 0x0400; }

void BM_RewindRecord(benchmark::State& st) {
    std::string rom = st.range(0) == 0 ? TAVO_DEMO_ROM : std::string(TAVO_CART_DIR) + "/cpu_workload.bin";
    bool sound = st.range(1) != 0;
    st.SetLabel(std::string(st.range(0) == 0 ? "demo" : "workload") + (sound ? ", sound chip" : ", no sound chip"));
    MachineConfig config;
    if (!Cartridge::read_file(rom, config.rom) || (sound && !Cartridge::read_file(TAVO_SOUND_FW, config.sound_bios))) {
        st.SkipWithError("cartridge or sound firmware not built");
        return;
    }
    config.sram.assign(Cartridge::sram_size(config.rom), 0);
    config.bios.assign(Cartridge::BIOS_SIZE, 0);
    Sound::set_output_options({true});
    System::initialize(config);
    for (int n = 0; n < WARM_UP_FRAMES; n++)
        System::run_frame();

    double frame_s = 0, push_s = 0, step_s = 0, start_s = 0;
    size_t bytes_per_frame = 0, state_bytes = 0;
    for (auto _ : st) {
        double t = cpu_seconds();
        Rewind::initialize();
        start_s += cpu_seconds() - t;
        Rewind::push();
        size_t bytes_before = Rewind::bytes();
        for (int n = 0; n < RECORDED_FRAMES; n++) {
            System::set_pad(pad_for(n));
            double t0 = cpu_seconds();
            System::run_frame();
            double t1 = cpu_seconds();
            Rewind::push();
            double t2 = cpu_seconds();
            frame_s += t1 - t0;
            push_s += t2 - t1;
        }
        bytes_per_frame = (Rewind::bytes() - bytes_before) / RECORDED_FRAMES;
        state_bytes = Rewind::state.newest.size();
        double t0 = cpu_seconds();
        for (int n = 0; n < STEPPED_BACK_FRAMES; n++)
            Rewind::step_back();
        step_s += cpu_seconds() - t0;
    }
    double iterations = static_cast<double>(st.iterations());
    st.counters["frame_ms"] = 1000 * frame_s / (iterations * RECORDED_FRAMES);
    st.counters["push_ms"] = 1000 * push_s / (iterations * RECORDED_FRAMES);
    st.counters["push_share"] = push_s / frame_s;
    st.counters["bytes_per_frame"] = static_cast<double>(bytes_per_frame);
    st.counters["state_bytes"] = static_cast<double>(state_bytes);
    st.counters["seconds_in_64MiB"] =
        static_cast<double>(Rewind::DEFAULT_BUDGET - state_bytes) / static_cast<double>(bytes_per_frame) / 60.0;
    st.counters["start_ms"] = 1000 * start_s / iterations;
    st.counters["step_ms"] = 1000 * step_s / (iterations * STEPPED_BACK_FRAMES);
    Rewind::shutdown();
    System::shutdown();
}
BENCHMARK(BM_RewindRecord)->ArgsProduct({{0, 1}, {1, 0}})->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

#endif
