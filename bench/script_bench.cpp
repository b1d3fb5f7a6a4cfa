// What a Lua script costs the busy processor: the compiled-C-shaped workload
// (tests/carts/cpu_workload.s) for one emulated second (60 frames) per iteration, through the
// machine header and the script session as the player runs them, with
//   0: no script
//   1: a script with only a frame callback
//   2: an onwrite hook on a work RAM word the workload writes: the first word of the array it sorts
//   3: an onwrite hook on a work RAM word the workload never touches (a page of its own)
//   4: an onwrite hook on a word the workload never touches, on the page of its stack
//   5: an onwrite hook on the word at the top of its stack (written about 40 times a frame, on a
//      page it writes all the time)
// Run with: build/bench/tavo_bench --benchmark_filter=Script
// The goals are in docs/scripting.md: 0 and 1 alike within noise, 2 at most 10% slower, 3 alike.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "frontend/cartridge_files.h"
#include "frontend/script.h"
#include "machine/machine.h"

#if defined(TAVO_CART_DIR)

namespace {

constexpr int FRAMES = 60;

const char* const SCRIPTS[] = {
    nullptr,
    "local n = 0\nevent.on('frame', function() n = n + 1 end)\n",
    "local n = 0\nevent.onwrite(0x01001000, 4, function(a, v, s) n = n + 1 end)\n",
    "local n = 0\nevent.onwrite(0x01040000, 4, function(a, v, s) n = n + 1 end)\n",
    "local n = 0\nevent.onwrite(0x0107F000, 4, function(a, v, s) n = n + 1 end)\n",
    "local n = 0\nevent.onwrite(0x0107FFFC, 4, function(a, v, s) n = n + 1 end)\n",
};

void BM_ScriptWorkload(benchmark::State& state) {
    Machine::Images images;
    if (!Cartridge::read_file(std::string(TAVO_CART_DIR) + "/cpu_workload.bin", images.rom)) {
        state.SkipWithError("cpu_workload.bin was not built");
        return;
    }
    images.bios.assign(Machine::BIOS_SIZE, 0);
    Machine::power_on(images);
    Script::State script;
    if (const char* text = SCRIPTS[state.range(0)]) {
        const std::string path =
            (std::filesystem::temp_directory_path() / ("tavo_bench_" + std::to_string(getpid()) + ".lua")).string();
        std::ofstream(path) << text;
        std::optional<std::string> refused = Script::load(script, path, {});
        std::filesystem::remove(path);
        if (refused) {
            state.SkipWithError(refused->c_str());
            return;
        }
        Script::start(script);
    }
    int64_t frames = 0;
    for (auto _ : state) {
        for (int i = 0; i < FRAMES; i++) {
            Machine::set_pad(Script::input(script, 0, false));
            Machine::run_frame();
            Script::frame_done(script);
        }
        frames += FRAMES;
    }
    if (script.failed)
        state.SkipWithError(script.error.c_str());
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(frames) / Machine::FRAMES_PER_SECOND, benchmark::Counter::kIsRate);
    Script::finish(script);
    Machine::power_off();
}
BENCHMARK(BM_ScriptWorkload)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

} // namespace

#endif
