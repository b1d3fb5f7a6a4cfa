#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "video/render_fixture.h"

namespace render_test {
namespace {

using Video::render_line;

// The eight layers, each set up to draw its own index at column 0 of screen A.
enum Layer { BG0, BG1, BM0, BM1, BM2, BM3, OBJ0, OBJ1, LAYER_COUNT };
// Each value differs, so a(0) alone tells which layer won the column.
constexpr uint8_t LAYER_INDEX[LAYER_COUNT] = {0xB0, 0xB1, 0xC0, 0xC1, 0xC2, 0xC3, 0xD0, 0xD1};

struct LayerOrderTest : RenderTest {
    void SetUp() override {
        RenderTest::SetUp();
        // Tile layers: map size 3, separate maps (BG1's at 2048), cell data from 4096.
        vdp.map_size = 3;
        vdp.bg0_8bpp = true;
        // With 8-bit cells at 4096, BG1's 4-bit tile 2 starts at 4096 + 4096 + 2 * 32 = 8256.
        vdp.tilebase = 8; // 4-bit cells start 4096 bytes after the 8-bit ones
        store_be16(&vdp.tile_vram[0], 1);
        vdp.tile_vram[4096 + 1 * 64] = LAYER_INDEX[BG0]; // BG0: 8-bit tile 1, pixel (0, 0)
        store_be16(&vdp.tile_vram[2048], 2);
        // The high nibble is the left pixel, so column 0 gets 1; map entry 2 has palette select 0,
        // which takes palsel's low nibble B, giving 0xB1.
        vdp.tile_vram[4096 + 4096 + 2 * 32] = 0x10; // BG1: 4-bit tile 2, pixel (0, 0) = 1
        vdp.bg[1].palsel = 0x000B;                  // bank B: index 0xB1
        // Bitmap layers: 256 x 512 store, layer n shows row 10 + n.
        vdp.bm_ctrl = 1;
        // bm_route[1] is what sends BM2 to screen B in OutputTest, so these two entries cover all
        // four bitmap layers.
        vdp.bm_route[0] = vdp.bm_route[1] = Video::ROUTE_A;
        for (int n = 0; n < 4; n++) {
            vdp.bm[n].clip_width = 255;
            vdp.bm[n].scroll_y = static_cast<uint16_t>(10 + n);
            vdp.bitmap_vram[(10 + n) * 256] = LAYER_INDEX[BM0 + n];
        }
        // Objects: 8-bit, split 64: object 64 is group 0, object 0 group 1.
        vdp.obj_8bpp = true;
        vdp.obj_split = 64;
        vdp.obj_route[0] = vdp.obj_route[1] = Video::ROUTE_A;
        for (int k = 0; k < 128; k++)
            store_be32(&vdp.obj_table[4 * k], 0x00000200); // out of sight
        set_obj(64, 0, 0, 0, 3);
        set_obj(0, 0, 0, 0, 4);
        vdp.tile_vram[4096 + 3 * 64] = LAYER_INDEX[OBJ0];
        vdp.tile_vram[4096 + 4 * 64] = LAYER_INDEX[OBJ1];
    }
    // enable only flips flags, so tests must switch layers off again to leave one pair or one
    // layer on.
    static void enable(Layer l, bool on) {
        switch (l) {
        case BG0: vdp.bg_enable[0] = on; break;
        case BG1: vdp.bg_enable[1] = on; break;
        case BM0: case BM1: case BM2: case BM3: vdp.bm_enable[l - BM0] = on; break;
        case OBJ0: vdp.obj_enable[0] = on; break;
        case OBJ1: vdp.obj_enable[1] = on; break;
        default: break;
        }
    }
};

TEST_F(LayerOrderTest, EachLayerDrawsAloneAtColumnZero) {
    // SetUp leaves every layer off; turning the layer off after its check keeps each render to
    // that layer alone.
    for (int l = 0; l < LAYER_COUNT; l++) {
        enable(Layer(l), true);
        render_line(0);
        EXPECT_EQ(a(0), LAYER_INDEX[l]) << "layer " << l;
        enable(Layer(l), false);
    }
}

TEST_F(LayerOrderTest, AllSixteenOrdersStackTheLayersAsListed) {
    // Bottom to top for each COLORPRIO order value.
    const Layer table[16][LAYER_COUNT] = {
        {BG1, BG0, BM3, BM2, BM1, BM0, OBJ1, OBJ0}, {BG1, BG0, BM1, BM0, BM3, BM2, OBJ1, OBJ0},
        {BG1, BM3, BM2, BM1, BM0, BG0, OBJ1, OBJ0}, {BG1, BM1, BM0, BM3, BM2, BG0, OBJ1, OBJ0},
        {BG1, BG0, BM3, BM2, OBJ0, BM1, BM0, OBJ1}, {BG1, BG0, BM1, BM0, OBJ0, BM3, BM2, OBJ1},
        {BG1, BM3, BM2, OBJ0, BM1, BM0, BG0, OBJ1}, {BG1, BM1, BM0, OBJ0, BM3, BM2, BG0, OBJ1},
        {BG1, BG0, OBJ0, BM3, BM2, BM1, BM0, OBJ1}, {BG1, BG0, OBJ0, BM1, BM0, BM3, BM2, OBJ1},
        {BG1, OBJ0, BM3, BM2, BM1, BM0, BG0, OBJ1}, {BG1, OBJ0, BM1, BM0, BM3, BM2, BG0, OBJ1},
        {OBJ0, BG1, BG0, BM3, BM2, BM1, BM0, OBJ1}, {OBJ0, BG1, BG0, BM1, BM0, BM3, BM2, OBJ1},
        {OBJ0, BG1, BM3, BM2, BM1, BM0, BG0, OBJ1}, {OBJ0, BG1, BM1, BM0, BM3, BM2, BG0, OBJ1},
    };
    // Every pair of layers alone: the one listed later covers the other.
    for (int order = 0; order < 16; order++) {
        // Each of the 16 orders checks all 28 pairs; j > i means the second layer is the higher
        // one in the table row, so it must own column 0.
        vdp.layer_order = static_cast<uint8_t>(order);
        for (int i = 0; i < LAYER_COUNT; i++) {
            for (int j = i + 1; j < LAYER_COUNT; j++) {
                const Layer lower = table[order][i], upper = table[order][j];
                enable(lower, true);
                enable(upper, true);
                render_line(0);
                EXPECT_EQ(a(0), LAYER_INDEX[upper]) << "order " << order << ": layer " << upper << " over " << lower;
                enable(lower, false);
                enable(upper, false);
            }
        }
    }
}

// Colours through the output modes. Two layers make four column ranges: 0-63 drawn into A only,
// 64-127 into both screens, 128-191 into B only, 192-255 into neither.
struct OutputTest : RenderTest {
    void SetUp() override {
        RenderTest::SetUp();
        vdp.bm_ctrl = 1;
        vdp.bm_enable[0] = vdp.bm_enable[2] = true;
        vdp.bm_route[0] = Video::ROUTE_A;
        vdp.bm_route[1] = Video::ROUTE_B;
        // clip_width is the last column's offset: 127 gives 128 columns.
        vdp.bm[0].clip_width = 127; // columns 0-127
        vdp.bm[2].screen_x = 64;    // columns 64-191
        vdp.bm[2].clip_width = 127;
        vdp.bm[0].height = vdp.bm[2].height = 255;
        // 256-byte rows put row 256 at byte 0x10000, so BM2 reads index 2 while BM0 reads index 1.
        vdp.bm[2].scroll_y = 256; // rows 0-255 hold index 1, rows 256-511 index 2
        for (int i = 0; i < 0x20000; i++)
            vdp.bitmap_vram[i] = i < 0x10000 ? 1 : 2;
        // With 240 lines, line n lands on row n, so render_line(5) fills row 5.
        vdp.mode.lines240 = true;
    }
};

TEST_F(OutputTest, DispmodesMixOrSelectTheScreens) {
    struct Case {
        const char* what;
        int dispmode;
        bool subtract, a_on, b_on, backdrop_only;
        uint16_t index1, index2, backdrop_a, backdrop_b;
        uint16_t expected[4]; // A only, both, B only, neither
    };
    // Add example: 0x0210 has 16 in both its red and green fields; 16 + 16 clamps to 31 in each,
    // giving 0x03FF. Halved, A alone mixes with backdrop 0: 16 / 2 = 8 gives 0x0108. Mode 5 keeps
    // bit 15 of 0x8123, while mode 0 drops it.
    const Case cases[] = {
        {"B over A", 4, false, true, true, false, 0x0011, 0x0022, 0x7C00, 0x03E0, {0x0011, 0x0022, 0x0022, 0x7C00}},
        {"A over B", 5, false, true, true, false, 0x0011, 0x0022, 0x7C00, 0x03E0, {0x0011, 0x0011, 0x0022, 0x03E0}},
        {"add clamps", 0, false, true, true, false, 0x0210, 0x0210, 0, 0, {0x0210, 0x03FF, 0x0210, 0}},
        {"add halved", 1, false, true, true, false, 0x0210, 0x0210, 0, 0, {0x0108, 0x0210, 0x0108, 0}},
        {"add carries no field into the next", 0, false, true, true, false, 0x7FFF, 0x7FFF, 0x0421, 0x0421,
         {0x7FFF, 0x7FFF, 0x7FFF, 0x0842}},
        {"subtract", 0, true, true, true, false, 0x0005, 0x0007, 0x7FFF, 0x0421, {0x0004, 0x0000, 0x7FF8, 0x7BDE}},
        {"subtract halved", 1, true, true, true, false, 0x7FFF, 0x0C63, 0, 0, {0x3DEF, 0x39CE, 0x0000, 0}},
        {"add drops bit 15", 0, false, true, true, false, 0x8400, 0x8400, 0x8000, 0x8000, {0x0400, 0x0800, 0x0400, 0}},
        {"A only, mixed", 0, false, true, false, false, 0x8123, 0x0022, 0x8001, 0x03E0, {0x0123, 0x0123, 0x0001, 0x0001}},
        {"A only, selected", 5, false, true, false, false, 0x8123, 0x0022, 0x8001, 0x03E0, {0x8123, 0x8123, 0, 0}},
        {"B backdrop only", 4, false, true, true, true, 0x0011, 0x0022, 0x7C00, 0x83E0, {0x0011, 0x83E0, 0x83E0, 0x7C00}},
        {"B backdrop only mixed", 0, false, true, true, true, 0x0011, 0x0022, 0x0400, 0x0001,
         {0x0012, 0x0012, 0x0401, 0x0401}},
    };
    for (const Case& c : cases) {
        SetUp();
        vdp.dispmode = static_cast<uint8_t>(c.dispmode);
        // Subtract takes B from A per field, stopping at 0: 0x0005 minus backdrop 0x0421 leaves
        // red 4, so 0x0004; backdrop 0x7FFF minus 7 gives red 24, so 0x7FF8.
        vdp.subtract = c.subtract;
        vdp.a_enable = c.a_on;
        vdp.b_enable = c.b_on;
        // With backdrop_only, B contributes just its backdrop even where BM2 drew: 0x0011 + 0x0001
        // gives 0x0012 in both the A-only and the shared ranges.
        vdp.b_backdrop_only = c.backdrop_only;
        set_colour(1, c.index1);
        set_colour(2, c.index2);
        vdp.backdrop[Video::SCREEN_A] = c.backdrop_a;
        vdp.backdrop[Video::SCREEN_B] = c.backdrop_b;
        render_line(5);
        for (int region = 0; region < 4; region++)
            for (int x = region * 64; x < region * 64 + 64; x++)
                ASSERT_EQ(pixel(5, x), c.expected[region]) << c.what << ", column " << x;
    }
}

TEST_F(OutputTest, BothScreensDisabledGiveBlackInEveryMode) {
    for (int mode : {0, 1, 4, 5}) {
        SetUp();
        // Filling the frame with 0x5555 first shows that the row is overwritten with black, not
        // left as it was.
        vdp.frame.assign(Video::FRAME_PIXELS, 0x5555);
        vdp.dispmode = static_cast<uint8_t>(mode);
        set_colour(1, 0x7FFF);
        set_colour(2, 0x7FFF);
        vdp.backdrop = {0x7FFF, 0x7FFF};
        render_line(0);
        for (int x = 0; x < 256; x++)
            ASSERT_EQ(pixel(0, x), 0) << "mode " << mode << " column " << x;
    }
}

TEST_F(OutputTest, A224LinePictureSitsInRows8To231) {
    struct Case {
        bool lines240;
        int line, row;
    };
    for (const Case& c : {Case{false, 0, 8}, Case{false, 223, 231}, Case{true, 0, 0}, Case{true, 239, 239}}) {
        SetUp();
        vdp.mode.lines240 = c.lines240;
        vdp.dispmode = 4;
        vdp.a_enable = true;
        // With the bitmaps off and B disabled, only A's backdrop reaches the row; the frame starts
        // at 0, so any other row that changed would fail.
        vdp.bm_enable = {};
        vdp.backdrop[Video::SCREEN_A] = 0x7C00;
        render_line(c.line);
        for (int row = 0; row < Video::FRAME_HEIGHT; row++)
            ASSERT_EQ(pixel(row, 17), row == c.row ? 0x7C00 : 0) << "line " << c.line << " row " << row;
    }
}

TEST_F(OutputTest, DispmodeWithoutOutputKeepsTheRowAndIsNoticedOncePerValue) {
    vdp.frame.assign(Video::FRAME_PIXELS, 0x1234);
    vdp.a_enable = vdp.b_enable = true;
    std::string out = printed([] {
        // Each mode value is used as the line number too, so row 2 is the one checked; eight
        // renders must print just four notices, one per value.
        for (int mode : {2, 3, 6, 7, 2, 3, 6, 7}) {
            vdp.dispmode = static_cast<uint8_t>(mode);
            render_line(mode);
        }
    });
    EXPECT_EQ(count_lines(out), 4) << out;
    EXPECT_NE(out.find("DISPMODE 6"), std::string::npos) << out;
    for (int x = 0; x < 256; x++)
        ASSERT_EQ(pixel(2, x), 0x1234);
    // The layers were drawn all the same: the line can still be captured.
    EXPECT_EQ(a(0), 1);
    // The B-routed layer BM2 starts at column 64 with index 2.
    EXPECT_EQ(b(64), 2);
}

TEST_F(OutputTest, CaptureCopiesScreenAIndicesOfTheChosenLineOnce) {
    vdp.capture.fill(0xEE);
    vdp.capture_line = 100;
    vdp.capture_mode = 3;
    vdp.capture_armed = true;
    render_line(99);
    EXPECT_TRUE(vdp.capture_armed);
    EXPECT_EQ(vdp.capture[0], 0xEE);

    render_line(100);
    EXPECT_FALSE(vdp.capture_armed);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(vdp.capture[i], i < 128 ? 1 : 0) << i; // screen A: BM0 over columns 0-127
    for (int i = 256; i < 512; i++)
        ASSERT_EQ(vdp.capture[i], 0xEE) << i;

    // Not armed again: the next frame's line 100 leaves the capture alone.
    vdp.bitmap_vram[100 * 256] = 9;
    // The render after capture disarms copies nothing, so the changed byte 9 does not show.
    render_line(100);
    EXPECT_EQ(vdp.capture[0], 1);
}

TEST_F(OutputTest, CaptureInAnotherModeCopiesNothingAndDisarms) {
    for (int mode : {0, 1, 2}) {
        SetUp();
        vdp.capture_line = 7;
        vdp.capture_mode = static_cast<uint8_t>(mode);
        vdp.capture_armed = true;
        const std::string out = printed([] {
            render_line(7);
        });
        // Modes 0 to 2 each print one notice and disarm; the capture keeps the zeros the blank
        // chip set.
        EXPECT_EQ(count_lines(out), 1) << out;
        EXPECT_FALSE(vdp.capture_armed);
        for (int i = 0; i < 512; i++)
            ASSERT_EQ(vdp.capture[i], 0) << "mode " << mode;
    }
}

} // namespace
} // namespace render_test
