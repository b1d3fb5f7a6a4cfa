// Tile backgrounds and objects: both read 8 x 8 pixel cells from the 64 KiB tile memory, which
// holds the background map(s) first and the cell data after them.
#include <algorithm>
#include <bit>
#include <cstring>

#include "base/endian.h"
#include "devices/video/render.h"
#include "devices/video/video.h"

namespace Video {

namespace {

constexpr uint32_t TILE_VRAM_MASK = 0xFFFF; // 64 KiB
constexpr int CELL = 8;                     // cells are 8 x 8 pixels
constexpr int CELLS_PER_ROW = 8;            // a larger tile is a block of cells, eight to a row

// Map entry bits.
constexpr uint16_t MAP_TILE = 0x7FF;
constexpr uint16_t MAP_SCREEN_B = 0x800;
constexpr uint16_t ENTRY_HFLIP = 0x4000; // same bit in map and object entries
constexpr uint16_t ENTRY_VFLIP = 0x8000;

constexpr int OBJ_MAX_W = 32;


// The palette bank of a 4-bit pixel: nibble `select` of a palette select register, moved to bits 4-7.
inline uint8_t bank_of(uint16_t palsel, unsigned select) {
    return static_cast<uint8_t>(((palsel >> (4 * select)) & 0xF) << 4);
}

// Eight pixels travel together as the eight bytes of a uint64_t, in memory order (the first
// pixel in the byte at the lowest address), so a cell row is fetched, flipped and drawn at once.
constexpr uint64_t BYTE_ONES = 0x0101010101010101;
constexpr uint64_t BYTE_LOW7 = 0x7F7F7F7F7F7F7F7F;
constexpr bool HOST_LITTLE = std::endian::native == std::endian::little;

inline uint64_t load_pixels(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Reverses the order of the eight pixels (a horizontally flipped cell row).
inline uint64_t reverse_pixels(uint64_t v) { return __builtin_bswap64(v); }

// 0xFF in every byte that is not 0, 0 elsewhere: the pixels that are drawn.
inline uint64_t drawn_mask(uint64_t v) {
    const uint64_t high = (((v & BYTE_LOW7) + BYTE_LOW7) | v) & ~BYTE_LOW7; // bit 7 set where the byte is not 0
    return (high >> 7) * 0xFF;
}

// Eight pixels drawn over out[0..7]: the drawn ones, with their bank, replace what is below them.
inline void draw_eight(uint64_t px, uint64_t bank, uint8_t* out) {
    const uint64_t drawn = drawn_mask(px);
    const uint64_t merged = (load_pixels(out) & ~drawn) | ((px | bank) & drawn);
    std::memcpy(out, &merged, sizeof merged);
}

// Pixels lo to hi - 1 of eight drawn over out[0..hi - lo - 1].
inline void draw_part(uint64_t px, uint64_t bank, int lo, int hi, uint8_t* out) {
    uint8_t bytes[CELL];
    std::memcpy(bytes, &px, sizeof bytes);
    const uint8_t b = static_cast<uint8_t>(bank);
    for (int i = lo; i < hi; i++, out++)
        *out = bytes[i] ? static_cast<uint8_t>(bytes[i] | b) : *out;
}

// The four bytes at p as eight 4-bit pixels, high nibble first.
inline uint64_t unpack_nibbles(const uint8_t* p) {
    if constexpr (HOST_LITTLE) {
        uint32_t four;
        std::memcpy(&four, p, sizeof four);
        uint64_t t = four;
        t = (t | t << 16) & 0x0000FFFF0000FFFF;
        t = (t | t << 8) & 0x00FF00FF00FF00FF; // byte 2i holds p[i], byte 2i + 1 is 0
        // Byte 2i takes the high nibble of p[i] (shifted down), byte 2i + 1 all of p[i] (moved up),
        // and the mask keeps the low nibble of each.
        return ((t << 8) | (t >> 4)) & 0x0F0F0F0F0F0F0F0F;
    } else {
        uint8_t px[CELL];
        for (int i = 0; i < CELL / 2; i++) {
            px[2 * i] = p[i] >> 4;
            px[2 * i + 1] = p[i] & 0xF;
        }
        return load_pixels(px);
    }
}

// The eight pixels of one row of one cell, left to right. `a` is the row's byte address as if
// the cells were 8-bit (cell x 64 + row x 8), counted from the cell data start; 4-bit cells are
// half as long and start tilebase x 512 bytes further on. A cell row never straddles the end of
// tile memory (both are multiples of its length), so only its start needs reducing.
template <bool EIGHT_BPP> inline uint64_t cell_row(const uint8_t* vram, uint32_t t, uint32_t nibble_base, uint32_t a) {
    if constexpr (EIGHT_BPP)
        return load_pixels(vram + ((t + a) & TILE_VRAM_MASK));
    else
        return unpack_nibbles(vram + (((a >> 1) + nibble_base) & TILE_VRAM_MASK));
}

// One background line: where its map row and cell rows are, and the banks of its 4-bit pixels.
struct BgLine {
    const uint8_t* vram;
    const uint8_t* map_row; // the map entries of the tile row the line crosses
    uint32_t t, nibble_base;
    int size_shift;          // tiles are 1 << size_shift pixels square
    int size_mask;           // and a pixel's column within its tile is bx & size_mask
    int x_mask;              // the map's width in pixels, less 1
    uint32_t row_offset[2];  // byte address, as if 8-bit, of the line's row in a tile: [1] when flipped
    uint64_t bank_pixels[4]; // palette select 0-3: the bank in every byte
};

// The eight pixels of the cell row at map column bx (a multiple of 8), and the screen they go to.
template <bool EIGHT_BPP> inline uint64_t bg_cell(const BgLine& l, int bx, uint8_t*& screen, uint64_t& bank) {
    const uint16_t e = load_be16(l.map_row + 2 * (bx >> l.size_shift));
    const bool hflip = e & ENTRY_HFLIP;
    // The column within the tile, mirrored when flipped: size - 1 - col is col ^ (size - 1).
    const int col = (bx ^ (hflip ? l.size_mask : 0)) & l.size_mask;
    const uint32_t cell_col = static_cast<uint32_t>(col >> 3);
    const uint32_t a = ((e & MAP_TILE) + cell_col) * CELL_BYTES_8BPP + l.row_offset[(e & ENTRY_VFLIP) ? 1 : 0];
    uint64_t px = cell_row<EIGHT_BPP>(l.vram, l.t, l.nibble_base, a);
    if (hflip)
        px = reverse_pixels(px);
    bank = l.bank_pixels[(e >> 12) & 3];
    screen = vdp.line_index[(e & MAP_SCREEN_B) ? SCREEN_B : SCREEN_A].data();
    return px;
}

template <bool EIGHT_BPP> void draw_bg_line(int n, int y) {
    BgLine l;
    l.size_shift = 3 + (vdp.bg_tile_size[n] & SIZE_CODE_MASK);
    const int size = 1 << l.size_shift;
    l.size_mask = size - 1;
    const int map_w = MAP_W[vdp.map_size & SIZE_CODE_MASK];
    const int map_h = MAP_H[vdp.map_size & SIZE_CODE_MASK];
    const uint32_t map_base = (n == 1 && !vdp.shared_map) ? map_bytes() : 0;
    l.vram = vdp.tile_vram.data();
    l.t = tile_data_offset();
    l.nibble_base = l.t + vdp.tilebase * TILEBASE_UNIT;
    for (unsigned select = 0; select < 4; select++)
        l.bank_pixels[select] = EIGHT_BPP ? 0 : bank_of(vdp.bg[n].palsel, select) * BYTE_ONES;

    l.x_mask = map_w * size - 1;
    const int by = (vdp.bg[n].scroll_y + y) & (map_h * size - 1);
    l.map_row = l.vram + map_base + 2 * (by >> l.size_shift) * map_w;
    const int tile_row = by & (size - 1);
    for (int flipped = 0; flipped < 2; flipped++) {
        const int row = flipped ? size - 1 - tile_row : tile_row;
        l.row_offset[flipped] = static_cast<uint32_t>((row >> 3) * CELLS_PER_ROW * CELL_BYTES_8BPP + (row & 7) * CELL);
    }

    // A line starting inside a cell draws that cell's right-hand part first; then whole cell rows
    // follow, and the last one may be cut at the right edge.
    const int scroll_x = vdp.bg[n].scroll_x;
    const int first = scroll_x & (CELL - 1);
    uint8_t* screen;
    uint64_t bank;
    int x = 0;
    if (first) {
        const uint64_t px = bg_cell<EIGHT_BPP>(l, (scroll_x - first) & l.x_mask, screen, bank);
        x = CELL - first;
        draw_part(px, bank, first, CELL, screen);
    }
    for (; x + CELL <= LINE_PIXELS; x += CELL) {
        const uint64_t px = bg_cell<EIGHT_BPP>(l, (scroll_x + x) & l.x_mask, screen, bank);
        if (px) // a fully transparent cell row leaves the line as it was
            draw_eight(px, bank, screen + x);
    }
    if (x < LINE_PIXELS) {
        const uint64_t px = bg_cell<EIGHT_BPP>(l, (scroll_x + x) & l.x_mask, screen, bank);
        draw_part(px, bank, 0, LINE_PIXELS - x, screen + x);
    }
}

// What every object of one group shares while a line is drawn.
struct ObjGroup {
    uint32_t t, nibble_base, bank_base;
    uint16_t palsel;
    uint8_t* a_line;
    uint8_t* b_line;
};

// The object with entry e, which covers line y, drawn over the group's screens.
template <bool EIGHT_BPP> void draw_object(const ObjGroup& group, uint32_t e, int y) {
    const int w = OBJ_W[(e >> 10) & 3];
    const int h = OBJ_H[(e >> 10) & 3];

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
        return;
    }

    int row = (y - obj_y(e)) & (h - 1);
    if (e & ENTRY_VFLIP)
        row = h - 1 - row;
    const uint32_t row_base =
        group.bank_base + (e >> 24) * CELL_BYTES_8BPP + (row >> 3) * CELLS_PER_ROW * CELL_BYTES_8BPP + (row & 7) * CELL;
    uint8_t px[OBJ_MAX_W]; // the object's row, in object column order
    for (int c = 0; c < w; c += CELL) {
        const uint64_t eight = cell_row<EIGHT_BPP>(vdp.tile_vram.data(), group.t, group.nibble_base,
                                                   row_base + (c >> 3) * CELL_BYTES_8BPP);
        std::memcpy(px + c, &eight, sizeof eight);
    }

    if (e & ENTRY_HFLIP)
        std::reverse(px, px + w);
    const uint8_t bank = EIGHT_BPP ? 0 : bank_of(group.palsel, (e >> 12) & 3);
    const int x0 = (ox + i0) & (H_SPACE - 1); // screen column of object column i0
    for (uint8_t* line : {group.a_line, group.b_line}) {
        if (!line)
            continue;
        uint8_t* out = line + x0;
        for (int i = 0; i < i1 - i0; i++) {
            const uint8_t p = px[i0 + i];
            out[i] = p ? static_cast<uint8_t>(p | bank) : out[i];
        }
    }
}

template <bool EIGHT_BPP> void draw_obj_line(int g, int y) {
    ObjGroup group;
    group.t = tile_data_offset();
    group.nibble_base = group.t + vdp.tilebase * TILEBASE_UNIT;
    group.bank_base = vdp.obj_bank[g] * OBJ_BANK_CELLS * CELL_BYTES_8BPP;
    group.palsel = vdp.obj_palsel[g];
    const unsigned route = vdp.obj_route[g];
    group.a_line = (route & ROUTE_A) ? vdp.line_index[SCREEN_A].data() : nullptr;
    group.b_line = (route & ROUTE_B) ? vdp.line_index[SCREEN_B].data() : nullptr;
    if (!group.a_line && !group.b_line)
        return; // nothing it draws can be seen, and drawing changes no other state

    // Higher-numbered objects first, so that lower-numbered ones end on top. Only the objects
    // that cover the line are visited.
    refresh_objects();
    const auto& covering = render_cache.obj_lines[static_cast<size_t>(y)];
    for (int word = 1; word >= 0; word--) {
        uint64_t bits = covering[static_cast<size_t>(word)];
        while (bits) {
            const int top = 63 - std::countl_zero(bits);
            bits &= ~(uint64_t{1} << top);
            const int k = 64 * word + top;
            const int in_group = ((k - vdp.obj_split) & 0xFF) < OBJ_GROUP_SPAN ? 0 : 1;
            if (in_group == g)
                draw_object<EIGHT_BPP>(group, load_be32(&vdp.obj_table[4 * k]), y);
        }
    }
}

} // namespace

uint32_t map_bytes() {
    const unsigned size = vdp.map_size & SIZE_CODE_MASK;
    return static_cast<uint32_t>(MAP_W[size] * MAP_H[size] * 2);
}

uint32_t tile_data_offset() { return vdp.shared_map ? map_bytes() : 2 * map_bytes(); }

// An object covers the lines from its vertical position down, as many as it is tall, counting
// modulo 512: line y when (y - oy) mod 512 < h.
void refresh_objects() {
    RenderCache& c = render_cache;
    if (c.objects_valid && c.obj_bytes == vdp.obj_table)
        return;
    c.obj_bytes = vdp.obj_table;
    c.obj_lines = {};
    for (int k = 0; k < OBJ_COUNT; k++) {
        const uint32_t e = load_be32(&vdp.obj_table[4 * static_cast<size_t>(k)]);
        const int oy = obj_y(e);
        const int h = OBJ_H[(e >> 10) & 3];
        for (int i = 0; i < h; i++) {
            const int line = (oy + i) & (V_SPACE - 1);
            if (line < FRAME_HEIGHT)
                c.obj_lines[static_cast<size_t>(line)][static_cast<size_t>(k >> 6)] |= uint64_t{1} << (k & 63);
        }
    }
    c.objects_valid = true;
}

void draw_bg(int n, int y) {
    if (!vdp.bg_enable[n] || (render_options.hidden_layers & (HIDE_BG0 << n)))
        return;
    if (n == 0 && vdp.bg0_8bpp)
        draw_bg_line<true>(n, y);
    else
        draw_bg_line<false>(n, y);
}

void draw_obj(int g, int y) {
    if (!vdp.obj_enable[g] || (render_options.hidden_layers & (HIDE_OBJ0 << g)))
        return;
    if (vdp.obj_8bpp)
        draw_obj_line<true>(g, y);
    else
        draw_obj_line<false>(g, y);
}

} // namespace Video
