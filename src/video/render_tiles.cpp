// Tile backgrounds and objects: both read 8 x 8 pixel cells from the 64 KiB tile memory, which
// holds the background map(s) first and the cell data after them.
#include <algorithm>
#include <cstring>

#include "core/endian.h"
#include "video/render.h"
#include "video/video.h"

namespace Video {

namespace {

constexpr uint32_t TILE_VRAM_MASK = 0xFFFF; // 64 KiB
constexpr int CELL = 8;                     // cells are 8 x 8 pixels
constexpr int CELLS_PER_ROW = 8;            // a larger tile is a block of cells, eight to a row
constexpr uint32_t CELL_BYTES_8BPP = 64;    // 4-bit cells take half
constexpr uint32_t TILEBASE_UNIT = 512;     // 4-bit cell data starts tilebase x 512 bytes further on
constexpr uint32_t OBJ_BANK_CELLS = 256;    // obj_bank[g] selects a block of 256 cells

// Map entry bits.
constexpr uint16_t MAP_TILE = 0x7FF;
constexpr uint16_t MAP_SCREEN_B = 0x800;
constexpr uint16_t ENTRY_HFLIP = 0x4000; // same bit in map and object entries
constexpr uint16_t ENTRY_VFLIP = 0x8000;

// map_size: width and height of the map in tiles.
constexpr int MAP_W[4] = {64, 64, 32, 32};
constexpr int MAP_H[4] = {64, 32, 64, 32};

// Object sizes (entry bits 10-11): width and height in pixels.
constexpr int OBJ_W[4] = {8, 16, 16, 32};
constexpr int OBJ_H[4] = {8, 16, 32, 32};
constexpr int OBJ_MAX_W = 32;

constexpr int OBJ_GROUP_SPAN = 128; // objects obj_split .. obj_split + 127 (mod 256) form group 0

// The 2-bit size fields hold nothing wider, but a table index is kept in range regardless.
constexpr unsigned SIZE_CODE_MASK = 3;

// Bytes of one background map (16-bit entries).
uint32_t map_bytes() {
    const unsigned size = vdp.map_size & SIZE_CODE_MASK;
    return static_cast<uint32_t>(MAP_W[size] * MAP_H[size] * 2);
}

// Where the cell data starts: after one map when both backgrounds share it, else after two.
uint32_t tile_data_offset() { return vdp.shared_map ? map_bytes() : 2 * map_bytes(); }

// The palette bank of a 4-bit pixel: nibble `select` of a palette select register, moved to bits 4-7.
inline uint8_t bank_of(uint16_t palsel, unsigned select) {
    return static_cast<uint8_t>(((palsel >> (4 * select)) & 0xF) << 4);
}

// The eight pixels of one row of one cell, left to right. `a` is the row's byte address as if
// the cells were 8-bit (cell x 64 + row x 8), counted from the cell data start; 4-bit cells are
// half as long and start tilebase x 512 bytes further on. A cell row never straddles the end of
// tile memory (both are multiples of its length), so only its start needs reducing.
template <bool EIGHT_BPP>
inline void cell_row(const uint8_t* vram, uint32_t t, uint32_t nibble_base, uint32_t a, uint8_t px[CELL]) {
    if constexpr (EIGHT_BPP) {
        std::memcpy(px, vram + ((t + a) & TILE_VRAM_MASK), CELL);
    } else {
        const uint8_t* p = vram + (((a >> 1) + nibble_base) & TILE_VRAM_MASK);
        for (int i = 0; i < CELL / 2; i++) {
            px[2 * i] = p[i] >> 4;
            px[2 * i + 1] = p[i] & 0xF;
        }
    }
}

template <bool EIGHT_BPP>
void draw_bg_line(int n, int y) {
    const int size = CELL << (vdp.bg_tile_size[n] & SIZE_CODE_MASK);
    const int map_w = MAP_W[vdp.map_size & SIZE_CODE_MASK];
    const int map_h = MAP_H[vdp.map_size & SIZE_CODE_MASK];
    const uint32_t map_base = (n == 1 && !vdp.shared_map) ? map_bytes() : 0;
    const uint32_t t = tile_data_offset();
    const uint32_t nibble_base = t + vdp.tilebase * TILEBASE_UNIT;
    const uint8_t* vram = vdp.tile_vram.data();
    const uint16_t palsel = vdp.bg[n].palsel;

    const int x_mask = map_w * size - 1;
    const int by = (vdp.bg[n].scroll_y + y) & (map_h * size - 1);
    const int map_row = (by / size) * map_w;
    const int tile_row = by & (size - 1);

    // A tile's pixels on this line come eight at a time, one row of one of its cells.
    for (int x = 0; x < LINE_PIXELS;) {
        const int bx = (vdp.bg[n].scroll_x + x) & x_mask;
        const int col = bx & (size - 1); // column within the tile, before flipping
        const int first = col & (CELL - 1);
        int run = CELL - first;
        if (run > LINE_PIXELS - x)
            run = LINE_PIXELS - x;

        const uint16_t e = load_be16(vram + map_base + 2 * (map_row + bx / size));
        const int row = (e & ENTRY_VFLIP) ? size - 1 - tile_row : tile_row;
        const bool hflip = e & ENTRY_HFLIP;
        const int cell_col = hflip ? (size - 1 - col) >> 3 : col >> 3;
        const uint32_t cell = ((e & MAP_TILE) + (row >> 3) * CELLS_PER_ROW + cell_col) & 0xFFFF;
        uint8_t px[CELL];
        cell_row<EIGHT_BPP>(vram, t, nibble_base, cell * CELL_BYTES_8BPP + (row & 7) * CELL, px);

        if (hflip)
            std::reverse(px, px + CELL);
        const uint8_t bank = EIGHT_BPP ? 0 : bank_of(palsel, (e >> 12) & 3);
        uint8_t* out = vdp.line_index[(e & MAP_SCREEN_B) ? SCREEN_B : SCREEN_A].data() + x;
        for (int i = 0; i < run; i++) {
            const uint8_t p = px[first + i];
            out[i] = p ? static_cast<uint8_t>(p | bank) : out[i];
        }
        x += run;
    }
}

template <bool EIGHT_BPP>
void draw_obj_line(int g, int y) {
    const uint32_t t = tile_data_offset();
    const uint32_t nibble_base = t + vdp.tilebase * TILEBASE_UNIT;
    const uint8_t* vram = vdp.tile_vram.data();
    const uint32_t bank_base = vdp.obj_bank[g] * OBJ_BANK_CELLS * CELL_BYTES_8BPP;
    const uint16_t palsel = vdp.obj_palsel[g];
    const unsigned route = vdp.obj_route[g];
    uint8_t* a_line = (route & ROUTE_A) ? vdp.line_index[SCREEN_A].data() : nullptr;
    uint8_t* b_line = (route & ROUTE_B) ? vdp.line_index[SCREEN_B].data() : nullptr;
    if (!a_line && !b_line)
        return; // nothing it draws can be seen, and drawing changes no other state

    // Higher-numbered objects first, so that lower-numbered ones end on top.
    for (int k = OBJ_COUNT - 1; k >= 0; k--) {
        const int group = ((k - vdp.obj_split) & 0xFF) < OBJ_GROUP_SPAN ? 0 : 1;
        if (group != g)
            continue;
        const uint32_t e = load_be32(&vdp.obj_table[4 * k]);
        const int w = OBJ_W[(e >> 10) & 3];
        const int h = OBJ_H[(e >> 10) & 3];
        const int oy = static_cast<int>(((e >> 1) & 0x100) | ((e >> 16) & 0xFF));
        const int end = (oy + h) & (V_SPACE - 1);
        const bool covers = end > oy ? (y >= oy && y < end) : (y >= oy || y < end);
        if (!covers)
            continue;

        // Visible columns: i from i0 to i1 - 1 lands on (ox + i) mod 512 < 256; columns that
        // pass 511 wrap to the left edge.
        const int ox = static_cast<int>(e & 0x1FF);
        int i0 = 0, i1 = w;
        if (ox < LINE_PIXELS) {
            if (i1 > LINE_PIXELS - ox)
                i1 = LINE_PIXELS - ox;
        } else if (ox + w > H_SPACE) {
            i0 = H_SPACE - ox;
        } else {
            continue;
        }

        int row = (y - oy) & (h - 1);
        if (e & ENTRY_VFLIP)
            row = h - 1 - row;
        const uint32_t row_base = bank_base + (e >> 24) * CELL_BYTES_8BPP +
                                  (row >> 3) * CELLS_PER_ROW * CELL_BYTES_8BPP + (row & 7) * CELL;
        uint8_t px[OBJ_MAX_W]; // the object's row, in object column order
        for (int c = 0; c < w; c += CELL)
            cell_row<EIGHT_BPP>(vram, t, nibble_base, row_base + (c >> 3) * CELL_BYTES_8BPP, px + c);

        if (e & ENTRY_HFLIP)
            std::reverse(px, px + w);
        const uint8_t bank = EIGHT_BPP ? 0 : bank_of(palsel, (e >> 12) & 3);
        const int x0 = (ox + i0) & (H_SPACE - 1); // screen column of object column i0
        for (uint8_t* line : {a_line, b_line}) {
            if (!line)
                continue;
            uint8_t* out = line + x0;
            for (int i = 0; i < i1 - i0; i++) {
                const uint8_t p = px[i0 + i];
                out[i] = p ? static_cast<uint8_t>(p | bank) : out[i];
            }
        }
    }
}

} // namespace

void draw_bg(int n, int y) {
    if (!vdp.bg_enable[n])
        return;
    if (n == 0 && vdp.bg0_8bpp)
        draw_bg_line<true>(n, y);
    else
        draw_bg_line<false>(n, y);
}

void draw_obj(int g, int y) {
    if (!vdp.obj_enable[g])
        return;
    if (vdp.obj_8bpp)
        draw_obj_line<true>(g, y);
    else
        draw_obj_line<false>(g, y);
}

} // namespace Video
