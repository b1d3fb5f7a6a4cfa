#include <gtest/gtest.h>

#include "base/memory.h"
#include "devices/video/video.h"
#include "video/video_fixture.h"

namespace {

using RenderRegsTest = VideoFixture;

// A line programmed the way a game does it, through the register windows and the bus, so that
// the register decoding and the renderer agree on every field they share.
TEST_F(RenderRegsTest, SceneProgrammedThroughTheRegistersRendersAsTheFieldsSay) {
    Bus::write16(0x04058000, 0x0002); // MODE: 240 lines
    Bus::write16(0x04051000 + 2 * 0x21, 0x001F);
    Bus::write16(0x04051000 + 2 * 0x22, 0x03E0);
    Bus::write16(0x04051000 + 2 * 0x05, 0x7C00);

    // BG0: 32 x 32 map, separate maps, 8-bit pixels, 16-pixel tiles (BG_CTRL bits 6-7; BG1's
    // size, bits 4-5, stays 8). Cell data from 4096; tile 1 is cells 1, 2, 9 and 10.
    Bus::write16(0x0405A000, 0x004E);
    Bus::write16(0x04040000, 0x0001);
    Bus::write8(0x04040000 + 4096 + 1 * 64, 0x21); // cell 1, pixel (0, 0): screen column 0
    Bus::write8(0x04040000 + 4096 + 2 * 64, 0x21); // cell 2, pixel (0, 0): screen column 8

    // BM0: 256 x 512 frame store, full-width window, routed to screen B only.
    Bus::write16(0x04059030, 0x0001);
    Bus::write16(0x04059020, 0x00FF);
    Bus::write16(0x04059028, 0x00FF);
    Bus::write8(0x04000000 + 20, 0x05);

    // Objects: all in group 1 (split 128), group 1's bank 1 (OBJ_CTRL bits 8-10), 8 bits per pixel.
    // Object 0: 8 x 8 at column 40, line 0, tile 2: cell 258.
    Bus::write16(0x0405A010, 0x4180);
    Bus::write32(0x04050000, 0x02000028);
    Bus::write8(0x04040000 + 4096 + 258 * 64, 0x22);

    // LAYER_CTRL: BG0, BM0 and object group 1 on; BM0/1 to screen B (bits 8-9 = 1), object
    // group 1 to screen A (bits 14-15 = 2).
    Bus::write16(0x0405B002, 0x8185);
    Bus::write16(0x0405B004, 0x0060); // COLORPRIO: order 0, both screens enabled
    Bus::write16(0x0405B000, 0x0004); // DISPMODE: B over A
    Bus::write16(0x0405B008, 0x0001); // BACKDROP_A
    Bus::write16(0x0405B006, 0x0002); // BACKDROP_B
    Bus::write16(0x0405B00A, 0x0300); // CAPTURE_CTRL: line 0, screen A
    Bus::write16(0x04058006, 0x0001); // arm the capture

    Video::render_line(0);
    const uint16_t* row = Video::get_frame();
    EXPECT_EQ(row[0], 0x001F);   // BG0 into screen A
    EXPECT_EQ(row[8], 0x001F);   // the tile's second cell: 16-pixel tiles
    EXPECT_EQ(row[1], 0x0001);   // nothing drawn: A's backdrop
    EXPECT_EQ(row[20], 0x7C00);  // BM0 in screen B wins in DISPMODE 4
    EXPECT_EQ(row[40], 0x03E0);  // the object, screen A
    EXPECT_EQ(row[100], 0x0001);
    EXPECT_EQ(Bus::read16(0x04052000), 0x2100); // captured indices of columns 0 and 1
    EXPECT_EQ(Bus::read16(0x04052000 + 40), 0x2200);
    EXPECT_EQ(Bus::read16(0x04052000 + 20), 0x0000); // screen B's pixels are not captured
}

} // namespace
