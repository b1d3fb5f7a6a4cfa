#include <gtest/gtest.h>

#include <vector>

#include "video/render_fixture.h"

namespace render_test {
namespace {

using Video::draw_bg;
using Video::draw_obj;

constexpr int MAP_W[4] = {64, 64, 32, 32};
constexpr int MAP_H[4] = {64, 32, 64, 32};

struct TileTest : RenderTest {
    // Byte offset of the cell data for the current map settings.
    static int tile_data() {
        const int map = MAP_W[vdp.map_size] * MAP_H[vdp.map_size] * 2;
        return vdp.shared_map ? map : 2 * map;
    }
    static void set_map(int base, int mx, int my, uint16_t entry) {
        store_be16(&vdp.tile_vram[base + 2 * (my * MAP_W[vdp.map_size] + mx)], entry);
    }
    // Pixel (row, col) of an 8-bit block of cells starting at `cell` (cells eight to a row).
    static void put8(int cell, int row, int col, uint8_t v) {
        const int c = cell + (row >> 3) * 8 + (col >> 3);
        vdp.tile_vram[(tile_data() + c * 64 + (row & 7) * 8 + (col & 7)) & 0xFFFF] = v;
    }
    // The same for 4-bit cells: 32 bytes a cell, high nibble left, tilebase x 512 bytes further on.
    static void put4(int cell, int row, int col, uint8_t v) {
        const int c = cell + (row >> 3) * 8 + (col >> 3);
        uint8_t& byte = vdp.tile_vram[(tile_data() + vdp.tilebase * 512 + c * 32 + (row & 7) * 4 + (col & 7) / 2) & 0xFFFF];
        byte = (col & 1) ? static_cast<uint8_t>((byte & 0xF0) | v) : static_cast<uint8_t>((byte & 0x0F) | (v << 4));
    }
    static void fill8(int cell, int size, uint8_t v) {
        for (int r = 0; r < size; r++)
            for (int c = 0; c < size; c++)
                put8(cell, r, c, v);
    }
    static void clear_line() {
        for (auto& l : vdp.line_index)
            l.fill(0);
    }
};

TEST_F(TileTest, MapSizesAndScrollingWrapAroundTheMap) {
    struct Case {
        int map_size, tile_size; // tile_size code: 8 << code pixels
        int scroll_x, scroll_y, y, x;
        int mx, my; // map entry expected at (x, y)
    };
    const Case cases[] = {
        {1, 0, 0, 250, 0, 0, 0, 31},      // 64 x 32 map of 8-pixel tiles: 512 x 256 pixels
        {1, 0, 0, 250, 6, 0, 0, 0},       // line 6 is map row 256 = row 0
        {0, 0, 504, 0, 0, 0, 63, 0},      // 512 wide: column 0 shows the last map column
        {0, 0, 504, 0, 0, 8, 0, 0},       // and column 8 the first
        {0, 0, 0, 511, 1, 0, 0, 0},       // 512 tall
        {2, 1, 500, 0, 0, 0, 31, 0},      // 32 x 64 map of 16-pixel tiles: 512 x 1024
        {2, 1, 500, 0, 0, 12, 0, 0},
        {2, 1, 0, 1020, 4, 0, 0, 0},
        {3, 3, 0xFFF, 0, 0, 0, 31, 0},    // 32 x 32 map of 64-pixel tiles: 2048 square
        {3, 3, 0xFFF, 0, 0, 1, 0, 0},
        {0, 3, 0xFFF, 0xFC0, 0, 1, 0, 63}, // 64 x 64 map of 64-pixel tiles: 4096 square
        {0, 3, 0xFFF, 0xFC0, 64, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        vdp.bg_enable[0] = true;
        vdp.bg0_8bpp = true;
        vdp.shared_map = true;
        vdp.map_size = static_cast<uint8_t>(c.map_size);
        vdp.bg_tile_size[0] = static_cast<uint8_t>(c.tile_size);
        vdp.bg[0].scroll_x = static_cast<uint16_t>(c.scroll_x);
        vdp.bg[0].scroll_y = static_cast<uint16_t>(c.scroll_y);
        // Only the expected entry points at a visible tile; every other entry is tile 0, blank.
        set_map(0, c.mx, c.my, 64);
        fill8(64, 8 << c.tile_size, 0x5A);
        draw_bg(0, c.y);
        EXPECT_EQ(a(c.x), 0x5A) << "map_size " << c.map_size << " scroll " << c.scroll_x << "," << c.scroll_y
                                << " at " << c.x << "," << c.y;
    }
}

TEST_F(TileTest, TileSizesAndFlipsInBothDepths) {
    // A pixel value for each (row, col) of a tile, never 0 and different for a mirrored position.
    auto value8 = [](int r, int c) { return static_cast<uint8_t>(1 + (r * 64 + c) % 255); };
    auto value4 = [](int r, int c) { return static_cast<uint8_t>(1 + (r * 5 + c) % 15); };
    for (int depth : {8, 4}) {
        for (int code = 0; code < 4; code++) {
            for (uint16_t flips : {0x0000, 0x4000, 0x8000, 0xC000}) {
                SetUp();
                const int n = depth == 8 ? 0 : 1; // BG1 is always 4 bits per pixel
                const int size = 8 << code;
                vdp.bg_enable[n] = true;
                vdp.bg0_8bpp = depth == 8;
                vdp.shared_map = true;
                vdp.map_size = 3;
                vdp.bg_tile_size[n] = static_cast<uint8_t>(code);
                vdp.tilebase = 1;
                set_map(0, 0, 0, static_cast<uint16_t>(flips | 64));
                for (int r = 0; r < size; r++)
                    for (int c = 0; c < size; c++)
                        depth == 8 ? put8(64, r, c, value8(r, c)) : put4(64, r, c, value4(r, c));
                for (int y : {0, 1, size / 2, size - 1}) {
                    clear_line();
                    draw_bg(n, y);
                    const int r = (flips & 0x8000) ? size - 1 - y : y;
                    for (int x = 0; x < size; x++) {
                        const int c = (flips & 0x4000) ? size - 1 - x : x;
                        ASSERT_EQ(a(x), depth == 8 ? value8(r, c) : value4(r, c))
                            << "depth " << depth << " size " << size << " flips " << flips << " line " << y
                            << " column " << x;
                    }
                }
            }
        }
    }
}

TEST_F(TileTest, EntryScreenBitPaletteSelectAndVerticalFlip) {
    // 0x8805: tile 5, screen B, vertical flip, on 8-pixel 4-bit tiles of BG1.
    vdp.bg_enable[1] = true;
    vdp.map_size = 3;
    vdp.bg[1].palsel = 0x4321;
    const int bg1_map = 2048;
    for (int mx = 0; mx < 4; mx++) // entries with palette selects 0-3 along the first map row
        set_map(bg1_map, mx, 0, static_cast<uint16_t>(0x8805 | (mx << 12)));
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            put4(5, r, c, static_cast<uint8_t>(r == 0 && c == 3 ? 0 : r + 1)); // row 0 column 3 transparent
    for (int y = 0; y < 8; y++) {
        clear_line();
        draw_bg(1, y);
        for (int mx = 0; mx < 4; mx++) {
            const int bank = mx + 1; // nibble mx of 0x4321
            for (int c = 0; c < 8; c++) {
                const int x = mx * 8 + c;
                const int expected = (y == 7 && c == 3) ? 0 : (bank << 4) | (8 - y);
                ASSERT_EQ(b(x), expected) << "line " << y << " column " << x;
                ASSERT_EQ(a(x), 0);
            }
        }
    }
}

TEST_F(TileTest, MapAndTileDataPlacementFollowSharedMap) {
    // map_size 3: one map is 2048 bytes.
    struct Case {
        bool shared;
        int bg1_map, tile_data;
    };
    for (const Case& c : {Case{false, 2048, 4096}, Case{true, 0, 2048}}) {
        SetUp();
        vdp.map_size = 3;
        vdp.shared_map = c.shared;
        vdp.bg_enable[0] = vdp.bg_enable[1] = true;
        vdp.bg0_8bpp = true;
        vdp.tilebase = 4; // 4-bit cells 2048 bytes further on, clear of the 8-bit ones
        store_be16(&vdp.tile_vram[0], 1);                  // BG0's first entry: tile 1
        store_be16(&vdp.tile_vram[c.bg1_map + 2], 0x0802); // BG1's second entry: tile 2, screen B
        vdp.tile_vram[c.tile_data + 64] = 0xC1;            // tile 1, 8 bits per pixel: pixel (0, 0)
        vdp.tile_vram[c.tile_data + 2048 + 2 * 32] = 0xD0; // tile 2, 4 bits per pixel: pixel (0, 0)
        draw_bg(0, 0);
        draw_bg(1, 0);
        EXPECT_EQ(a(0), 0xC1) << "shared " << c.shared;
        EXPECT_EQ(b(8), 0x0D) << "shared " << c.shared;
    }
}

TEST_F(TileTest, AddressesWrapWithinTileMemory) {
    vdp.map_size = 3;
    vdp.shared_map = true; // cell data from byte 2048
    vdp.bg_enable[0] = true;
    vdp.bg0_8bpp = true;
    store_be16(&vdp.tile_vram[0], 0x07FF); // tile 2047: 2048 + 2047 x 64 wraps to byte 2048 - 64
    vdp.tile_vram[2048 - 64] = 0x21;
    draw_bg(0, 0);
    EXPECT_EQ(a(0), 0x21);

    // Bank 7, tile 255, row 31 of a 32 x 32 object, 4 bits per pixel, tilebase 255: far past 64 KiB.
    vdp.obj_enable[0] = true;
    vdp.obj_route[0] = Video::ROUTE_A;
    vdp.obj_bank[0] = 7;
    vdp.tilebase = 255;
    set_obj(0, 100, 0, 3, 255, 0x8000); // vertical flip: line 0 shows row 31
    const int a8 = 7 * 16384 + 255 * 64 + 3 * 512 + 7 * 8; // 8-bit byte address of pixel (31, 0)
    vdp.tile_vram[((a8 >> 1) + 255 * 512 + 2048) & 0xFFFF] = 0xE0;
    draw_obj(0, 0);
    EXPECT_EQ(a(100), 0x0E);
}

TEST_F(TileTest, ObjectsAtVerticalPosition256AreNeverDrawn) {
    for (int k = 0; k < 128; k++)
        store_be32(&vdp.obj_table[4 * k], 0x00000200);
    vdp.tile_vram.fill(0x11);
    vdp.obj_enable[0] = vdp.obj_enable[1] = true;
    vdp.obj_route[0] = vdp.obj_route[1] = 3;
    vdp.obj_split = 64;
    for (int y = 0; y < 240; y++) {
        draw_obj(0, y);
        draw_obj(1, y);
    }
    for (int x = 0; x < 256; x++)
        ASSERT_EQ(a(x) | b(x), 0) << x;
}

struct ObjTest : TileTest {
    void SetUp() override {
        TileTest::SetUp();
        vdp.obj_enable[0] = true;
        vdp.obj_route[0] = Video::ROUTE_A;
        vdp.obj_8bpp = true;
        vdp.map_size = 3;
        vdp.shared_map = true; // cell data from byte 2048
    }
    // Marks pixel (row, col) of an object's 8-bit cells with 1 + row * 32 + col (rows below 8).
    static uint8_t mark(int r, int c) { return static_cast<uint8_t>(1 + r * 32 + c); }
};

TEST_F(ObjTest, ObjectColumnsPast511WrapToTheLeftEdge) {
    struct Case {
        int x;
        uint32_t attr;
        std::vector<int> screen_cols, obj_cols; // pairs: screen column shows object column
    };
    const Case cases[] = {
        {508, 0, {0, 1, 2, 3, 4, 255}, {4, 5, 6, 7, -1, -1}},
        {508, 0x4000, {0, 3}, {3, 0}},         // mirrored
        {505, 0, {0, 1, 255}, {7, -1, -1}},    // only the last column wraps
        {252, 0, {252, 255, 0, 3}, {0, 3, -1, -1}}, // columns 256-259 are off screen, not wrapped
    };
    for (const Case& c : cases) {
        SetUp();
        set_obj(0, c.x, 0, 0, 1, c.attr);
        for (int r = 0; r < 8; r++)
            for (int col = 0; col < 8; col++)
                put8(1, r, col, mark(r, col));
        draw_obj(0, 0);
        for (size_t i = 0; i < c.screen_cols.size(); i++)
            EXPECT_EQ(a(c.screen_cols[i]), c.obj_cols[i] < 0 ? 0 : mark(0, c.obj_cols[i]))
                << "x " << c.x << " screen column " << c.screen_cols[i];
    }
}

TEST_F(ObjTest, ObjectRowsPast511WrapToTheTop) {
    struct Case {
        int y, size;
        uint32_t attr;
        std::vector<int> lines, rows; // line shows object row (-1: not covered)
    };
    const Case cases[] = {
        {508, 0, 0, {0, 2, 3, 4, 239}, {4, 6, 7, -1, -1}},
        {508, 0, 0x8000, {2}, {1}},
        {236, 3, 0, {235, 236, 239, 0, 11}, {-1, 0, 3, -1, -1}}, // runs off the bottom, never to the top
        {500, 3, 0, {0, 19, 20}, {12, 31, -1}},
    };
    for (const Case& c : cases) {
        SetUp();
        set_obj(0, 40, c.y, c.size, 0, c.attr);
        const int h = c.size == 0 ? 8 : 32;
        for (int r = 0; r < h; r++)
            put8(0, r, 0, static_cast<uint8_t>(r + 1));
        for (size_t i = 0; i < c.lines.size(); i++) {
            clear_line();
            draw_obj(0, c.lines[i]);
            EXPECT_EQ(a(40), c.rows[i] + 1) << "y " << c.y << " line " << c.lines[i];
        }
    }
}

TEST_F(ObjTest, LargeObjectsAreBlocksOfCellsEightToARow) {
    // A 16 x 32 object (size 2) of group 1 with tile 3 and bank 2 uses cells b+3, b+4, b+11, b+12,
    // ..., b+27, b+28 with b = 512.
    vdp.obj_enable[1] = true;
    vdp.obj_route[1] = Video::ROUTE_A;
    vdp.obj_split = 128; // all objects in group 1
    vdp.obj_bank[1] = 2;
    set_obj(5, 0, 0, 2, 3);
    const int b = 512;
    for (int cell_row = 0; cell_row < 4; cell_row++)
        for (int cell_col = 0; cell_col < 2; cell_col++) {
            const int cell = b + 3 + cell_row * 8 + cell_col;
            for (int i = 0; i < 64; i++)
                vdp.tile_vram[(2048 + cell * 64 + i) & 0xFFFF] = static_cast<uint8_t>(1 + cell_row * 2 + cell_col);
        }
    for (int y = 0; y < 32; y++) {
        clear_line();
        draw_obj(1, y);
        for (int x = 0; x < 16; x++)
            ASSERT_EQ(a(x), 1 + (y / 8) * 2 + x / 8) << "line " << y << " column " << x;
        ASSERT_EQ(a(16), 0);
    }
}

TEST_F(ObjTest, ObjSplitDividesObjectsIntoTwoGroups) {
    struct Case {
        int split;
        int g0_lo, g0_hi; // objects [lo, hi) in group 0, after wrapping; the rest in group 1
    };
    const Case cases[] = {{0, 0, 128}, {64, 64, 128}, {128, 0, 0}, {200, 0, 72}, {255, 0, 127}, {1, 1, 128}};
    for (const Case& c : cases) {
        SetUp();
        vdp.obj_enable[1] = true;
        vdp.obj_route[1] = Video::ROUTE_B;
        vdp.obj_split = static_cast<uint8_t>(c.split);
        // Object k: an 8 x 8 block of pixel value k + 1 at column 8 (k % 32), line 8 (k / 32).
        for (int k = 0; k < 128; k++) {
            set_obj(k, 8 * (k % 32), 8 * (k / 32), 0, k);
            fill8(k, 8, static_cast<uint8_t>(k + 1));
        }
        for (int k = 0; k < 128; k++) {
            clear_line();
            draw_obj(0, 8 * (k / 32));
            draw_obj(1, 8 * (k / 32));
            const bool group0 = k >= c.g0_lo && k < c.g0_hi;
            EXPECT_EQ(a(8 * (k % 32)), group0 ? k + 1 : 0) << "split " << c.split << " object " << k;
            EXPECT_EQ(b(8 * (k % 32)), group0 ? 0 : k + 1) << "split " << c.split << " object " << k;
        }
    }
    // All objects in group 0 while only group 1 is enabled: nothing at all.
    SetUp();
    vdp.obj_enable[0] = false;
    vdp.obj_enable[1] = true;
    vdp.obj_route[1] = 3;
    set_obj(0, 0, 0, 0, 1);
    fill8(1, 8, 9);
    draw_obj(0, 0);
    draw_obj(1, 0);
    EXPECT_EQ(a(0) | b(0), 0);
}

TEST_F(ObjTest, LowerNumberedObjectsCoverHigherNumbered) {
    set_obj(3, 10, 0, 0, 1);
    set_obj(10, 14, 0, 0, 2);
    fill8(1, 8, 0x33);
    fill8(2, 8, 0xAA);
    put8(1, 0, 5, 0); // a transparent pixel of object 3 over object 10
    draw_obj(0, 0);
    EXPECT_EQ(a(13), 0x33);
    EXPECT_EQ(a(14), 0x33);
    EXPECT_EQ(a(15), 0xAA);
    EXPECT_EQ(a(17), 0x33);
    EXPECT_EQ(a(18), 0xAA);
}

TEST_F(ObjTest, GroupsHaveTheirOwnBankPaletteAndRoute) {
    vdp.obj_8bpp = false;
    vdp.obj_split = 64; // objects 64-127 group 0, 0-63 group 1
    vdp.obj_enable[1] = true;
    vdp.obj_bank[0] = 1;
    vdp.obj_bank[1] = 3;
    vdp.obj_palsel[0] = 0x00A0; // nibble 1: bank A
    vdp.obj_palsel[1] = 0xB000; // nibble 3: bank B
    vdp.obj_route[0] = Video::ROUTE_B;
    vdp.obj_route[1] = Video::ROUTE_A | Video::ROUTE_B;
    vdp.tilebase = 2;
    set_obj(100, 0, 0, 0, 4, 0x1000); // group 0, palette select 1
    set_obj(20, 8, 0, 0, 4, 0x3000);  // group 1, palette select 3
    put4(256 + 4, 0, 0, 0x6); // group 0's cell: bank 1 x 256 + tile 4
    put4(256 + 4, 0, 1, 0x0);
    put4(768 + 4, 0, 0, 0x7); // group 1's cell: bank 3 x 256 + tile 4
    put4(768 + 4, 0, 1, 0xF);
    draw_obj(0, 0);
    draw_obj(1, 0);
    EXPECT_EQ(b(0), 0xA6);
    EXPECT_EQ(b(1), 0);    // pixel 0 is transparent whatever the bank
    EXPECT_EQ(a(0), 0);    // group 0 routed to B only
    EXPECT_EQ(a(8), 0xB7);
    EXPECT_EQ(b(8), 0xB7);
    EXPECT_EQ(a(9), 0xBF);
}

} // namespace
} // namespace render_test
