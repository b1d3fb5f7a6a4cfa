#pragma once
// The debugger's pictures of video memory, drawn by plain functions from the machine's memories
// into pixel buffers: no window library inside, so tests check them against the renderer.
//
// Every view is first a picture of palette indices (0 = nothing drawn, as in the renderer), then
// coloured through the palette. Colours are 0xAARRGGBB.

#include <cstdint>
#include <span>
#include <vector>

#include "frontend/host_formats.h"
#include "machine/machine.h"

namespace DebugViews {

// A picture of palette indices, row-major.
struct IndexPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A picture of colours, row-major, 0xAARRGGBB.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

constexpr int CELL = 8;           // cells are 8 x 8 pixels
constexpr int SHEET_COLUMNS = 32; // cells per row of the tile sheet
constexpr int CELL_BYTES_4BPP = 32;
constexpr int CELL_BYTES_8BPP = 64;
constexpr uint32_t TRANSPARENT = 0xFF202020; // where index 0 (nothing) is drawn
constexpr uint32_t OUTLINE = 0xFFFFFF00;

// One of the chip's colours (bits 14-10 red, 9-5 green, 4-0 blue) as 0xAARRGGBB: each 5-bit
// field widened to 8 bits by repeating its top bits, as the desktop player shows the picture.
constexpr uint32_t to_argb(uint16_t c) { return 0xFF000000u | HostFormats::to_xrgb8888(c); }

// The 256 palette entries as colours.
std::vector<uint32_t> palette_colours(std::span<const uint8_t> palette);

// Indices coloured through the palette; index 0 becomes `transparent`.
void colourise(const IndexPicture& in, const std::vector<uint32_t>& colours, Picture& out,
               uint32_t transparent = TRANSPARENT);

// The whole tile memory as 8 x 8 cells, SHEET_COLUMNS to a row: 2048 cells of 32 bytes at
// 4 bits per pixel (`bank` 0-15 gives bits 4-7 of every drawn pixel), or 1024 cells of 64 bytes
// at 8. Cell c starts at byte c x 32 (or 64) of tile memory.
void tile_sheet(std::span<const uint8_t> tile_vram, bool eight_bpp, int bank, IndexPicture& out);
// The tile memory byte of the cell under sheet pixel (x, y).
uint32_t tile_sheet_address(bool eight_bpp, int x, int y);

// Background n's whole map as the renderer draws it (flips, palette banks; both screens), one
// map pixel per picture pixel, or every `step`-th pixel of each row and column when the map is
// larger than `max_side` (maps of 64-pixel tiles are 4096 pixels wide).
void background_map(const Machine::VideoMemories& mem, const Machine::VideoRegs& regs, int n, IndexPicture& out,
                    int max_side = 1024);
// The screen's window onto background n in map pixels: x, y, width, height (it wraps around the map).
struct Rect {
    int x, y, w, h;
};
Rect visible_window(const Machine::VideoRegs& regs, int n);
// Outlines a rectangle that wraps around the picture's edges, with the picture `scale`d down.
void outline_wrapped(Picture& pic, Rect r, int scale = 1, uint32_t colour = OUTLINE);

// The bitmap frame store in its format: 256 x 512 at 8 bits per pixel, 512 x 512 at 4 (the
// pixels taking `bank`, bits 4-7).
void bitmap_store(const Machine::VideoMemories& mem, const Machine::VideoRegs& regs, int bank, IndexPicture& out);
// Bitmap layer n's window into the store, in store pixels.
Rect bitmap_window(const Machine::VideoRegs& regs, int n);

// The 256 colours as a 16 x 16 grid of swatches `size` pixels square.
void palette_swatches(std::span<const uint8_t> palette, int size, Picture& out);

// One object drawn as the renderer draws it (flips, palette bank), width x height.
void object_picture(const Machine::VideoMemories& mem, const Machine::VideoRegs& regs, const Machine::ObjectInfo& obj,
                    IndexPicture& out);
// Every object in a grid of 32 x 32 slots, OBJECT_ATLAS_COLUMNS to a row, object k in slot k.
constexpr int OBJECT_SLOT = 32;
constexpr int OBJECT_ATLAS_COLUMNS = 16;
void object_atlas(const Machine::VideoMemories& mem, const Machine::VideoRegs& regs,
                  const std::vector<Machine::ObjectInfo>& objects, IndexPicture& out);

} // namespace DebugViews
