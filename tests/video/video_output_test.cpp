// The files made of the chip's output: the frame image the front end writes after every frame
// and the memory dump, and the program options that control them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

#include "base/endian.h"
#include "base/memory.h"
#include "frontend/frame_output.h"
#include "temp_dir.h"
#include "devices/video/video.h"
#include "video_fixture.h"

namespace {

using Video::vdp;

// Assembles four bytes from little-endian order; the top byte is cast to uint32_t before the
// 24-bit shift because a uint8_t promotes to int, and any byte of 0x80 or more would otherwise be
// shifted into the sign bit.
uint32_t le32(const std::vector<uint8_t>& f, size_t o) {
    return f[o] | f[o + 1] << 8 | f[o + 2] << 16 | static_cast<uint32_t>(f[o + 3]) << 24;
}
// Two bytes, low byte first, as every 16-bit BMP header field and pixel is stored.
uint16_t le16(const std::vector<uint8_t>& f, size_t o) { return static_cast<uint16_t>(f[o] | f[o + 1] << 8); }

// Runs a test body with the working directory in a temporary folder, where the chip's files go.
struct VideoFiles : VideoFixture {
    // Constructed before SetUp runs, so its folder already exists when the working directory moves
    // into it.
    TempDir dir;
    std::filesystem::path old_cwd;
    // The directory changes before the fixture's own SetUp, so any file the chip or front end
    // opens by a relative name during the test lands in the temporary folder.
    void SetUp() override {
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.root());
        VideoFixture::SetUp();
    }
    // Reverse order of SetUp: the fixture shuts down while still inside the temporary folder, then
    // the old working directory comes back before the folder is removed.
    void TearDown() override {
        VideoFixture::TearDown();
        std::filesystem::current_path(old_cwd);
    }
};

TEST_F(VideoFiles, FrameImageIsABottomUp16BitBitmap) {
    // One 16-bit value per pixel of the 256 x 240 frame.
    std::vector<uint16_t> frame(Video::FRAME_PIXELS);
    for (size_t i = 0; i < frame.size(); i++)
        frame[i] = static_cast<uint16_t>(i * 40503u >> 3);
    FrameOutput::write_bmp(dir.path("shot.bmp"), frame.data());
    std::vector<uint8_t> f = read_file(dir.path("shot.bmp"));
    // 54 header bytes plus 256 x 240 pixels of 2 bytes: 54 + 122880 = 122934.
    ASSERT_EQ(f.size(), 122934u);

    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    struct Field {
        size_t offset;
        int size;
        uint32_t value;
    };
    // The 14-byte file header followed by the 40-byte info header: file size, reserved, pixel
    // offset 54, header size 40, width 256, a positive height of 240 (so rows run bottom-up), one
    // plane, 16 bits per pixel, then compression and the remaining size, resolution and
    // colour-count fields all 0.
    const Field header[] = {
        {2, 4, 122934}, {6, 4, 0},  {10, 4, 54}, {14, 4, 40}, {18, 4, 256}, {22, 4, 240}, {26, 2, 1},
        {28, 2, 16},    {30, 4, 0}, {34, 4, 0},  {38, 4, 0},  {42, 4, 0},   {46, 4, 0},   {50, 4, 0},
    };
    for (const Field& h : header)
        EXPECT_EQ(h.size == 4 ? le32(f, h.offset) : le16(f, h.offset), h.value) << "offset " << h.offset;

    // Row 239 comes first, row 0 last; each pixel unchanged, low byte first.
    for (int row = 0; row < Video::FRAME_HEIGHT; row++) {
        // Each row is 256 x 2 = 512 bytes, already a multiple of four so no padding; row 0 sits
        // last at 54 + 239 x 512 = 122422.
        size_t base = 54 + static_cast<size_t>(Video::FRAME_HEIGHT - 1 - row) * 512;
        for (int x = 0; x < Video::FRAME_WIDTH; x++)
            ASSERT_EQ(le16(f, base + 2 * static_cast<size_t>(x)), frame[static_cast<size_t>(row * 256 + x)])
                << row << "," << x;
    }
}

// The front end hands each finished frame to the frame image file, as the frame loop does.
void finish_frame(bool frame_image) {
    // With frame_image false nothing is written, which is what the switched-off case relies on.
    if (frame_image)
        FrameOutput::write_bmp(FrameOutput::FRAME_IMAGE_FILE, Video::get_frame());
}

TEST_F(VideoFiles, FrameImageIsRewrittenAfterEveryFrameUnlessSwitchedOff) {
    // Rows 0-7 are never rendered in 224-line mode; mark them during the frame so the image
    // must be of this frame, taken at vertical sync start.
    for (int frame = 1; frame <= 2; frame++) {
        Video::start_frame();
        // One slice lets the frame begin before row 3 is overwritten, so the marks are made during
        // the frame rather than before it.
        run_slice();
        for (int x = 0; x < Video::FRAME_WIDTH; x++)
            vdp.frame[static_cast<size_t>(3 * 256 + x)] = static_cast<uint16_t>(frame * 1000 + x);
        while (!Video::is_frame_done())
            run_slice();
        finish_frame(true);
        // The fixed name the front end uses for the frame image, opened relative to the temporary
        // folder.
        std::vector<uint8_t> f = read_file("output_display.bmp");
        ASSERT_EQ(f.size(), 122934u);
        // Row 3 is stored 239 - 3 = 236 rows from the start of the pixel data.
        size_t row3 = 54 + (239 - 3) * 512;
        EXPECT_EQ(le16(f, row3), frame * 1000);
        // Byte offset 510 is column 255, the last pixel of the row.
        EXPECT_EQ(le16(f, row3 + 510), frame * 1000 + 255);
        // Beyond the marked row, the whole file must match the frame buffer pixel for pixel, with
        // row i / 256 at position 239 - i / 256.
        for (size_t i = 0; i < Video::FRAME_PIXELS; i++)
            ASSERT_EQ(le16(f, 54 + 512 * (239 - i / 256) + 2 * (i % 256)), vdp.frame[i]) << i;
    }

    // Removed first so that its absence afterwards proves the switched-off frame wrote nothing.
    std::filesystem::remove("output_display.bmp");
    run_frame();
    finish_frame(false);
    EXPECT_FALSE(std::filesystem::exists("output_display.bmp"));
}

TEST_F(VideoFiles, FrameImageThatCannotBeWrittenIsSkipped) {
    // A directory at the file's path makes opening it for writing fail; the run must go on through
    // two frames and leave the directory in place.
    std::filesystem::create_directory("output_display.bmp"); // a folder where the file should go
    run_frame();
    finish_frame(true);
    run_frame();
    finish_frame(true);
    EXPECT_TRUE(Video::is_frame_done());
    EXPECT_TRUE(std::filesystem::is_directory("output_display.bmp"));
}

TEST_F(VideoFiles, DumpHoldsTheFourMemoriesWithTheirHeaders) {
    Bus::write16(0x04000000, 0x1122); // first bitmap byte pair
    // The bitmap RAM is 0x20000 bytes, so 0x0403FFFF lands on bitmap byte 0x1FFFF.
    Bus::write8(0x0403FFFF, 0x33);    // last bitmap byte, through the mirror
    Bus::write32(0x0404FFFC, 0x44556677);
    Bus::write16(0x04051002, 0x7C1F);
    Bus::write32(0x04050008, 0xDEADBEEF);
    FrameOutput::write_dump(FrameOutput::DUMP_FILE, Video::dump_memories());
    std::vector<uint8_t> f = read_file("emudump.bin");
    // Eight bytes of magic, then four records of a 12-byte header and their data: 8 + (12 +
    // 0x20000) + (12 + 0x10000) + (12 + 0x200) + (12 + 0x200) = 197688.
    ASSERT_EQ(f.size(), 197688u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 8), std::string("LPSTATE\0", 8));

    struct Record {
        size_t at;
        uint32_t addr, length;
        const uint8_t* data;
    };
    // Each record starts right after the one before: 8 + 12 + 0x20000 = 131092, 131092 + 12 +
    // 0x10000 = 196640, 196640 + 12 + 0x200 = 197164.
    const Record records[] = {
        {8, 0x0C000000, 0x20000, vdp.bitmap_vram.data()},
        {131092, 0x0C040000, 0x10000, vdp.tile_vram.data()},
        {196640, 0x0C051000, 0x200, vdp.palette.data()},
        {197164, 0x0C050000, 0x200, vdp.obj_table.data()},
    };
    // A record header is three big-endian words: an address, the data length, then 2; the data
    // follows unchanged, byte for byte from the chip's memory.
    for (const Record& r : records) {
        EXPECT_EQ(load_be32(&f[r.at]), r.addr);
        EXPECT_EQ(load_be32(&f[r.at + 4]), r.length);
        EXPECT_EQ(load_be32(&f[r.at + 8]), 2u);
        EXPECT_TRUE(std::equal(r.data, r.data + r.length, f.begin() + static_cast<long>(r.at) + 12)) << r.addr;
    }
    // Big-endian bus writes put the high byte 0x11 of 0x1122 first.
    EXPECT_EQ(f[8 + 12], 0x11);
    EXPECT_EQ(f[8 + 12 + 0x1FFFF], 0x33);
    // The last byte of the 32-bit write to 0x0404FFFC is the tile RAM's last byte 0xFFFF.
    EXPECT_EQ(f[131092 + 12 + 0xFFFF], 0x77);
    // 0x04051002 is palette byte 2, which takes the high byte 0x7C.
    EXPECT_EQ(f[196640 + 12 + 2], 0x7C);
    EXPECT_EQ(load_be32(&f[197164 + 12 + 8]), 0xDEADBEEFu);
}

TEST_F(VideoFiles, DumpAfterResetIsZeroButForTheObjectTable) {
    FrameOutput::write_dump(FrameOutput::DUMP_FILE, Video::dump_memories());
    std::vector<uint8_t> f = read_file("emudump.bin");
    ASSERT_EQ(f.size(), 197688u);
    // The palette record's header in raw bytes: address 0x0C051000, length 0x200, then 2, each
    // big-endian.
    const uint8_t palette_header[] = {0x0C, 0x05, 0x10, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
    EXPECT_TRUE(std::equal(std::begin(palette_header), std::end(palette_header), f.begin() + 196640));
    auto data_is_zero = [&](size_t from, size_t length) {
        return std::all_of(f.begin() + static_cast<long>(from), f.begin() + static_cast<long>(from + length),
                           [](uint8_t b) { return b == 0; });
    };
    EXPECT_TRUE(data_is_zero(8 + 12, 0x20000));
    EXPECT_TRUE(data_is_zero(131092 + 12, 0x10000));
    EXPECT_TRUE(data_is_zero(196640 + 12, 0x200));
    // Only the object table is nonzero after reset: each of its 128 four-byte entries reads
    // 0x00000200.
    for (size_t i = 0; i < 128; i++)
        ASSERT_EQ(load_be32(&f[197164 + 12 + 4 * i]), 0x00000200u) << i;
}

// The program itself: --dump-video writes the dump when the run ends, --no-frame-image keeps
// the frame image file from being written.
TEST(VideoProgram, DumpAndFrameImageOptions) {
    TempDir dir;
    std::vector<uint8_t> rom(0x1000, 0);
    store_be32(&rom[16], 0x02000000);
    store_be32(&rom[20], 0x02001FFF);
    store_be16(&rom[0x480], 0xAFFE); // bra to itself
    store_be16(&rom[0x482], 0x0009); // nop
    write_file(dir.path("game.bin"), rom);
    write_file(dir.path("bios.bin"), std::vector<uint8_t>(0x8000, 0));
    auto run = [&](const std::string& options) {
        // The dummy SDL drivers let the program run with no display or audio device; its output is
        // discarded since only the exit status and files are checked.
        std::string cmd = "cd '" + dir.root().string() + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" +
                          TAVO_BINARY + "' --headless --frames 2 " + options + " game.bin bios.bin >/dev/null 2>&1";
        int st = std::system(cmd.c_str());
        // A run killed by a signal gives -1, which fails the equality with 0.
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    };

    // Without --dump-video no dump is written, and --no-frame-image suppresses the frame image as
    // well.
    ASSERT_EQ(run("--no-frame-image"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path("output_display.bmp")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("emudump.bin")));

    ASSERT_EQ(run("--dump-video"), 0);
    // The frame image is written by default, at the same 122934 bytes as a directly written one.
    EXPECT_EQ(std::filesystem::file_size(dir.path("output_display.bmp")), 122934u);
    std::vector<uint8_t> dump = read_file(dir.path("emudump.bin"));
    ASSERT_EQ(dump.size(), 197688u);
    // The object table's first entry still holds its reset value after two frames.
    EXPECT_EQ(load_be32(&dump[197164 + 12]), 0x00000200u);
}

} // namespace
