// The line renderer on a busy frame: all eight layers enabled and covering the screen, and all
// 128 objects on screen. One iteration renders a whole 240-line frame; the goal is well under
// 1.7 ms (a tenth of a 60 Hz frame).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "base/endian.h"
#include "base/log.h"
#include "devices/video/render.h"
#include "devices/video/video.h"

namespace {

using Video::vdp;

enum class Bitmaps { EIGHT_BIT, FOUR_BIT_HELD };

void busy_frame(Bitmaps bitmaps) {
    auto blank = std::make_unique<Video::State>();
    vdp = *blank;
    vdp.frame.assign(Video::FRAME_PIXELS, 0);
    vdp.mode.lines240 = true;
    vdp.visible_lines = 240;

    std::mt19937 rng(1234);
    for (auto& byte : vdp.bitmap_vram)
        byte = static_cast<uint8_t>(rng());
    for (auto& byte : vdp.tile_vram)
        byte = static_cast<uint8_t>(rng());
    for (auto& byte : vdp.palette)
        byte = static_cast<uint8_t>(rng());

    // Bitmap layers: full-screen windows, each scrolled differently, routed to both screens.
    vdp.bm_ctrl = bitmaps == Bitmaps::EIGHT_BIT ? 1 : 4;
    vdp.bm_palsel = 0x1234;
    for (int n = 0; n < 4; n++) {
        auto& l = vdp.bm[n];
        l.scroll_x = static_cast<uint16_t>(37 * n);
        l.scroll_y = static_cast<uint16_t>(61 * n);
        l.clip_width = 255;
        l.height = 255;
        l.buffer_ctrl = bitmaps == Bitmaps::FOUR_BIT_HELD ? 0x0180 : 0;
        vdp.bm_enable[n] = true;
    }
    vdp.bm_route = {3, 3};

    // Tile backgrounds: 64 x 64 maps of 8-pixel tiles (BG0 8 bits, BG1 4 bits), random entries
    // limited to tiles whose cells lie in tile memory, with flips, palettes and both screens.
    vdp.map_size = 0;
    vdp.bg0_8bpp = true;
    for (int i = 0; i < 2 * 64 * 64; i++)
        store_be16(&vdp.tile_vram[2 * i], static_cast<uint16_t>((rng() & 0xF800) | (rng() % 512)));
    vdp.bg[0].scroll_x = 13;
    vdp.bg[1].scroll_y = 7;
    vdp.bg[1].palsel = 0x5678;
    vdp.bg_enable = {true, true};

    // Objects: 128 of 32 x 32 pixels spread over the screen, in two groups.
    vdp.obj_split = 64;
    vdp.obj_palsel = {0x9ABC, 0xDEF0};
    vdp.obj_bank = {1, 2};
    vdp.obj_enable = {true, true};
    vdp.obj_route = {2, 3};
    for (int k = 0; k < 128; k++) {
        const uint32_t x = static_cast<uint32_t>((k % 16) * 15);
        const uint32_t y = static_cast<uint32_t>((k / 16) * 30);
        const uint32_t e = (static_cast<uint32_t>(k) << 24) | (y << 16) | (static_cast<uint32_t>(k & 3) << 12) |
                           (3u << 10) | x | (k & 1 ? 0x4000u : 0u);
        store_be32(&vdp.obj_table[4 * k], e);
    }

    vdp.layer_order = 5;
    vdp.a_enable = vdp.b_enable = true;
    vdp.dispmode = 1;
    vdp.backdrop = {0x1234, 0x4321};
}

void render_frame(benchmark::State& state, Bitmaps bitmaps) {
    busy_frame(bitmaps);
    for (auto _ : state) {
        for (int y = 0; y < Video::FRAME_HEIGHT; y++)
            Video::render_line(y);
        benchmark::DoNotOptimize(vdp.frame.data());
        benchmark::ClobberMemory();
    }
}

void BM_RenderFrameAllLayers8bppBitmaps(benchmark::State& state) { render_frame(state, Bitmaps::EIGHT_BIT); }
void BM_RenderFrameAllLayers4bppHeldBitmaps(benchmark::State& state) { render_frame(state, Bitmaps::FOUR_BIT_HELD); }

BENCHMARK(BM_RenderFrameAllLayers8bppBitmaps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderFrameAllLayers4bppHeldBitmaps)->Unit(benchmark::kMicrosecond);

} // namespace
