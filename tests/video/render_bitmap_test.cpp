#include <gtest/gtest.h>

#include <vector>

#include "video/render_fixture.h"

namespace render_test {
namespace {

using Video::draw_bitmap;

struct BitmapTest : RenderTest {
    // Layer n enabled in format `format`, routed to screen A, window = the whole line.
    static void enable(int n, uint16_t format = 0) {
        vdp.bm_ctrl = format;
        vdp.bm_enable[n] = true;
        vdp.bm_route[n >> 1] = Video::ROUTE_A;
        vdp.bm[n].clip_width = 255;
        vdp.bm[n].height = 255;
    }
    // 8-bit frame store pixel (formats 0 and 1).
    static uint8_t& store8(int row, int col) { return vdp.bitmap_vram[(row * 256 + col) & 0x1FFFF]; }
    // A recognisable non-zero byte for each column of an 8-bit row.
    static uint8_t marker(int col) { return static_cast<uint8_t>(col % 255 + 1); }
    static void fill_row(int row) {
        for (int c = 0; c < 256; c++)
            store8(row, c) = marker(c);
    }
    static void clear_line() {
        for (auto& l : vdp.line_index)
            l.fill(0);
    }
};

TEST_F(BitmapTest, LayerCoversScreenYThroughScreenYPlusHeightWithoutWrapping) {
    struct Case {
        int screen_y, height;
        std::vector<int> drawn, not_drawn;
    };
    const Case cases[] = {
        {10, 0, {10}, {9, 11}},
        {200, 100, {200, 239}, {199}},
        {0, 255, {0, 239}, {}},
        {300, 255, {}, {0, 43, 44, 239}}, // would wrap past line 511 onto the top: it does not
    };
    for (const Case& c : cases) {
        SetUp();
        enable(0, 1);
        vdp.bm[0].screen_y = static_cast<uint16_t>(c.screen_y);
        vdp.bm[0].height = static_cast<uint8_t>(c.height);
        for (int row = 0; row < 512; row++)
            store8(row, 0) = 0x77;
        for (int y : c.drawn) {
            clear_line();
            draw_bitmap(0, y);
            EXPECT_EQ(a(0), 0x77) << "screen_y " << c.screen_y << " line " << y;
        }
        for (int y : c.not_drawn) {
            clear_line();
            draw_bitmap(0, y);
            EXPECT_EQ(a(0), 0) << "screen_y " << c.screen_y << " line " << y;
        }
    }
}

TEST_F(BitmapTest, WindowAndClipSelectColumnsAndScrollPicksStoreColumns) {
    struct Case {
        int screen_x, clip_width, clip_left, scroll_x;
        int lo, hi;      // drawn columns [lo, hi); all others stay empty
        int first_store; // frame store column shown at column lo
    };
    const Case cases[] = {
        {16, 31, 0, 0, 16, 48, 0},       // 32 columns from screen_x
        {16, 31, 20, 0, 20, 48, 4},      // clip_left hides 16-19
        {16, 31, 0, 100, 16, 48, 100},   // screen_x shows scroll_x
        {500, 20, 0, 0, 0, 9, 12},       // window wraps past 511: end = 9
        {500, 20, 4, 0, 4, 9, 16},       // wrapped window and clip_left
        {0, 255, 0, 250, 0, 256, 250},   // full line, store columns wrap at 256
        {200, 255, 0, 0, 200, 256, 0},   // window runs past the visible columns
        {300, 255, 0, 0, 0, 44, 212},    // wraps: columns 0-43 show (0 - 300) & 255 onwards
        {255, 0, 0, 7, 255, 256, 7},     // one column at the right edge
        {0, 255, 255, 0, 255, 256, 255}, // clip_left leaves the last column
    };
    for (const Case& c : cases) {
        SetUp();
        enable(1, 0);
        auto& l = vdp.bm[1];
        l.screen_x = static_cast<uint16_t>(c.screen_x);
        l.clip_width = static_cast<uint8_t>(c.clip_width);
        l.clip_left = static_cast<uint8_t>(c.clip_left);
        l.scroll_x = static_cast<uint16_t>(c.scroll_x);
        fill_row(0);
        draw_bitmap(1, 0);
        for (int x = 0; x < 256; x++) {
            const int expected = (x >= c.lo && x < c.hi) ? marker((c.first_store + x - c.lo) & 255) : 0;
            ASSERT_EQ(a(x), expected) << "screen_x " << c.screen_x << " clip_width " << c.clip_width << " x " << x;
        }
    }
}

TEST_F(BitmapTest, RowSelectionWrapsWithinThePageInFormatZeroOnly) {
    struct Case {
        uint16_t format;
        int scroll_y, screen_y, y, expected_row;
    };
    const Case cases[] = {
        {0, 0x1F0, 0, 0, 496}, {0, 0x1F0, 0, 16, 256}, // stays in the upper page
        {0, 0x0F0, 0, 16, 0},  {0, 0x000, 5, 7, 2},
        {1, 0x1F0, 0, 0, 496}, {1, 0x1F0, 0, 16, 0},   // one 512-row store
        {1, 0x0F0, 0, 16, 256}, {4, 0x1F0, 0, 16, 0}, {4, 0x0F0, 0, 16, 256},
    };
    for (const Case& c : cases) {
        SetUp();
        enable(2, c.format);
        vdp.bm[2].scroll_y = static_cast<uint16_t>(c.scroll_y);
        vdp.bm[2].screen_y = static_cast<uint16_t>(c.screen_y);
        // Column 0 of every row: 0x90 in the row the line should show, 0x10 elsewhere (in format 4
        // column 0 is the byte's high nibble).
        for (int row = 0; row < 512; row++)
            vdp.bitmap_vram[row * 256] = row == c.expected_row ? 0x90 : 0x10;
        draw_bitmap(2, c.y);
        EXPECT_EQ(a(0), c.format == 4 ? 0x9 : 0x90)
            << "format " << c.format << " scroll_y " << c.scroll_y << " line " << c.y;
    }
}

TEST_F(BitmapTest, FourBitPixelsUseHighNibbleFirstAndTheLayersBank) {
    enable(2, 4);
    vdp.bm_palsel = 0x0050;
    vdp.bitmap_vram[0] = 0x3C;
    draw_bitmap(2, 0);
    EXPECT_EQ(a(0), 0x53);
    EXPECT_EQ(a(1), 0x5C);

    // Each layer takes its own nibble of BM_PALSEL: BM0 bits 12-15 ... BM3 bits 0-3.
    for (int n = 0; n < 4; n++) {
        SetUp();
        vdp.bm_palsel = 0x1234;
        enable(n, 4);
        vdp.bitmap_vram[0] = 0x3C;
        draw_bitmap(n, 0);
        EXPECT_EQ(a(0), ((n + 1) << 4) | 0x3) << "layer " << n;
        EXPECT_EQ(a(1), ((n + 1) << 4) | 0xC) << "layer " << n;
    }
}

TEST_F(BitmapTest, FourBitRowsAre512PixelsWide) {
    enable(0, 4);
    vdp.bm[0].scroll_x = 300; // column 0 shows store column 300, in the second half of the row
    vdp.bm[0].scroll_y = 511;
    vdp.bitmap_vram[511 * 256 + 150] = 0x4E;  // columns 300 and 301 of row 511
    vdp.bitmap_vram[511 * 256 + 255] = 0x70;  // column 510; the last column 511 is 0
    vdp.bitmap_vram[511 * 256 + 0] = 0x0D;    // columns 0 and 1: reached at screen columns 212-213
    draw_bitmap(0, 0);
    EXPECT_EQ(a(0), 0x4);
    EXPECT_EQ(a(1), 0xE);
    EXPECT_EQ(a(210), 0x7);
    EXPECT_EQ(a(211), 0);
    EXPECT_EQ(a(212), 0);
    EXPECT_EQ(a(213), 0xD);
}

TEST_F(BitmapTest, ColourHoldReplacesFFWithTheLastByteBelowTheThreshold) {
    enable(0, 0);
    vdp.bm[0].buffer_ctrl = 0x0110;
    const uint8_t row[] = {0xFF, 0x05, 0xFF, 0xFF, 0x20, 0xFF, 0x00, 0xFF};
    for (int c = 0; c < 8; c++)
        store8(0, c) = row[c];
    store8(0, 255) = 0xFF;
    draw_bitmap(0, 0);
    // Hold starts at 0, so the leading 0xFF is transparent; 0x20 is drawn but does not become
    // the held colour; 0x00 is transparent yet is below the threshold and becomes the held colour.
    const uint8_t expected[] = {0x00, 0x05, 0x05, 0x05, 0x20, 0x05, 0x00, 0x00};
    for (int c = 0; c < 8; c++)
        EXPECT_EQ(a(c), expected[c]) << "column " << c;
    EXPECT_EQ(a(255), 0xFF); // the last column draws 0xFF as index 255 whatever is held
    EXPECT_EQ(vdp.bm[0].hold, 0x00);

    // The held colour carries over to the next line and frame.
    vdp.bm[0].hold = 0x07;
    clear_line();
    draw_bitmap(0, 1); // row 1 is all zeros
    EXPECT_EQ(vdp.bm[0].hold, 0x00);
    store8(2, 0) = 0xFF;
    vdp.bm[0].hold = 0x07;
    draw_bitmap(0, 2);
    EXPECT_EQ(a(0), 0x07);
}

TEST_F(BitmapTest, FourBitColourHoldKeepsTheLastLowPixelOfThe512ColumnScan) {
    struct Case {
        int scroll_x;
        uint16_t buffer_ctrl;
        uint8_t hold_after;
    };
    // Row 0: every pixel 0xF except column 100 = 2 and column 300 = 3. The scan starts at store
    // column scroll_x and covers all 512 columns, though only 256 are on screen.
    const Case cases[] = {
        {0, 0x0105, 3},   // column 300 is scanned after column 100
        {256, 0x0105, 2}, // now column 100 comes later, at screen column 356
        {0, 0x0103, 2},   // 3 is not below the threshold
        {0, 0x0100, 0x44}, // threshold 0: nothing is below it
        {0, 0x0005, 0x44}, // hold off
    };
    for (const Case& c : cases) {
        SetUp();
        enable(0, 4);
        vdp.bm[0].scroll_x = static_cast<uint16_t>(c.scroll_x);
        vdp.bm[0].buffer_ctrl = c.buffer_ctrl;
        vdp.bm[0].hold = 0x44;
        for (int i = 0; i < 256; i++)
            vdp.bitmap_vram[i] = 0xFF;
        vdp.bitmap_vram[50] = 0x2F;  // column 100
        vdp.bitmap_vram[150] = 0x3F; // column 300
        draw_bitmap(0, 0);
        EXPECT_EQ(vdp.bm[0].hold, c.hold_after) << "scroll_x " << c.scroll_x << " buffer_ctrl " << c.buffer_ctrl;
        // 4-bit pixels are drawn as they are: 0xF is not the hold byte.
        EXPECT_EQ(a(c.scroll_x == 0 ? 100 : 44), c.scroll_x == 0 ? 0x02 : 0x03);
        EXPECT_EQ(a(1), 0x0F);
    }
}

TEST_F(BitmapTest, ColourHoldIsUpdatedByColumnsOutsideTheWindow) {
    struct Case {
        uint8_t route;
        int clip_left;
    };
    // Columns 0-3 are clipped (or nothing is routed) but still scanned for the held colour.
    for (const Case& c : {Case{Video::ROUTE_A, 4}, Case{0, 0}}) {
        SetUp();
        enable(3, 1);
        vdp.bm_route[1] = c.route;
        vdp.bm[3].buffer_ctrl = 0x0110;
        vdp.bm[3].clip_left = static_cast<uint8_t>(c.clip_left);
        vdp.bm[3].screen_x = static_cast<uint16_t>(c.clip_left);
        vdp.bm[3].scroll_x = static_cast<uint16_t>(c.clip_left); // screen column 0 shows store column 0
        const uint8_t row[] = {0x05, 0xFF, 0x09, 0x30, 0xFF};
        for (int col = 0; col < 256; col++) // bytes above the threshold leave the held colour alone
            store8(0, col) = col < 5 ? row[col] : 0x30;
        draw_bitmap(3, 0);
        if (c.route) {
            EXPECT_EQ(a(3), 0);
            EXPECT_EQ(a(4), 0x09);
        } else {
            for (int x = 0; x < 256; x++)
                ASSERT_EQ(a(x) | b(x), 0);
        }
        EXPECT_EQ(vdp.bm[3].hold, 0x09);
    }
}

TEST_F(BitmapTest, RouteSelectsScreens) {
    struct Case {
        uint8_t route;
        uint8_t in_a, in_b;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 0x42}, Case{2, 0x42, 0}, Case{3, 0x42, 0x42}}) {
        for (int n : {1, 2}) { // one layer of each pair: pair 0 uses bm_route[0], pair 1 bm_route[1]
            SetUp();
            enable(n, 1);
            vdp.bm_route[n >> 1] = c.route;
            vdp.bm_route[(n >> 1) ^ 1] = 3; // the other pair's routing plays no part
            store8(0, 9) = 0x42;
            draw_bitmap(n, 0);
            EXPECT_EQ(a(9), c.in_a) << "route " << int(c.route) << " layer " << n;
            EXPECT_EQ(b(9), c.in_b) << "route " << int(c.route) << " layer " << n;
        }
    }
}

TEST_F(BitmapTest, BmCtrlWithoutFormatSkipsTheLayerAndIsNoticedOnce) {
    enable(0, 2);
    fill_row(0);
    vdp.bm[0].buffer_ctrl = 0x0110;
    vdp.bm[0].hold = 0x33;
    const std::string out = printed([] {
        for (int y = 0; y < 4; y++)
            Video::render_line(y);
    });
    EXPECT_EQ(count_lines(out), 1) << out;
    EXPECT_NE(out.find("BM_CTRL 0002"), std::string::npos) << out;
    for (int x = 0; x < 256; x++)
        ASSERT_EQ(a(x), 0);
    EXPECT_EQ(vdp.bm[0].hold, 0x33);

    // A layer that does not cover the line, or a disabled one, never meets the check.
    SetUp();
    enable(0, 7);
    vdp.bm[0].screen_y = 100;
    EXPECT_EQ(printed([] { Video::render_line(5); }), "");
    vdp.bm_enable[0] = false;
    EXPECT_EQ(printed([] { Video::render_line(100); }), "");
}

} // namespace
} // namespace render_test
