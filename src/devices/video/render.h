#pragma once
// The line renderer: eight layers (two tile backgrounds, four bitmap layers, two object groups)
// are drawn as palette indices into the two line buffers of screens A and B, in the order that
// COLORPRIO sets, and the two screens are then mixed or selected into one row of the frame.
// Video::render_line (declared in video.h) is the entry point; everything here reads `vdp` and
// writes only `line_index`, the bitmap layers' colour hold bytes, `frame` and `capture`.

#include <array>
#include <cstdint>

#include "devices/video/video.h"

namespace Video {

constexpr int SCREEN_A = 0; // line_index[SCREEN_A], backdrop[SCREEN_A]
constexpr int SCREEN_B = 1;
constexpr int LINE_PIXELS = 256;   // visible columns of a line
constexpr int H_SPACE = 512;       // the horizontal coordinate space wraps at 512 columns
constexpr int V_SPACE = 512;       // and so does the vertical one for objects
constexpr int TOP_BORDER_ROWS = 8; // a 224-line picture sits in frame rows 8-231

// Route bits of `bm_route` and `obj_route`.
constexpr unsigned ROUTE_B = 1;
constexpr unsigned ROUTE_A = 2;

// What the renderer derives from two of the chip's memories, so that a line does not convert them
// again. Each part keeps a copy of the bytes it was built from and is rebuilt when the memory no
// longer matches that copy, so every way of changing the memory (processor stores, DMA, a loaded
// machine state, a test writing `vdp` directly) is seen at the next line without any hook.
// Not machine state: dropping it changes no pixel.
struct RenderCache {
    // The palette as host-order colours; entry 0 is not a colour (index 0 draws nothing), so
    // composing a screen puts its backdrop there.
    bool palette_valid = false;
    std::array<uint8_t, PALETTE_SIZE> palette_bytes{};
    std::array<uint16_t, PALETTE_SIZE / 2> colours{};
    std::array<uint16_t, PALETTE_SIZE / 2> mix_colours{}; // the same without bit 15, which a mix drops

    // Which objects cover each screen line: bit k % 64 of word k / 64 is object k.
    bool objects_valid = false;
    std::array<uint8_t, OBJ_TABLE_SIZE> obj_bytes{};
    std::array<std::array<uint64_t, 2>, FRAME_HEIGHT> obj_lines{};
};

extern RenderCache render_cache;

// Forgets the cache (the chip's initialize, and tests that compare against an uncached line).
void drop_render_cache();

// Brings the cache up to date with `vdp.palette` and `vdp.obj_table` (render_line, per line).
void refresh_palette();
void refresh_objects();

// Draws the eight layers of screen line y into line_index, bottom to top.
void draw_layers(int y);

// Bitmap layer n (0-3) for screen line y; may update bm[n].hold.
void draw_bitmap(int n, int y);

// Tile background n (0-1) for screen line y.
void draw_bg(int n, int y);

// Object group g (0-1) for screen line y.
void draw_obj(int g, int y);

} // namespace Video
