// The debugger's pictures against what the renderer draws: the video scene cartridge sets up
// every kind of layer, and each view must reproduce the scene's pixels for the same memory.
#include <gtest/gtest.h>

#include <memory>

#include "cart_harness.h"
#include "devices/video/render.h"
#include "devices/video/video.h"
#include "frontend/debug_views.h"
#include "machine/machine.h"
#include "machine/system.h"

namespace {

using Machine::Layer;

constexpr int SCREEN_LINES = 224; // the scene keeps the 224-line picture
constexpr int TOP_BORDER_ROWS = 8;

// Every test shares one harness and one machine, built once for the suite, so whatever a test
// changes in the video chip or in the layer switches carries into later tests unless it is put
// back.
class DebugViewsScene : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cart = std::make_unique<CartTest::Harness>("video_scene");
        // The scene signals its end through the harness; a run that exceeds the 3'000'000 budget
        // fails the whole suite, and the log shows how far it got.
        ASSERT_TRUE(cart->run_until_done(3'000'000)) << cart->log();
        cart->run_frames(2); // the second frame is drawn wholly from the finished setup
    }
    static void TearDownTestSuite() { cart.reset(); }
    // Layer switches are global, and render_only and the layer tests leave some layers hidden, so
    // every layer is shown again after each test.
    void TearDown() override {
        for (int l = 0; l < Machine::LAYER_COUNT; l++)
            Machine::set_layer_shown(static_cast<Layer>(l), true);
    }

    // Draws line y with only `layer` shown; returns the indices that reached screens A and B.
    static void render_only(Layer layer, int y, uint8_t* a, uint8_t* b) {
        // Exactly one layer stays shown, so the line indices that follow hold only that layer's
        // pixels.
        for (int l = 0; l < Machine::LAYER_COUNT; l++)
            Machine::set_layer_shown(static_cast<Layer>(l), l == layer);
        // render_line fills vdp.line_index for this line; each screen's first 256 entries are
        // copied out before the next render overwrites them.
        Video::render_line(y);
        std::copy_n(Video::vdp.line_index[Video::SCREEN_A].data(), 256, a);
        std::copy_n(Video::vdp.line_index[Video::SCREEN_B].data(), 256, b);
    }

    // Created in SetUpTestSuite and released in TearDownTestSuite, so every test sees the same
    // machine state.
    static std::unique_ptr<CartTest::Harness> cart;
};
std::unique_ptr<CartTest::Harness> DebugViewsScene::cart;

TEST_F(DebugViewsScene, BackgroundMapsShowWhatTheRendererDrawsThroughTheVisibleWindow) {
    const Machine::VideoRegs regs = Machine::video_regs();
    const Machine::VideoMemories mem = Machine::video_memories();
    for (int n = 0; n < 2; n++) {
        DebugViews::IndexPicture map;
        // The map picture is the whole 32-tile-wide map, and the renderer's output is looked up
        // through the scroll window. With window.x at 250 and x at 10, the column is 260 % 256 =
        // 4.
        DebugViews::background_map(mem, regs, n, map);
        ASSERT_EQ(map.width, 32 * 8);
        const DebugViews::Rect window = DebugViews::visible_window(regs, n);
        int drawn = 0, wrong = 0;
        for (int y = 0; y < SCREEN_LINES; y++) {
            uint8_t a[256], b[256];
            render_only(n == 0 ? Machine::LAYER_BG0 : Machine::LAYER_BG1, y, a, b);
            for (int x = 0; x < 256; x++) {
                const uint8_t shown = a[x] | b[x]; // a map entry sends its pixel to one screen
                drawn += shown != 0;
                wrong += shown != map.at((window.x + x) % map.width, (window.y + y) % map.height);
            }
        }
        // A lower bound on drawn pixels keeps the test from passing when both the view and the
        // renderer show nothing.
        EXPECT_GT(drawn, 10000) << "background " << n;
        EXPECT_EQ(wrong, 0) << "background " << n;
    }
}

TEST_F(DebugViewsScene, TileSheetCellsAreTheTilesTheScenesBackgroundsShow) {
    const Machine::VideoRegs regs = Machine::video_regs();
    const Machine::VideoMemories mem = Machine::video_memories();
    DebugViews::IndexPicture sheets[16];
    for (int bank = 0; bank < 16; bank++)
        DebugViews::tile_sheet(mem.tile_vram, false, bank, sheets[bank]);
    // Each sheet has 32 cells of 8 pixels per row. A height of 2048 / 32 * 8 = 512 rows means the
    // sheet covers 2048 cells.
    ASSERT_EQ(sheets[0].height, 2048 / 32 * 8);
    int compared = 0, wrong = 0;
    for (int n = 0; n < 2; n++) {
        const Machine::BackgroundRegs& bg = regs.bg[n];
        for (int y = 0; y < SCREEN_LINES; y++) {
            uint8_t a[256], b[256];
            render_only(n == 0 ? Machine::LAYER_BG0 : Machine::LAYER_BG1, y, a, b);
            // The map wraps at its size in pixels, just as it does in the renderer, so any scroll
            // value lands inside the map.
            const int my = (bg.scroll_y + y) % (bg.map_height * 8);
            for (int x = 0; x < 256; x++) {
                const int mx = (bg.scroll_x + x) % (bg.map_width * 8);
                // Map entries take two bytes each, row by row. With map_width 32, mx 40 and my 17,
                // the entry lies (2 * 32 + 5) * 2 = 138 bytes past map_offset.
                const uint32_t at = bg.map_offset + 2 * ((my / 8) * bg.map_width + mx / 8);
                const uint16_t e = static_cast<uint16_t>(mem.tile_vram[at] << 8 | mem.tile_vram[at + 1]);
                if (e & 0xC000)
                    continue; // flipped tiles are drawn mirrored from the sheet's cells
                // The tile number in the entry's low 11 bits counts from the cell that
                // nibble_offset points at.
                const int cell = static_cast<int>(regs.nibble_offset / DebugViews::CELL_BYTES_4BPP) + (e & 0x7FF);
                // Entry bits 12-13 pick a 4-bit field of palette_select, and that field names the
                // sheet bank. For example, bits equal to 2 read (palette_select >> 8) & 0xF.
                const int bank = (bg.palette_select >> (4 * ((e >> 12) & 3))) & 0xF;
                // Cell 33 sits at sheet column 1 and row 1, so its pixel is at (8 + mx % 8, 8 + my
                // % 8).
                const uint8_t sheet = sheets[bank].at(cell % 32 * 8 + mx % 8, cell / 32 * 8 + my % 8);
                compared++;
                wrong += sheet != (a[x] | b[x]);
            }
        }
    }
    EXPECT_GT(compared, 10000);
    EXPECT_EQ(wrong, 0);
}

TEST_F(DebugViewsScene, ObjectListMatchesTheTableTheCartridgeWrote) {
    struct Expected {
        int x, y, w, h, tile;
        bool hflip, vflip;
        int palette, group;
    };
    // The cartridge's six entries, decoded by hand from their words; object 6 onwards keep the
    // reset entry (vertical position 256).
    const Expected expected[] = {
        {200, 30, 32, 32, 8, true, false, 0, 1},  {508, 100, 16, 16, 2, false, false, 1, 1},
        {60, 180, 16, 32, 16, false, true, 0, 1}, {100, 60, 8, 8, 1, false, false, 0, 0},
        {104, 64, 16, 16, 4, false, false, 2, 0}, {20, 504, 16, 16, 5, false, false, 0, 0},
        {0, 256, 8, 8, 0, false, false, 0, 0},
    };
    const std::vector<Machine::ObjectInfo> objects = Machine::objects();
    // The list holds every entry of the table, not just the ones the cartridge wrote.
    ASSERT_EQ(objects.size(), 128u);
    for (int k = 0; k < 7; k++) {
        const Machine::ObjectInfo& o = objects[static_cast<size_t>(k)];
        const Expected& e = expected[k];
        EXPECT_EQ(o.index, k);
        EXPECT_EQ(o.x, e.x) << k;
        EXPECT_EQ(o.y, e.y) << k;
        EXPECT_EQ(o.width, e.w) << k;
        EXPECT_EQ(o.height, e.h) << k;
        EXPECT_EQ(o.tile, e.tile) << k;
        EXPECT_EQ(o.hflip, e.hflip) << k;
        EXPECT_EQ(o.vflip, e.vflip) << k;
        EXPECT_EQ(o.palette, e.palette) << k;
        EXPECT_EQ(o.group, e.group) << k;
    }
    EXPECT_EQ(objects[127].group, 0); // objects 3-130 form group 0
}

TEST_F(DebugViewsScene, EachObjectIsDrawnAsTheRendererDrawsIt) {
    const Machine::VideoRegs regs = Machine::video_regs();
    const Machine::VideoMemories mem = Machine::video_memories();
    const std::vector<Machine::ObjectInfo> objects = Machine::objects();
    // Objects 0-3 are the topmost of their groups where they are (lower numbers draw on top);
    // object 4 shows through object 3's transparent pixels, nothing through the others'.
    for (int k = 0; k < 4; k++) {
        const Machine::ObjectInfo& o = objects[static_cast<size_t>(k)];
        DebugViews::IndexPicture pic;
        DebugViews::object_picture(mem, regs, o, pic);
        ASSERT_EQ(pic.width, o.width);
        int drawn = 0, wrong = 0;
        for (int row = 0; row < o.height; row++) {
            const int y = (o.y + row) % 512;
            if (y >= SCREEN_LINES)
                continue;
            uint8_t a[256], b[256];
            render_only(o.group == 0 ? Machine::LAYER_OBJ0 : Machine::LAYER_OBJ1, y, a, b);
            for (int col = 0; col < o.width; col++) {
                const int x = (o.x + col) % 512;
                if (x >= 256)
                    continue;
                if (k == 3 && pic.at(col, row) == 0)
                    continue;
                drawn += pic.at(col, row) != 0;
                // Only screen A is compared, so a mismatch means either the view or the renderer
                // put the object's pixel in the wrong place.
                wrong += pic.at(col, row) != a[x];
            }
        }
        EXPECT_GT(drawn, 0) << "object " << k;
        EXPECT_EQ(wrong, 0) << "object " << k;
    }
}

TEST_F(DebugViewsScene, PaletteSwatchesShowTheColoursTheFrameShows) {
    DebugViews::Picture swatches;
    // Each swatch is 4 pixels square, with 16 swatches to a row. Sampling at +1 avoids the swatch
    // edge: index 0x23 is read at (13, 9).
    DebugViews::palette_swatches(Machine::video_memories().palette, 4, swatches);
    ASSERT_EQ(swatches.width, 64);
    // With screen A over B the frame shows palette entries whole; every index drawn on A must
    // have the colour of its swatch.
    const uint8_t mode = Video::vdp.dispmode;
    Video::vdp.dispmode = 5;
    int compared = 0, wrong = 0;
    for (int y = 0; y < SCREEN_LINES; y++) {
        Video::render_line(y);
        for (int x = 0; x < 256; x++) {
            const uint8_t index = Video::vdp.line_index[Video::SCREEN_A][x];
            if (!index)
                continue;
            // The frame buffer has 240 rows, and screen line y sits TOP_BORDER_ROWS below its top.
            const uint16_t shown = Video::vdp.frame[static_cast<size_t>(y + TOP_BORDER_ROWS) * 256 + x];
            compared++;
            wrong += DebugViews::to_argb(shown) != swatches.at(index % 16 * 4 + 1, index / 16 * 4 + 1);
        }
    }
    // The saved mode is put back because the tests that follow share the same chip state.
    Video::vdp.dispmode = mode;
    EXPECT_GT(compared, 10000);
    EXPECT_EQ(wrong, 0);
}

TEST_F(DebugViewsScene, LayerSwitchRemovesExactlyThatLayersPixels) {
    // Each switch against the chip's own enable bit for the layer: the frames must be identical,
    // and differ from the full scene for every layer the scene shows.
    const std::vector<uint8_t> start = System::capture_state();
    // The lambda reads the frame buffer after each run, so every call returns that run's frame.
    auto frame = [] { return std::vector<uint16_t>(System::get_framebuffer(), System::get_framebuffer() + 256 * 240); };
    cart->run_frames(1);
    const std::vector<uint16_t> full = frame();
    // Work RAM after the full frame is the reference: hiding a layer must change only the picture,
    // never what the program computed.
    const std::vector<uint8_t> work_ram(Machine::memory_regions()[0].bytes.begin(),
                                        Machine::memory_regions()[0].bytes.end());
    struct Case {
        Layer layer;
        bool* enable;
        bool in_scene;
    };
    Video::State& v = Video::vdp;
    const Case cases[] = {
        {Machine::LAYER_BM0, &v.bm_enable[0], true},   {Machine::LAYER_BM1, &v.bm_enable[1], false},
        {Machine::LAYER_BM2, &v.bm_enable[2], true},   {Machine::LAYER_BM3, &v.bm_enable[3], false},
        {Machine::LAYER_BG0, &v.bg_enable[0], true},   {Machine::LAYER_BG1, &v.bg_enable[1], true},
        {Machine::LAYER_OBJ0, &v.obj_enable[0], true}, {Machine::LAYER_OBJ1, &v.obj_enable[1], true},
    };
    for (const Case& c : cases) {
        // Each run starts from the captured state, so the hidden run, the enable-bit run and the
        // full run all draw the same frame. restore_state returns false on success, as the
        // assertions require.
        ASSERT_FALSE(System::restore_state(start));
        Machine::set_layer_shown(c.layer, false);
        EXPECT_FALSE(Machine::layer_shown(c.layer));
        cart->run_frames(1);
        Machine::set_layer_shown(c.layer, true);
        const std::vector<uint16_t> hidden = frame();
        const std::vector<uint8_t> ram(Machine::memory_regions()[0].bytes.begin(),
                                       Machine::memory_regions()[0].bytes.end());
        EXPECT_EQ(ram, work_ram) << "layer " << int{c.layer} << ": hiding changed what the machine did";

        ASSERT_FALSE(System::restore_state(start));
        *c.enable = false;
        cart->run_frames(1);
        *c.enable = true;
        EXPECT_EQ(hidden, frame()) << "layer " << int{c.layer};
        // The two bitmap layers the scene leaves unused must not change the frame when hidden,
        // while every layer the scene uses must.
        EXPECT_EQ(hidden != full, c.in_scene) << "layer " << int{c.layer};
    }
    // Restoring the state again leaves the machine at the start frame for the tests that follow.
    ASSERT_FALSE(System::restore_state(start));
}

TEST_F(DebugViewsScene, LineCaptureSeesHiddenLayers) {
    Video::vdp.capture_line = 50;
    Video::vdp.capture_mode = 3;
    Video::vdp.capture_armed = true;
    Video::render_line(50);
    const auto full = Video::vdp.capture;
    Video::vdp.capture.fill(0);
    Video::vdp.capture_armed = true;
    for (int l = 0; l < Machine::LAYER_COUNT; l++)
        Machine::set_layer_shown(static_cast<Layer>(l), false);
    Video::render_line(50);
    EXPECT_EQ(Video::vdp.capture, full);
    // Screen A's indices are all zero, which shows the hidden layers really were dropped from the
    // picture, while the capture above still held them. TearDown shows the layers again.
    EXPECT_TRUE(std::all_of(Video::vdp.line_index[0].begin(), Video::vdp.line_index[0].end(),
                            [](uint8_t i) { return i == 0; }));
}

} // namespace
