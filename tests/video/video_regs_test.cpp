// The chip's register windows and memories as the processor sees them through the bus.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/memory.h"
#include "log_traces.h"
#include "devices/video/video.h"
#include "video_fixture.h"

namespace {

using Video::vdp;

using VideoRegs = VideoFixture;

// gtest's capture API redirects standard output for the duration of the action and returns
// everything it printed.
std::string captured(const std::function<void()>& action) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

// Registers drop the bits they do not keep, so each read shows the value masked to its width, for
// example 0xFFFE into MODE reading back 0x003E.
TEST_F(VideoRegs, RegistersReadBackTheBitsTheyKeep) {
    struct Case {
        uint32_t write_addr;
        uint16_t value;
        uint32_t read_addr;
        uint16_t expected;
    };
    const Case cases[] = {
        {0x04058000, 0xFFFE, 0x04058000, 0x003E}, // MODE keeps bits 0-5
        {0x04059000, 0xFFFF, 0x04059000, 0x01FF}, // BM0_SCROLLX, 9 bits
        {0x0405900E, 0xFFFF, 0x0405900E, 0x01FF}, // BM3_SCROLLY
        {0x04059013, 0xFFFF, 0x04059012, 0x01FF}, // BM1_SCREENX through its odd offset
        {0x0405901C, 0xFFFF, 0x0405901C, 0x01FF}, // BM2_SCREENY
        {0x04059024, 0x1234, 0x04059024, 0x1234}, // BM2_CLIPWIDTH keeps both bytes
        {0x0405902A, 0xFFFF, 0x0405902A, 0x00FF}, // BM1_HEIGHT, 8 bits
        {0x04059036, 0xABCD, 0x04059030, 0xABCD}, // BM_CTRL answers at all eight offsets
        {0x04059040, 0x8001, 0x04059046, 0x8001}, // BM_PALSEL likewise
        {0x04059056, 0xFFFF, 0x04059056, 0xFFFF}, // BM3_BUFFER_CTRL, 16 bits
        {0x0405A000, 0xFFFF, 0x0405A000, 0x00FF}, // BG_CTRL
        {0x0405A002, 0xFFFF, 0x0405A002, 0x0FFF}, // BG0_SCROLLX, 12 bits
        {0x0405A008, 0xF123, 0x0405A008, 0x0123}, // BG1_SCROLLY
        {0x0405A00C, 0xBEEF, 0x0405A00C, 0xBEEF}, // BG1_PALSEL
        {0x0405A010, 0xFFFF, 0x0405A010, 0x7FFF}, // OBJ_CTRL drops bit 15
        {0x0405A014, 0x1357, 0x0405A014, 0x1357}, // OBJ1_PALSEL
        {0x0405A020, 0xFF35, 0x0405A020, 0x0035}, // TILEBASE, 8 bits
        {0x0405B000, 0xFFFF, 0x0405B000, 0x0007}, // DISPMODE, 3 bits
        {0x0405B002, 0xA5C3, 0x0405B002, 0xA5C3}, // LAYER_CTRL keeps all 16
        {0x0405B004, 0xFFFF, 0x0405B004, 0x00FF}, // COLORPRIO
        {0x0405B006, 0x8421, 0x0405B006, 0x8421}, // BACKDROP_B
        {0x0405B008, 0x7FFF, 0x0405B008, 0x7FFF}, // BACKDROP_A
        {0x0405C002, 0xFFFF, 0x0405C002, 0x01FF}, // CMP_002
        {0x0405C004, 0xFFFF, 0x0405C004, 0x01FF}, // CMP_VCOUNT
        {0x0405E002, 0xFFFF, 0x0405E002, 0x01FF}, // DMA_MASK
        {0x0405E004, 0xFFFF, 0x0405E004, 0x00FF}, // DMA_VALUE
    };
    // The writes accumulate with no reset between cases, so each case must use a register no
    // earlier case depends on.
    for (const Case& c : cases) {
        Bus::write16(c.write_addr, c.value);
        EXPECT_EQ(Bus::read16(c.read_addr), c.expected) << std::hex << c.write_addr;
    }
    // An 8-bit read of TILEBASE yields its low byte 0x35, not the high byte of a big-endian pair.
    EXPECT_EQ(Bus::read8(0x0405A020), 0x35); // TILEBASE also answers an 8-bit read
    // 240 visible lines after reset; writing MODE with only bit 0 set drops the count to 224.
    EXPECT_EQ(vdp.visible_lines, 240);
    Bus::write16(0x04058000, 0x0001);
    EXPECT_EQ(vdp.visible_lines, 224);
}

// The renderers read the decoded fields, so each multi-field register must put every bit in
// the right field.
TEST_F(VideoRegs, WritesDecodeIntoTheRightFields) {
    // Each field reads back one or more decoded values packed into one int, so a single comparison
    // checks that a write set exactly the expected fields; for example 0x2800 into OBJ_CTRL gives
    // obj_bank[0] = 5 and obj_bank[1] = 0, so 1 x 8 x 0 + 5 = 5.
    struct Case {
        uint32_t addr;
        uint16_t value;
        std::function<int()> field;
        int expected;
    };
    const Case cases[] = {
        {0x04058000, 0x0001, [] { return int{vdp.mode.use_pal}; }, 1},
        {0x04058000, 0x0002, [] { return int{vdp.mode.lines240}; }, 1},
        {0x04058000, 0x0028, [] { return int{vdp.mode.stored}; }, 0xA},
        {0x04058008, 0x0001, [] { return vdp.sync_irq_enable * 2 + vdp.sync_irq_on_hsync; }, 2},
        {0x04058008, 0x0002, [] { return vdp.sync_irq_enable * 2 + vdp.sync_irq_on_hsync; }, 1},
        {0x04059024, 0x9A3C, [] { return vdp.bm[2].clip_left * 256 + vdp.bm[2].clip_width; }, 0x9A3C},
        {0x0405A000, 0x0001, [] { return int{vdp.shared_map}; }, 1},
        {0x0405A000, 0x0004, [] { return int{vdp.map_size}; }, 2},
        {0x0405A000, 0x0008, [] { return int{vdp.bg0_8bpp}; }, 1},
        {0x0405A000, 0x0010, [] { return vdp.bg_tile_size[1] * 4 + vdp.bg_tile_size[0]; }, 4},
        {0x0405A000, 0x0080, [] { return vdp.bg_tile_size[1] * 4 + vdp.bg_tile_size[0]; }, 2},
        {0x0405A004, 0x0ABC, [] { return int{vdp.bg[0].scroll_y}; }, 0xABC},
        {0x0405A006, 0x0123, [] { return int{vdp.bg[1].scroll_x}; }, 0x123},
        {0x0405A00A, 0x4321, [] { return int{vdp.bg[0].palsel}; }, 0x4321},
        {0x0405A010, 0x0080, [] { return int{vdp.obj_split}; }, 0x80},
        {0x0405A010, 0x0300, [] { return vdp.obj_bank[1] * 8 + vdp.obj_bank[0]; }, 3 * 8},
        {0x0405A010, 0x2800, [] { return vdp.obj_bank[1] * 8 + vdp.obj_bank[0]; }, 5},
        {0x0405A010, 0x4000, [] { return int{vdp.obj_8bpp}; }, 1},
        {0x0405A012, 0x0F0F, [] { return int{vdp.obj_palsel[0]}; }, 0x0F0F},
        {0x0405B002, 0x0002, [] { return vdp.bg_enable[0] * 2 + vdp.bg_enable[1]; }, 1},
        {0x0405B002, 0x0010, [] { return int{vdp.bm_enable[2]}; }, 1},
        {0x0405B002, 0x0040, [] { return vdp.obj_enable[0] * 2 + vdp.obj_enable[1]; }, 2},
        {0x0405B002, 0x0600, [] { return vdp.bm_route[1] * 4 + vdp.bm_route[0]; }, 1 * 4 + 2},
        {0x0405B002, 0x9000, [] { return vdp.obj_route[1] * 4 + vdp.obj_route[0]; }, 2 * 4 + 1},
        {0x0405B004, 0x0009, [] { return int{vdp.layer_order}; }, 9},
        {0x0405B004, 0x0050,
         [] { return vdp.b_backdrop_only * 8 + vdp.b_enable * 4 + vdp.a_enable * 2 + vdp.subtract; }, 8 + 2},
        {0x0405B004, 0x00A0,
         [] { return vdp.b_backdrop_only * 8 + vdp.b_enable * 4 + vdp.a_enable * 2 + vdp.subtract; }, 4 + 1},
        {0x0405B006, 0x1111, [] { return vdp.backdrop[1] - vdp.backdrop[0]; }, 0x1111},
        {0x0405B00A, 0xF2C8, [] { return vdp.capture_mode * 256 + vdp.capture_line; }, 0x2C8},
        {0x0405C000, 0x0002,
         [] { return vdp.cmp_enable * 8 + vdp.cmp_nmi_on_vsync * 4 + vdp.cmp_match_only * 2 + vdp.cmp_master; }, 8},
        {0x0405C000, 0x0004,
         [] { return vdp.cmp_enable * 8 + vdp.cmp_nmi_on_vsync * 4 + vdp.cmp_match_only * 2 + vdp.cmp_master; }, 4},
        {0x0405C000, 0x0020,
         [] { return vdp.cmp_enable * 8 + vdp.cmp_nmi_on_vsync * 4 + vdp.cmp_match_only * 2 + vdp.cmp_master; }, 2},
        {0x0405C000, 0xFFD9,
         [] { return vdp.cmp_enable * 8 + vdp.cmp_nmi_on_vsync * 4 + vdp.cmp_match_only * 2 + vdp.cmp_master; }, 1},
    };
    for (const Case& c : cases) {
        // A fresh machine before each write, so a field is only changed by this case's value, and
        // every other packed field must still be at its reset value.
        reset();
        Bus::write16(c.addr, c.value);
        EXPECT_EQ(c.field(), c.expected) << std::hex << c.addr << " <- " << c.value;
    }
}

TEST_F(VideoRegs, WritesPrintTheirLogLineBeforeTakingEffect) {
    // Enables video tracing for the test, without which write log lines are not printed.
    ScopedTraces traces(Log::bit(Log::VIDEO));
    struct Case {
        uint32_t addr;
        uint16_t value;
        const char* log;
    };
    // Each expected string is the whole captured output, so anything extra printed by the write
    // fails the case; the compare interrupt control logs under a different prefix from the other
    // windows.
    const Case cases[] = {
        {0x04058000, 0x0002, "[Video] write MODE: 0002\n"},
        {0x04058006, 0x0003, "[Video] write ctrl 006: 0003\n"},
        {0x04058006, 0x0001, ""}, // the plain arm request is silent
        {0x04058008, 0x0003, "[Video] write SYNC_IRQ_CTRL: 0003\n"},
        {0x0405900C, 0x00AB, "[Video] write BM2_SCROLLY: 00AB\n"},
        {0x04059026, 0x1234, "[Video] write BM3_CLIPWIDTH: 1234\n"},
        {0x0405902A, 0x0010, "[Video] write BM1_HEIGHT: 0010\n"},
        {0x04059034, 0x0001, "[Video] write BM_CTRL: 0001\n"},
        {0x04059052, 0x0F00, "[Video] write BM1_BUFFER_CTRL: 0F00\n"},
        {0x0405A006, 0x0040, "[Video] write BG1_SCROLLX: 0040\n"},
        {0x0405A00A, 0xFFFF, "[Video] write BG0_PALSEL: FFFF\n"},
        {0x0405A014, 0x0001, "[Video] write OBJ1_PALSEL: 0001\n"},
        {0x0405A020, 0x0035, "[Video] write TILEBASE: 0035\n"},
        {0x0405B002, 0x00FF, "[Video] write LAYER_CTRL: 00FF\n"},
        {0x0405B006, 0x7C00, ""}, // backdrops and capture control are silent
        {0x0405B00A, 0x0310, ""},
        {0x0405C000, 0x0082, "[VDP] write CMP_IRQ_CTRL: 0082\n"},
        {0x0405C004, 0x0064, ""},
        {0x0405C006, 0xFFFF, ""}, // the rest of the compare window ignores writes silently
        {0x0405E000, 0x0001, "[Video] write dma ctrl 000: 0001\n"},
        {0x0405E002, 0x00F0, ""},
        {0x0405F000, 0x0000, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(captured([&] { Bus::write16(c.addr, c.value); }), c.log) << std::hex << c.addr;
}

// Bit 0 of the capture control sets the armed flag and a write of 0 never clears it; the test
// clears it directly before showing that 0x0003 arms it again through bit 0.
TEST_F(VideoRegs, CaptureIsArmedByBitZeroAndStaysArmed) {
    Bus::write16(0x04058006, 0x0000);
    EXPECT_FALSE(vdp.capture_armed);
    Bus::write16(0x04058006, 0x0001);
    EXPECT_TRUE(vdp.capture_armed);
    Bus::write16(0x04058006, 0x0000);
    EXPECT_TRUE(vdp.capture_armed);
    vdp.capture_armed = false;
    Bus::write16(0x04058006, 0x0003);
    EXPECT_TRUE(vdp.capture_armed);
}

// After writes to unused compare offsets, the compare value and the four control flags must be
// unchanged.
TEST_F(VideoRegs, CompareWindowIgnoresOtherOffsetsWithoutSideEffects) {
    Bus::write16(0x0405C004, 0x0064);
    Bus::write16(0x0405C006, 0xFFFF);
    Bus::write16(0x0405C00C, 0xFFFF);
    EXPECT_EQ(Bus::read16(0x0405C004), 0x0064);
    EXPECT_FALSE(vdp.cmp_enable || vdp.cmp_master || vdp.cmp_match_only || vdp.cmp_nmi_on_vsync);
}

// Accesses the chip does not model: a read answers 0, a write changes nothing, and one notice
// naming the window, offset and width is printed the first time only.
TEST_F(VideoRegs, UnsupportedAccessesAreNoticedOnceAndIgnored) {
    // Each access returns what it read; the write cases return 0 themselves, so for them only the
    // notice and the untouched state below are tested.
    struct Case {
        std::function<uint32_t()> access;
        const char* notice;
    };
    const Case cases[] = {
        {[] { return Bus::read32(0x04058000); }, "32-bit read of the system window at offset 000"},
        {[] { return Bus::read8(0x04058004); }, "8-bit read of the system window at offset 004"},
        {[] { return Bus::read16(0x04058006); }, "16-bit read of the system window at offset 006"},
        {[] {
             Bus::write16(0x04058002, 0x0100);
             return 0u;
         },
         "16-bit write of 0100 to the system window at offset 002"},
        {[] {
             Bus::write16(0x04059038, 0x1111);
             return 0u;
         },
         "16-bit write of 1111 to the bitmap layer window at offset 038"},
        {[] { return Bus::read16(0x04059058); }, "16-bit read of the bitmap layer window at offset 058"},
        {[] { return Bus::read8(0x0405A022); }, "8-bit read of the tile layer window at offset 022"},
        {[] {
             Bus::write16(0x0405A00E, 0x2222);
             return 0u;
         },
         "16-bit write of 2222 to the tile layer window at offset 00E"},
        {[] {
             Bus::write16(0x0405A003, 0x2222);
             return 0u;
         },
         "16-bit write of 2222 to the tile layer window at offset 003"},
        {[] { return Bus::read16(0x0405B00A); }, "16-bit read of the display window at offset 00A"},
        {[] { return Bus::read16(0x0405C000); }, "16-bit read of the compare interrupt window at offset 000"},
        {[] {
             Bus::write32(0x0405C000, 0x00820082);
             return 0u;
         },
         "32-bit write of 00820082 to the compare interrupt window"},
        {[] { return Bus::read16(0x0405E000); }, "16-bit read of the line fill window at offset 000"},
        {[] { return Bus::read16(0x0405F000); }, "16-bit read of the line fill trigger window at offset 000"},
        {[] {
             Bus::write8(0x04050003, 0x77);
             return 0u;
         },
         "8-bit write of 77 to the object table window at offset 003"},
        {[] { return Bus::read8(0x04050003); }, "8-bit read of the object table window at offset 003"},
        {[] {
             Bus::write16(0x04052000, 0x1234);
             return 0u;
         },
         "16-bit write of 1234 to the capture window"},
        {[] { return Bus::read32(0x04052000); }, "32-bit read of the capture window"},
    };
    for (const Case& c : cases) {
        std::string first, second;
        uint32_t value = 0;
        // The first access must print a notice, checked with find since the line may carry more
        // text around it.
        first = captured([&] { value = c.access(); });
        EXPECT_EQ(value, 0u) << c.notice;
        EXPECT_NE(first.find(std::string("[Video] notice: unsupported ") + c.notice), std::string::npos) << first;
        // Repeating the same access prints nothing, showing each notice is given once.
        second = captured([&] { c.access(); });
        EXPECT_EQ(second, "") << c.notice;
    }
    // None of the ignored writes reached a register or memory.
    EXPECT_EQ(vdp.status, 0);
    EXPECT_EQ(vdp.bm_ctrl, 0);
    EXPECT_EQ(vdp.bm_palsel, 0);
    EXPECT_EQ(vdp.bg[0].scroll_x, 0);
    EXPECT_FALSE(vdp.cmp_enable);
    EXPECT_EQ(Video::obj_table_read32(0x04050000), 0x00000200u);
    EXPECT_EQ(vdp.capture[0] | vdp.capture[1], 0);
}

// MODE bit 0 asks for PAL timing; with bit 1 also set the line count stays 240, the value reads
// back whole, and a notice follows the write's log line.
TEST_F(VideoRegs, PalModeIsStoredAndNoticedOnce) {
    ScopedTraces traces(Log::bit(Log::VIDEO));
    std::string out = captured([] { Bus::write16(0x04058000, 0x0003); });
    EXPECT_EQ(Bus::read16(0x04058000), 0x0003);
    EXPECT_EQ(vdp.visible_lines, 240);
    EXPECT_NE(out.find("[Video] write MODE: 0003\n"), std::string::npos);
    EXPECT_NE(out.find("[Video] notice: MODE write 0003 asks for PAL timing"), std::string::npos);
    // A second PAL write only logs, since the PAL notice has already been given.
    EXPECT_EQ(captured([] { Bus::write16(0x04058000, 0x0001); }), "[Video] write MODE: 0001\n");
}

TEST_F(VideoRegs, SmallMemoriesAreBigEndianAndResetAsTheChipDoes) {
    // Every object entry resets to 0x00000200, read over the bus as big-endian words.
    for (uint32_t i = 0; i < Video::OBJ_COUNT; i++)
        ASSERT_EQ(Bus::read32(0x04050000 + 4 * i), 0x00000200u) << i;
    EXPECT_EQ(Bus::read16(0x04050002), 0x0200);
    EXPECT_EQ(Bus::read16(0x04052000), 0);
    EXPECT_EQ(Bus::read16(0x040521FE), 0);

    Bus::write16(0x04051000, 0x1234);
    EXPECT_EQ(Bus::read8(0x04051000), 0x12);
    EXPECT_EQ(Bus::read8(0x04051001), 0x34);
    Bus::write8(0x04051003, 0x56);
    // Only byte 3 was written, so byte 2 keeps 0 from reset: 0x12, 0x34, 0x00, 0x56.
    EXPECT_EQ(Bus::read32(0x04051000), 0x12340056u);
    Bus::write32(0x04051010, 0xA1B2C3D4);
    EXPECT_EQ(Bus::read16(0x04051012), 0xC3D4);
    // The most significant byte 0xA1 of the 32-bit value is stored at the lowest address, 0x10.
    EXPECT_EQ(vdp.palette[0x10], 0xA1);

    Bus::write32(0x04050004, 0x89ABCDEF);
    EXPECT_EQ(Bus::read16(0x04050004), 0x89AB);
    Bus::write16(0x04050006, 0x0102);
    EXPECT_EQ(Bus::read32(0x04050004), 0x89AB0102u);
    EXPECT_EQ(vdp.obj_table[4], 0x89);
    vdp.capture[6] = 0x7F;
    vdp.capture[7] = 0xE0;
    // Capture bytes 6 and 7 read as one big-endian halfword.
    EXPECT_EQ(Bus::read16(0x04052006), 0x7FE0);
}

// An access that would run past the end of a 512-byte window stays inside it.
TEST_F(VideoRegs, AccessesRunningPastASmallWindowWrapToItsStart) {
    // Bytes 0x1FE and 0x1FF take the high half; the low half 0x3344 wraps to bytes 0 and 1.
    Bus::write32(0x040511FE, 0x11223344);
    EXPECT_EQ(vdp.palette[0x1FE], 0x11);
    EXPECT_EQ(vdp.palette[0x1FF], 0x22);
    EXPECT_EQ(vdp.palette[0x000], 0x33);
    EXPECT_EQ(vdp.palette[0x001], 0x44);
    EXPECT_EQ(Bus::read32(0x040511FE), 0x11223344u);
    // A 16-bit read at 0x1FF takes byte 0x1FF and then byte 0x000.
    EXPECT_EQ(Bus::read16(0x040511FF), 0x2233);
    Bus::write16(0x040501FF, 0xABCD);
    EXPECT_EQ(vdp.obj_table[0x1FF], 0xAB);
    EXPECT_EQ(vdp.obj_table[0x000], 0xCD);
    // Bytes 0x1FD and 0x1FE are 0x00 and 0x02 from the reset entry at 0x1FC, then 0xAB at 0x1FF
    // and 0xCD wrapped to 0x000.
    EXPECT_EQ(Bus::read32(0x040501FD), 0x0002ABCDu);
}

TEST_F(VideoRegs, VideoRamsAreBusPagesWithTheBitmapRamMirrored) {
    Bus::write16(0x04000010, 0xBEEF);
    EXPECT_EQ(vdp.bitmap_vram[0x10], 0xBE);
    // The 0x20000-byte bitmap RAM repeats at 0x04020000, so the same byte pair reads back through
    // the mirror.
    EXPECT_EQ(Bus::read16(0x04020010), 0xBEEF);
    Bus::write32(0x0403FFFC, 0x01020304);
    // 0x0403FFFC through the mirror is bitmap byte 0x1FFFC, so the last byte 0x04 lands at
    // 0x1FFFF.
    EXPECT_EQ(vdp.bitmap_vram[0x1FFFF], 0x04);
    Bus::write32(0x0404FFFC, 0xCAFEF00D);
    // Tile RAM starts at 0x04040000 and is 0x10000 bytes; a word at its last four bytes fits
    // exactly.
    EXPECT_EQ(vdp.tile_vram[0xFFFC], 0xCA);
    EXPECT_EQ(Bus::read8(0x0404FFFF), 0x0D);
}

TEST_F(VideoRegs, LineFillMasksOneLineOfTheBitmapRam) {
    struct Case {
        uint32_t trigger;
        uint16_t mask;
        uint8_t value;
        int line;
        uint8_t before, after;
    };
    const Case cases[] = {
        {0x0405F002, 0x0F0, 0xAB, 1, 0x12, 0xA2},   // only the mask's bits take the value
        {0x0405F400, 0x0FF, 0x5A, 0, 0x12, 0x5A},   // offsets repeat every 0x400
        {0x0405F3FE, 0x1FF, 0x00, 511, 0xFF, 0x00}, // last line; mask bit 8 takes no part
        {0x0405F100, 0x100, 0x77, 128, 0x3C, 0x3C}, // a mask of bit 8 alone changes nothing
        {0x0405F0A1, 0x00F, 0xF6, 80, 0x00, 0x06},  // an odd offset selects the line below
    };
    for (const Case& c : cases) {
        // The whole RAM is refilled each case, so the previous case's changed line does not carry
        // over.
        std::fill(vdp.bitmap_vram.begin(), vdp.bitmap_vram.end(), c.before);
        Bus::write16(0x0405E002, c.mask);
        Bus::write16(0x0405E004, c.value);
        // The trigger offset picks the line (offsets repeat every 0x400 and a line is 256 bytes,
        // 512 lines in all); each byte of that line becomes (before & ~mask) | (value & mask) over
        // the low 8 bits, as in 0x12 with mask 0xF0 and value 0xAB giving 0xA2.
        Bus::write16(c.trigger, 0xFFFF);
        size_t start = static_cast<size_t>(c.line) * 256;
        // Every byte of the RAM is checked, so a fill that spills past its 256 bytes or hits the
        // wrong line fails.
        for (size_t i = 0; i < Video::BITMAP_VRAM_SIZE; i++) {
            uint8_t want = (i >= start && i < start + 256) ? c.after : c.before;
            ASSERT_EQ(vdp.bitmap_vram[i], want) << std::hex << c.trigger << " byte " << i;
        }
    }
}

} // namespace
