// The renderer keeps the palette as converted colours and the object table as the objects that
// cover each line. Whatever changes those memories between two lines must show on the next line,
// exactly as a renderer without the cache would draw it. And the fast paths of the tile background
// (whole cells at once, transparent cells skipped) and of the mix (one screen off) must draw what
// the per-pixel rules say.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "base/memory.h"
#include "base/timing.h"
#include "video/render_fixture.h"

namespace render_test {
namespace {

using Video::render_line;

constexpr int LINE = 20;
constexpr int ROW = LINE + 8; // a 224-line picture sits 8 rows down
constexpr int OBJ_X = 40;

// A chip on the bus: a backdrop, a background of colour 1 on screen A and object 5 (8 x 8, colour 2)
// over it at OBJ_X on lines 16-23.
struct CacheTest : RenderTest {
    std::vector<uint8_t> bios = std::vector<uint8_t>(Memory::BIOS_SIZE, 0);
    int32_t cycles = 0;

    void SetUp() override {
        Memory::initialize(bios);
        Timing::initialize();
        Timing::register_timer(&cycles, [this] { cycles = 0; });
        Video::initialize();
        RenderTest::SetUp(); // and a blank chip, mapped

        vdp.a_enable = true;
        vdp.backdrop[Video::SCREEN_A] = 0x0001;
        set_colour(1, 0x1111);
        set_colour(2, 0x2222);
        set_colour(3, 0x3333);
        vdp.bg_enable[1] = true; // 4-bit tiles: map entry 0 everywhere shows tile 0
        vdp.map_size = 3;
        vdp.shared_map = true;
        for (int i = 0; i < 32; i++)
            vdp.tile_vram[2048 + i] = 0x11; // tile 0, after the 2 KiB map
        vdp.obj_enable[0] = true;
        vdp.obj_8bpp = true;
        vdp.obj_route[0] = Video::ROUTE_A;
        for (int k = 0; k < 128; k++)
            set_obj(k, 0, 256, 0, 0); // out of sight
        set_obj(5, OBJ_X, 16, 0, 40);
        for (int i = 0; i < 64; i++)
            vdp.tile_vram[2048 + 40 * 64 + i] = 2;
    }
    void TearDown() override {
        Timing::shutdown();
        Memory::shutdown();
    }
    void reset() {
        TearDown();
        SetUp();
    }

    static std::vector<uint16_t> row() {
        return std::vector<uint16_t>(&vdp.frame[ROW * Video::FRAME_WIDTH], &vdp.frame[(ROW + 1) * Video::FRAME_WIDTH]);
    }
    // The line as a renderer that kept nothing from earlier lines draws it.
    static std::vector<uint16_t> uncached_row() {
        Video::drop_render_cache();
        render_line(LINE);
        return row();
    }
};

TEST_F(CacheTest, PaletteAndObjectWritesBetweenLinesShowOnTheNextLine) {
    struct Case {
        const char* what;
        void (*change)();
        uint16_t at_0, at_obj; // column 0 (background) and the object's first column afterwards
    };
    const Case cases[] = {
        {"palette store", [] { Bus::write16(Video::PALETTE_ADDR + 2, 0x4444); }, 0x4444, 0x2222},
        {"palette long store", [] { Bus::write32(Video::PALETTE_ADDR + 4, 0x55556666); }, 0x1111, 0x5555},
        {"palette byte store", [] { Bus::write8(Video::PALETTE_ADDR + 3, 0x77); }, 0x1177, 0x2222},
        {"palette written directly", [] { set_colour(1, 0x0F0F); }, 0x0F0F, 0x2222},
        {"object moved", [] { Bus::write32(Video::OBJ_TABLE_ADDR + 4 * 5, 0x28000000u | (16 << 16) | 100); }, 0x1111,
         0x1111},
        {"object recoloured and moved down", [] { Bus::write16(Video::OBJ_TABLE_ADDR + 4 * 5, 0x2815); }, 0x1111,
         0x1111},
        {"object brought into view", [] { set_obj(3, OBJ_X, LINE, 0, 41); }, 0x1111, 0x3333},
    };
    for (const Case& c : cases) {
        reset();
        for (int i = 0; i < 64; i++)
            vdp.tile_vram[2048 + 41 * 64 + i] = 3;
        render_line(LINE); // the cache now holds the memories as they were
        ASSERT_EQ(pixel(ROW, OBJ_X), 0x2222) << c.what;
        c.change();
        render_line(LINE);
        EXPECT_EQ(pixel(ROW, 0), c.at_0) << c.what;
        EXPECT_EQ(pixel(ROW, OBJ_X), c.at_obj) << c.what;
        const std::vector<uint16_t> cached = row();
        EXPECT_EQ(cached, uncached_row()) << c.what;
    }
}

TEST_F(CacheTest, RestoringAnEarlierChipStateDrawsWhatThatStateDrew) {
    const auto earlier = std::make_unique<Video::State>(vdp);
    render_line(LINE);
    const std::vector<uint16_t> before = row();

    // The game changes colours and objects and draws again: the cache follows the new memories.
    set_colour(1, 0x7C00);
    set_colour(2, 0x03E0);
    set_obj(5, OBJ_X + 8, 12, 1, 40);
    render_line(LINE);
    ASSERT_NE(row(), before);

    vdp = *earlier; // what loading a machine state does to the chip
    render_line(LINE);
    EXPECT_EQ(row(), before);
}

// The tile background against the rules pixel by pixel: random tile memory, every tile size and
// depth, scrolls that start inside and on cell edges, over a line already holding other pixels.
using FastPathTest = RenderTest;

TEST_F(FastPathTest, TileBackgroundMatchesThePerPixelRules) {
    constexpr int MAP_W[4] = {64, 64, 32, 32};
    constexpr int MAP_H[4] = {64, 32, 64, 32};
    std::mt19937 rng(77);
    for (int depth : {8, 4}) {
        for (int code = 0; code < 4; code++) {
            for (int map_size : {0, 3}) {
                for (int scroll_x : {0, 3, 8, 13, 1021, 4095}) {
                    SetUp();
                    for (auto& byte : vdp.tile_vram)
                        byte = static_cast<uint8_t>(rng() % 4 ? rng() : 0); // some transparent cells
                    const int n = depth == 8 ? 0 : 1;
                    vdp.bg0_8bpp = depth == 8;
                    vdp.map_size = static_cast<uint8_t>(map_size);
                    vdp.shared_map = false;
                    vdp.bg_tile_size[n] = static_cast<uint8_t>(code);
                    vdp.tilebase = 3;
                    vdp.bg_enable[n] = true;
                    vdp.bg[n] = {static_cast<uint16_t>(scroll_x), static_cast<uint16_t>(rng() & 0xFFF), 0x9A5C};
                    const int y = static_cast<int>(rng() % 240);
                    for (int s = 0; s < 2; s++)
                        for (int x = 0; x < 256; x++)
                            vdp.line_index[s][x] = static_cast<uint8_t>(s * 16 + x % 7);
                    auto expected = vdp.line_index;
                    Video::draw_bg(n, y);

                    const int size = 8 << code;
                    const int map_bytes = MAP_W[map_size] * MAP_H[map_size] * 2;
                    const int map_base = n == 1 ? map_bytes : 0;
                    const int t = 2 * map_bytes;
                    const int by = (vdp.bg[n].scroll_y + y) & (MAP_H[map_size] * size - 1);
                    for (int x = 0; x < 256; x++) {
                        const int bx = (scroll_x + x) & (MAP_W[map_size] * size - 1);
                        const uint16_t e =
                            load_be16(&vdp.tile_vram[map_base + 2 * ((by / size) * MAP_W[map_size] + bx / size)]);
                        const int r = (e & 0x8000) ? size - 1 - by % size : by % size;
                        const int c = (e & 0x4000) ? size - 1 - bx % size : bx % size;
                        const int cell = (e & 0x7FF) + (r / 8) * 8 + c / 8;
                        uint8_t p;
                        if (depth == 8) {
                            p = vdp.tile_vram[(t + cell * 64 + (r % 8) * 8 + c % 8) & 0xFFFF];
                        } else {
                            const uint8_t byte =
                                vdp.tile_vram[(t + 3 * 512 + cell * 32 + (r % 8) * 4 + (c % 8) / 2) & 0xFFFF];
                            p = (c % 2) ? byte & 0xF : byte >> 4;
                            if (p)
                                p |= static_cast<uint8_t>(((0x9A5C >> (4 * ((e >> 12) & 3))) & 0xF) << 4);
                        }
                        if (p)
                            expected[(e & 0x800) ? 1 : 0][x] = p;
                    }
                    ASSERT_EQ(vdp.line_index, expected)
                        << "depth " << depth << " size " << size << " map " << map_size << " scroll " << scroll_x;
                }
            }
        }
    }
}

// With one screen off, an unhalved mix is the other screen's fields (bit 15 dropped), or black
// when the only screen on is subtracted.
TEST_F(FastPathTest, MixWithOneScreenOffIsTheOtherScreenOrBlack) {
    struct Case {
        const char* what;
        bool a_on, b_on, subtract, backdrop_only;
        uint16_t drawn, backdrop; // at column 0 (colour 3 drawn into the on screen) and column 200
    };
    const Case cases[] = {
        {"B only, add", false, true, false, false, 0x3333, 0x0002},
        {"B only, subtract", false, true, true, false, 0, 0},
        {"B only, backdrop only", false, true, false, true, 0x0002, 0x0002},
        {"A only, subtract", true, false, true, false, 0x3333, 0x0001},
        {"A only, bit 15", true, false, false, false, 0x7333, 0x0001},
    };
    for (const Case& c : cases) {
        SetUp();
        vdp.a_enable = c.a_on;
        vdp.b_enable = c.b_on;
        vdp.subtract = c.subtract;
        vdp.b_backdrop_only = c.backdrop_only;
        vdp.backdrop = {0x8001, 0x8002};
        set_colour(3, c.a_on && !c.subtract ? 0xF333 : 0x3333);
        // Bitmap layer 0 draws colour 3 into the screen that is on, columns 0-99.
        vdp.bm_ctrl = 1;
        vdp.bm_enable[0] = true;
        vdp.bm_route[0] = c.a_on ? Video::ROUTE_A : Video::ROUTE_B;
        vdp.bm[0].clip_width = 99;
        vdp.bm[0].height = 255;
        for (int x = 0; x < 256; x++)
            vdp.bitmap_vram[LINE * 256 + x] = 3;
        render_line(LINE);
        EXPECT_EQ(pixel(ROW, 0), c.drawn) << c.what;
        EXPECT_EQ(pixel(ROW, 200), c.backdrop) << c.what;
    }
}

} // namespace
} // namespace render_test
