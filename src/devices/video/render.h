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

// Tile memory: 8 x 8 cells, blocks of cells for larger tiles and objects.
constexpr uint32_t CELL_BYTES_8BPP = 64; // 4-bit cells take half
constexpr uint32_t TILEBASE_UNIT = 512;  // 4-bit cell data starts tilebase x 512 bytes further on
constexpr uint32_t OBJ_BANK_CELLS = 256; // obj_bank[g] selects a block of 256 cells
constexpr int OBJ_GROUP_SPAN = 128;      // objects obj_split .. obj_split + 127 (mod 256) form group 0
constexpr unsigned SIZE_CODE_MASK = 3;   // the 2-bit size fields; a table index is kept in range regardless

// map_size: width and height of the map in tiles.
constexpr int MAP_W[4] = {64, 64, 32, 32};
constexpr int MAP_H[4] = {64, 32, 64, 32};

// Object sizes (entry bits 10-11): width and height in pixels.
constexpr int OBJ_W[4] = {8, 16, 16, 32};
constexpr int OBJ_H[4] = {8, 16, 32, 32};

// An object entry's vertical position: bit 9 and bits 16-23 of the entry.
inline int obj_y(uint32_t e) { return static_cast<int>(((e >> 1) & 0x100) | ((e >> 16) & 0xFF)); }

// Bytes of one background map (16-bit entries).
uint32_t map_bytes();
// Where the cell data starts: after one map when both backgrounds share it, else after two.
uint32_t tile_data_offset();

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

// Layers a viewer has switched off in the picture, in LAYER_CTRL's bit layout (bits 0-1 the
// backgrounds, 2-5 the bitmap layers, 6-7 the object groups). Not machine state: the chip runs
// exactly as with every layer shown (the colour hold advances, a line capture sees every layer);
// only the picture leaves the hidden layers out.
struct RenderOptions {
    uint8_t hidden_layers = 0;
};
extern RenderOptions render_options;
constexpr uint8_t HIDE_BG0 = 0x01;  // HIDE_BG0 << n for background n
constexpr uint8_t HIDE_BM0 = 0x04;  // HIDE_BM0 << n for bitmap layer n
constexpr uint8_t HIDE_OBJ0 = 0x40; // HIDE_OBJ0 << g for object group g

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
