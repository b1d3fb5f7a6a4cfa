// The libretro core on the demo: a state saved and loaded back (what rewind and netplay do every
// frame), RetroArch's run-ahead of two frames as it drives a core, and one frame run through the
// core (picture and samples converted, handed to the front end) against the same frame run
// directly on the machine.
// Run with: build/bench/tavo_bench --benchmark_filter=Libretro
// The goals are described in docs/libretro.md.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "libretro/libretro_host.h"
#include "machine/machine.h"

#if defined(TAVO_LIBRETRO_CORE) && defined(TAVO_DEMO_DIR)

namespace {

constexpr int WARM_UP_FRAMES = 120; // past the demo's start-up, into its steady picture and music
constexpr int RUN_AHEAD = 2;

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A core with the demo loaded and the firmware in a system folder of its own.
struct DemoCore {
    std::filesystem::path dir;
    std::unique_ptr<LibretroHost> host;
    DemoCore() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavo-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir = pattern;
        std::filesystem::copy_file(std::string(TAVO_DEMO_DIR) + "/bios.bin", dir / "loopy_bios.bin");
        std::filesystem::copy_file(TAVO_SOUND_FW, dir / "loopy_sound.bin");
        host = std::make_unique<LibretroHost>(TAVO_LIBRETRO_CORE, dir.string());
        if (!host->load(read_file(std::string(TAVO_DEMO_DIR) + "/demo.bin")))
            std::abort();
        for (int i = 0; i < WARM_UP_FRAMES; i++)
            host->run();
        host->take_samples();
    }
    ~DemoCore() {
        host.reset();
        std::filesystem::remove_all(dir);
    }
};

void BM_LibretroStateSaveAndLoad(benchmark::State& state) {
    DemoCore demo;
    LibretroHost::Api& api = demo.host->api;
    std::vector<uint8_t> buffer(api.serialize_size());
    for (auto _ : state) {
        bool ok = api.serialize(buffer.data(), buffer.size()) && api.unserialize(buffer.data(), buffer.size());
        if (!ok)
            state.SkipWithError("state refused");
    }
    state.counters["state_bytes"] = double(buffer.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()) * 2);
}
BENCHMARK(BM_LibretroStateSaveAndLoad)->Unit(benchmark::kMicrosecond);

// RetroArch's run-ahead: the frame the player's input belongs to runs hidden, the state is saved,
// the frames ahead run (only the last one shown), and the saved state is loaded back.
void BM_LibretroRunAheadTwoFrames(benchmark::State& state) {
    DemoCore demo;
    LibretroHost::Api& api = demo.host->api;
    std::vector<uint8_t> buffer(api.serialize_size());
    for (auto _ : state) {
        demo.host->run();
        api.serialize(buffer.data(), buffer.size());
        for (int i = 0; i < RUN_AHEAD; i++)
            demo.host->run();
        api.unserialize(buffer.data(), buffer.size());
        demo.host->take_samples();
    }
    // Full speed is the console's 60.06 frames a second.
    state.counters["shown_fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibretroRunAheadTwoFrames)->Unit(benchmark::kMillisecond);

void BM_LibretroFrame(benchmark::State& state) {
    DemoCore demo;
    for (auto _ : state) {
        demo.host->run();
        demo.host->take_samples();
    }
}
BENCHMARK(BM_LibretroFrame)->Unit(benchmark::kMicrosecond);

// The same frames on the machine directly, with no conversion and no front end.
void BM_LibretroSameFrameOnTheMachine(benchmark::State& state) {
    Machine::Images images;
    images.rom = read_file(std::string(TAVO_DEMO_DIR) + "/demo.bin");
    images.bios = read_file(std::string(TAVO_DEMO_DIR) + "/bios.bin");
    images.sound_bios = read_file(TAVO_SOUND_FW);
    Machine::power_on(images);
    for (int i = 0; i < WARM_UP_FRAMES; i++)
        Machine::run_frame();
    size_t samples = 0;
    for (auto _ : state) {
        Machine::run_frame();
        samples += Machine::frame_audio().size();
        benchmark::DoNotOptimize(Machine::frame());
    }
    benchmark::DoNotOptimize(samples);
    Machine::power_off();
}
BENCHMARK(BM_LibretroSameFrameOnTheMachine)->Unit(benchmark::kMicrosecond);

} // namespace

#endif
