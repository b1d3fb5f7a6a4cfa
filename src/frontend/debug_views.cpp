// Pictures of video memory for the debugger views. Tile addressing follows the chip: cells are
// 8 x 8 pixels; a larger tile or object is a block of cells eight to a row; 8-bit cells count
// from the cell data start, 4-bit ones from TILEBASE x 512 bytes further on at half the size.
#include "frontend/debug_views.h"

#include <algorithm>

namespace DebugViews {

namespace {

constexpr uint32_t TILE_VRAM_MASK = Machine::TILE_VRAM_SIZE - 1;
constexpr int CELLS_PER_ROW = 8;         // cells of a larger tile, in a row of cell numbers
constexpr uint16_t MAP_TILE = 0x7FF;     // map entry bits 0-10: first cell of the tile
constexpr uint16_t ENTRY_HFLIP = 0x4000; // map entries
constexpr uint16_t ENTRY_VFLIP = 0x8000;
constexpr int PALETTE_COLUMNS = 16;
constexpr int BM_ROW_BYTES = 256; // one frame store row in every format
constexpr int BM_ROWS = 512;
constexpr uint16_t BM_FORMAT_4BPP = 4;

inline uint16_t load_be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// The palette bank of 4-bit pixels: nibble `select` of a palette select register, as bits 4-7.
inline uint8_t bank_of(uint16_t palsel, unsigned select) {
    return static_cast<uint8_t>(((palsel >> (4 * select)) & 0xF) << 4);
}

// Where cells come from: tile memory and the two cell data starts.
struct Cells {
    const uint8_t* vram;
    uint32_t cell_offset, nibble_offset;
    bool eight_bpp;

    // Pixel `col` (0-7) of the cell row at `a`: the row's byte address as if cells were 8-bit
    // (cell x 64 + row x 8), counted from the cell data start.
    uint8_t pixel(uint32_t a, int col) const {
        if (eight_bpp)
            return vram[(cell_offset + a + static_cast<uint32_t>(col)) & TILE_VRAM_MASK];
        const uint8_t byte = vram[(((a + static_cast<uint32_t>(col)) >> 1) + nibble_offset) & TILE_VRAM_MASK];
        return (col & 1) ? byte & 0xF : byte >> 4;
    }

    // The eight pixels of the cell row at `a` (a multiple of 8, so a row never straddles the end
    // of tile memory), left to right.
    void row(uint32_t a, uint8_t out[CELL]) const {
        if (eight_bpp) {
            const uint8_t* p = vram + ((cell_offset + a) & TILE_VRAM_MASK);
            std::copy(p, p + CELL, out);
            return;
        }
        const uint8_t* p = vram + (((a >> 1) + nibble_offset) & TILE_VRAM_MASK);
        for (int i = 0; i < CELL / 2; i++) {
            out[2 * i] = p[i] >> 4;
            out[2 * i + 1] = p[i] & 0xF;
        }
    }
};

// The cell row address of pixel row `row` of a block tile starting at cell `first`, column `col`.
inline uint32_t block_row(uint32_t first, int row, int col) {
    const uint32_t cell = first + static_cast<uint32_t>(col >> 3) + static_cast<uint32_t>(row >> 3) * CELLS_PER_ROW;
    return cell * CELL_BYTES_8BPP + static_cast<uint32_t>(row & 7) * CELL;
}

// A tile or object of w x h pixels (multiples of 8) starting at cell `first`, drawn at `dst`
// with rows `stride` apart: flipped as asked, 4-bit pixels taking `bank`.
void draw_block(const Cells& cells, uint32_t first, int w, int h, bool hflip, bool vflip, uint8_t bank, uint8_t* dst,
                int stride) {
    uint8_t px[CELL];
    for (int y = 0; y < h; y++, dst += stride) {
        const int row = vflip ? h - 1 - y : y;
        for (int c = 0; c < w; c += CELL) {
            cells.row(block_row(first, row, c), px);
            for (int i = 0; i < CELL; i++) {
                const uint8_t p = px[i] ? static_cast<uint8_t>(px[i] | bank) : 0;
                dst[hflip ? w - 1 - (c + i) : c + i] = p;
            }
        }
    }
}

void resize(IndexPicture& pic, int w, int h) {
    pic.width = w;
    pic.height = h;
    pic.pixels.assign(static_cast<size_t>(w) * h, 0);
}

} // namespace

std::vector<uint32_t> palette_colours(std::span<const uint8_t> palette) {
    std::vector<uint32_t> out(Machine::PALETTE_SIZE / 2);
    for (size_t i = 0; i < out.size() && 2 * i + 1 < palette.size(); i++)
        out[i] = to_argb(load_be16(&palette[2 * i]));
    return out;
}

void colourise(const IndexPicture& in, const std::vector<uint32_t>& colours, Picture& out, uint32_t transparent) {
    out.width = in.width;
    out.height = in.height;
    out.pixels.resize(in.pixels.size());
    uint32_t lut[256];
    std::copy(colours.begin(), colours.begin() + std::min<size_t>(colours.size(), 256), lut);
    lut[0] = transparent;
    for (size_t i = 0; i < in.pixels.size(); i++)
        out.pixels[i] = lut[in.pixels[i]];
}

void tile_sheet(std::span<const uint8_t> tile_vram, bool eight_bpp, int bank, IndexPicture& out) {
    const int cell_bytes = eight_bpp ? CELL_BYTES_8BPP : CELL_BYTES_4BPP;
    const int cells = static_cast<int>(tile_vram.size()) / cell_bytes;
    resize(out, SHEET_COLUMNS * CELL, (cells + SHEET_COLUMNS - 1) / SHEET_COLUMNS * CELL);
    const uint8_t b = static_cast<uint8_t>((bank & 0xF) << 4);
    for (int c = 0; c < cells; c++) {
        const uint8_t* cell = &tile_vram[static_cast<size_t>(c) * cell_bytes];
        uint8_t* dst =
            &out.pixels[static_cast<size_t>(c / SHEET_COLUMNS) * CELL * out.width + (c % SHEET_COLUMNS) * CELL];
        for (int y = 0; y < CELL; y++, dst += out.width) {
            if (eight_bpp) {
                std::copy(cell + y * CELL, cell + y * CELL + CELL, dst);
                continue;
            }
            for (int x = 0; x < CELL; x += 2) {
                const uint8_t byte = cell[y * CELL / 2 + x / 2];
                dst[x] = (byte >> 4) ? static_cast<uint8_t>((byte >> 4) | b) : 0;
                dst[x + 1] = (byte & 0xF) ? static_cast<uint8_t>((byte & 0xF) | b) : 0;
            }
        }
    }
}

uint32_t tile_sheet_address(bool eight_bpp, int x, int y) {
    const int cell = (y / CELL) * SHEET_COLUMNS + x / CELL;
    return static_cast<uint32_t>(cell * (eight_bpp ? CELL_BYTES_8BPP : CELL_BYTES_4BPP));
}

void background_map(const Machine::VideoMemories& mem, const Machine::VideoRegs& regs, int n, IndexPicture& out,
                    int max_side) {
    const Machine::BackgroundRegs& bg = regs.bg[n];
    const int size = bg.tile_size;
    const int full_w = bg.map_width * size, full_h = bg.map_height * size;
    const int step = std::max(1, std::max(full_w, full_h) / std::max(1, max_side));
    resize(out, full_w / step, full_h / step);
    const Cells cells{mem.tile_vram.data(), regs.cell_offset, regs.nibble_offset, bg.eight_bpp};
    const uint8_t* map = mem.tile_vram.data() + bg.map_offset;
    if (step == 1) { // tile by tile, a cell row at a time
        for (int ty = 0; ty < bg.map_height; ty++)
            for (int tx = 0; tx < bg.map_width; tx++) {
                const uint16_t e = load_be16(map + 2 * (static_cast<size_t>(ty) * bg.map_width + tx));
                const uint8_t bank = bg.eight_bpp ? 0 : bank_of(bg.palette_select, (e >> 12) & 3);
                draw_block(cells, e & MAP_TILE, size, size, e & ENTRY_HFLIP, e & ENTRY_VFLIP, bank,
                           &out.pixels[static_cast<size_t>(ty) * size * out.width + tx * size], out.width);
            }
        return;
    }
    for (int py = 0; py < out.height; py++) {
        const int my = py * step;
        const uint8_t* map_row = map + 2 * static_cast<size_t>(my / size) * bg.map_width;
        uint8_t* dst = &out.pixels[static_cast<size_t>(py) * out.width];
        for (int px = 0; px < out.width; px++) {
            const int mx = px * step;
            const uint16_t e = load_be16(map_row + 2 * (mx / size));
            const int col = (e & ENTRY_HFLIP) ? size - 1 - mx % size : mx % size;
            const int row = (e & ENTRY_VFLIP) ? size - 1 - my % size : my % size;
            const uint8_t p = cells.pixel(block_row(e & MAP_TILE, row, col), col & 7);
            dst[px] = (p && !bg.eight_bpp) ? static_cast<uint8_t>(p | bank_of(bg.palette_select, (e >> 12) & 3)) : p;
        }
    }
}

Rect visible_window(const Machine::VideoRegs& regs, int n) {
    const Machine::BackgroundRegs& bg = regs.bg[n];
    const int w = bg.map_width * bg.tile_size, h = bg.map_height * bg.tile_size;
    return {bg.scroll_x % w, bg.scroll_y % h, std::min(Machine::FRAME_WIDTH, w), std::min(regs.visible_lines, h)};
}

void outline_wrapped(Picture& pic, Rect r, int scale, uint32_t colour) {
    if (pic.width == 0 || pic.height == 0)
        return;
    const int W = pic.width * scale, H = pic.height * scale;
    auto plot = [&](int x, int y) {
        x = ((x % W) + W) % W / scale;
        y = ((y % H) + H) % H / scale;
        pic.pixels[static_cast<size_t>(y) * pic.width + x] = colour;
    };
    for (int i = 0; i < r.w; i += scale) {
        plot(r.x + i, r.y);
        plot(r.x + i, r.y + r.h - 1);
    }
    for (int i = 0; i < r.h; i += scale) {
        plot(r.x, r.y + i);
        plot(r.x + r.w - 1, r.y + i);
    }
}

void bitmap_store(const Machine::VideoMemories& mem, const Machine::VideoRegs& regs, int bank, IndexPicture& out) {
    const uint8_t* store = mem.bitmap_vram.data();
    if (regs.bm_format != BM_FORMAT_4BPP) {
        resize(out, BM_ROW_BYTES, BM_ROWS);
        std::copy(store, store + static_cast<size_t>(BM_ROW_BYTES) * BM_ROWS, out.pixels.begin());
        return;
    }
    resize(out, 2 * BM_ROW_BYTES, BM_ROWS);
    const uint8_t b = static_cast<uint8_t>((bank & 0xF) << 4);
    for (size_t i = 0; i < static_cast<size_t>(BM_ROW_BYTES) * BM_ROWS; i++) {
        const uint8_t hi = store[i] >> 4, lo = store[i] & 0xF;
        out.pixels[2 * i] = hi ? static_cast<uint8_t>(hi | b) : 0;
        out.pixels[2 * i + 1] = lo ? static_cast<uint8_t>(lo | b) : 0;
    }
}

Rect bitmap_window(const Machine::VideoRegs& regs, int n) {
    const Machine::BitmapLayerRegs& l = regs.bm[n];
    return {l.scroll_x, l.scroll_y, l.clip_width + 1, l.height + 1};
}

void palette_swatches(std::span<const uint8_t> palette, int size, Picture& out) {
    const std::vector<uint32_t> colours = palette_colours(palette);
    out.width = out.height = PALETTE_COLUMNS * size;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (int row = 0; row < PALETTE_COLUMNS; row++) {
        uint32_t* first = &out.pixels[static_cast<size_t>(row) * size * out.width];
        for (int i = 0; i < PALETTE_COLUMNS; i++)
            std::fill_n(first + i * size, size, colours[static_cast<size_t>(row * PALETTE_COLUMNS + i)]);
        for (int y = 1; y < size; y++) // the swatch row's other lines are copies of its first
            std::copy_n(first, out.width, first + static_cast<size_t>(y) * out.width);
    }
}

namespace {

void draw_object(const Machine::VideoMemories& mem, const Machine::VideoRegs& regs, const Machine::ObjectInfo& obj,
                 uint8_t* dst, int stride) {
    const Machine::ObjectGroupRegs& group = regs.obj[obj.group];
    const Cells cells{mem.tile_vram.data(), regs.cell_offset, regs.nibble_offset, regs.obj_eight_bpp};
    const uint32_t first = static_cast<uint32_t>(group.bank) * 256 + static_cast<uint32_t>(obj.tile);
    const uint8_t bank = regs.obj_eight_bpp ? 0 : bank_of(group.palette_select, static_cast<unsigned>(obj.palette));
    draw_block(cells, first, obj.width, obj.height, obj.hflip, obj.vflip, bank, dst, stride);
}

} // namespace

void object_picture(const Machine::VideoMemories& mem, const Machine::VideoRegs& regs, const Machine::ObjectInfo& obj,
                    IndexPicture& out) {
    resize(out, obj.width, obj.height);
    draw_object(mem, regs, obj, out.pixels.data(), out.width);
}

void object_atlas(const Machine::VideoMemories& mem, const Machine::VideoRegs& regs,
                  const std::vector<Machine::ObjectInfo>& objects, IndexPicture& out) {
    const int rows = (static_cast<int>(objects.size()) + OBJECT_ATLAS_COLUMNS - 1) / OBJECT_ATLAS_COLUMNS;
    resize(out, OBJECT_ATLAS_COLUMNS * OBJECT_SLOT, rows * OBJECT_SLOT);
    for (size_t k = 0; k < objects.size(); k++) {
        const int ox = static_cast<int>(k % OBJECT_ATLAS_COLUMNS) * OBJECT_SLOT;
        const int oy = static_cast<int>(k / OBJECT_ATLAS_COLUMNS) * OBJECT_SLOT;
        draw_object(mem, regs, objects[k], &out.pixels[static_cast<size_t>(oy) * out.width + ox], out.width);
    }
}

} // namespace DebugViews
