// The debugger's pictures on busy video memory: random bytes everywhere, the largest map of
// 8-pixel tiles (64 x 64, 512 x 512 pixels), the 512 x 512 bitmap format and 128 objects of
// 32 x 32. One iteration draws a view once, coloured, as the debugger does each frame it is
// shown; the goal for all of them together is under 2 ms.
// Run with: build/bench/tavo_bench --benchmark_filter=DebugView
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "base/endian.h"
#include "devices/video/video.h"
#include "frontend/debug_views.h"
#include "machine/machine.h"

namespace {

using Video::vdp;

void busy_memory() {
    auto blank = std::make_unique<Video::State>();
    vdp = *blank;
    std::mt19937 rng(99);
    for (auto& byte : vdp.bitmap_vram)
        byte = static_cast<uint8_t>(rng());
    for (auto& byte : vdp.tile_vram)
        byte = static_cast<uint8_t>(rng());
    for (auto& byte : vdp.palette)
        byte = static_cast<uint8_t>(rng());
    vdp.map_size = 0; // 64 x 64 tiles
    vdp.bg0_8bpp = true;
    vdp.bm_ctrl = 4; // 4 bits per pixel, 512 x 512
    vdp.visible_lines = 224;
    for (int k = 0; k < Video::OBJ_COUNT; k++) // 32 x 32, random tile, flips and place
        store_be32(&vdp.obj_table[4 * k], (rng() & 0xFF01F3FF) | 0x0C00);
}

struct Views {
    Machine::VideoMemories mem;
    Machine::VideoRegs regs;
    std::vector<uint32_t> colours;
    DebugViews::IndexPicture idx;
    DebugViews::Picture pic;
    Views() {
        busy_memory();
        mem = Machine::video_memories();
        regs = Machine::video_regs();
        colours = DebugViews::palette_colours(mem.palette);
    }
};

void tiles(Views& v, bool eight_bpp) {
    DebugViews::tile_sheet(v.mem.tile_vram, eight_bpp, 3, v.idx);
    DebugViews::colourise(v.idx, v.colours, v.pic);
}
void map(Views& v, int n) {
    DebugViews::background_map(v.mem, v.regs, n, v.idx);
    DebugViews::colourise(v.idx, v.colours, v.pic);
    DebugViews::outline_wrapped(v.pic, DebugViews::visible_window(v.regs, n));
}
void bitmap(Views& v) {
    DebugViews::bitmap_store(v.mem, v.regs, 2, v.idx);
    DebugViews::colourise(v.idx, v.colours, v.pic);
}
void palette(Views& v) { DebugViews::palette_swatches(v.mem.palette, 20, v.pic); }
void objects(Views& v) {
    DebugViews::object_atlas(v.mem, v.regs, Machine::objects(), v.idx);
    DebugViews::colourise(v.idx, v.colours, v.pic);
}

template <class F> void run(benchmark::State& state, F view) {
    Views v;
    for (auto _ : state) {
        view(v);
        benchmark::DoNotOptimize(v.pic.pixels.data());
    }
}

void DebugViewTiles4(benchmark::State& s) {
    run(s, [](Views& v) { tiles(v, false); });
}
void DebugViewTiles8(benchmark::State& s) {
    run(s, [](Views& v) { tiles(v, true); });
}
void DebugViewMap8bpp(benchmark::State& s) {
    run(s, [](Views& v) { map(v, 0); });
}
void DebugViewMap4bpp(benchmark::State& s) {
    run(s, [](Views& v) { map(v, 1); });
}
void DebugViewBitmap(benchmark::State& s) { run(s, bitmap); }
void DebugViewPalette(benchmark::State& s) { run(s, palette); }
void DebugViewObjects(benchmark::State& s) { run(s, objects); }
void DebugViewRegisterDecoding(benchmark::State& s) {
    run(s, [](Views& v) {
        benchmark::DoNotOptimize(Machine::video_regs());
        benchmark::DoNotOptimize(Machine::peripheral_regs());
        benchmark::DoNotOptimize(Machine::midi_history());
        benchmark::DoNotOptimize(v.pic);
    });
}
// Every picture at once: more than the debugger draws (it draws the open tab only).
void DebugViewAll(benchmark::State& s) {
    run(s, [](Views& v) {
        tiles(v, false);
        tiles(v, true);
        map(v, 0);
        map(v, 1);
        bitmap(v);
        palette(v);
        objects(v);
    });
}

BENCHMARK(DebugViewTiles4)->Unit(benchmark::kMicrosecond);
BENCHMARK(DebugViewTiles8)->Unit(benchmark::kMicrosecond);
BENCHMARK(DebugViewMap8bpp)->Unit(benchmark::kMicrosecond);
BENCHMARK(DebugViewMap4bpp)->Unit(benchmark::kMicrosecond);
BENCHMARK(DebugViewBitmap)->Unit(benchmark::kMicrosecond);
BENCHMARK(DebugViewPalette)->Unit(benchmark::kMicrosecond);
BENCHMARK(DebugViewObjects)->Unit(benchmark::kMicrosecond);
BENCHMARK(DebugViewRegisterDecoding)->Unit(benchmark::kMicrosecond);
BENCHMARK(DebugViewAll)->Unit(benchmark::kMicrosecond);

} // namespace
