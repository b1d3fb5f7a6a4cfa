// A state slot's picture and time: read back as written, any PNG form decoded to the same
// colours, and a missing, damaged or foreign picture is a slot without one, never a crash.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <png.h>

#include "frontend/png_image.h"
#include "frontend/slot_picture.h"
#include "frontend/slots.h"
#include "machine/machine.h"
#include "temp_dir.h"

namespace {

// The two times differ, so each case shows whether the time came from the picture's text or from
// the state file.
constexpr int64_t SAVED_AT = 1'700'000'000;   // written into the picture
constexpr int64_t STATE_TIME = 1'600'000'000; // the state file's own time, set by the test

// Varied 15-bit colours, 5 bits each for red, green and blue, so a swapped channel or a misplaced
// pixel shows up in the pixel-by-pixel comparison.
std::vector<uint16_t> test_frame() {
    std::vector<uint16_t> frame(Machine::FRAME_PIXELS);
    for (size_t i = 0; i < frame.size(); i++)
        frame[i] = static_cast<uint16_t>((i * 2654435761u) >> 9) & 0x7FFF;
    return frame;
}

// Unix seconds go through system_clock and are converted with file_clock::from_sys, because the
// filesystem's clock need not share system_clock's epoch.
void set_time(const std::string& path, int64_t seconds) {
    auto sys = std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
    std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(sys));
}

// Each case builds a slot 3 in a fresh folder: a state file dated STATE_TIME if asked for, then
// whatever picture the case makes. A width of 0 means no picture was taken, and then the time
// falls back to the state file's.
TEST(SlotPicture, ReadsBackWhatWasWrittenOrASlotWithoutOne) {
    const std::vector<uint16_t> frame = test_frame();
    std::vector<uint8_t> good;
    {
        TempDir scratch;
        std::string cart = scratch.path("g.bin");
        ASSERT_EQ(SlotPicture::write(cart, 1, frame.data(), SAVED_AT), std::nullopt);
        good = read_file(SlotPicture::path(cart, 1));
    }
    // A flat grey PNG of any size, with an optional "Saved at" text, made without
    // SlotPicture::write so that size limits and time parsing can be tested apart from it.
    auto png_of = [](int w, int h, const char* saved_at) {
        std::vector<uint8_t> rgb(size_t(w) * h * 3, 0x80), out;
        PngImage::TextChunks text;
        if (saved_at)
            text.push_back({"Saved at", saved_at});
        EXPECT_EQ(PngImage::encode_rgb(w, h, rgb, out, text), std::nullopt);
        return out;
    };
    std::vector<uint8_t> flipped = good;
    flipped[flipped.size() / 2] ^= 0x10; // inside the pixels: the chunk's CRC fails
    struct Case {
        const char* what;
        bool state;
        std::function<void(const std::string& picture)> make; // nullptr: no picture
        bool exists;
        int width;
        int64_t saved_at;
    };
    // Without a state file the slot does not exist and saved_at is 0, even when a valid picture
    // sits beside it.
    const Case cases[] = {
        {"the picture as written", true, [&](auto& p) { write_file(p, good); }, true, Machine::FRAME_WIDTH, SAVED_AT},
        {"no picture: the state file's time", true, nullptr, true, 0, STATE_TIME},
        {"no state: no slot, whatever the picture", false, [&](auto& p) { write_file(p, good); }, false, 0, 0},
        {"cut short", true,
         [&](auto& p) {
             // Half the file: the PNG ends partway through its chunks.
             write_file(p, {good.begin(), good.begin() + good.size() / 2});
         },
         true, 0, STATE_TIME},
        {"a byte changed", true, [&](auto& p) { write_file(p, flipped); }, true, 0, STATE_TIME},
        {"only the signature", true,
         [&](auto& p) {
             // Eight bytes, the PNG signature and nothing after it.
             write_file(p, {good.begin(), good.begin() + 8});
         },
         true, 0, STATE_TIME},
        {"empty", true, [&](auto& p) { write_file(p, {}); }, true, 0, STATE_TIME},
        {"not a PNG", true, [&](auto& p) { write_file(p, std::vector<uint8_t>(5000, 'x')); }, true, 0, STATE_TIME},
        {"wider than a frame", true, [&](auto& p) { write_file(p, png_of(Machine::FRAME_WIDTH + 1, 2, "5")); }, true, 0,
         STATE_TIME},
        {"a smaller picture is still one", true, [&](auto& p) { write_file(p, png_of(16, 8, "5")); }, true, 16, 5},
        {"a time that is not a number", true, [&](auto& p) { write_file(p, png_of(16, 8, "12abc")); }, true, 16,
         STATE_TIME},
        {"a folder in its place", true, [&](auto& p) { std::filesystem::create_directory(p); }, true, 0, STATE_TIME},
    };
    // Each case gets its own TempDir, so a file or folder left by one case never reaches the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string cart = dir.path("game.bin");
        if (c.state) {
            // Only the state file's presence and time matter here, not its contents.
            write_file(Slots::path(cart, 3), {1, 2, 3});
            set_time(Slots::path(cart, 3), STATE_TIME);
        }
        if (c.make)
            c.make(SlotPicture::path(cart, 3));
        SlotPicture::Info info = SlotPicture::read(cart, 3);
        EXPECT_EQ(info.exists, c.exists);
        EXPECT_EQ(info.width, c.width);
        // The pixels always number width times height, so a slot without a picture has none.
        EXPECT_EQ(info.pixels.size(), size_t(info.width) * size_t(info.height));
        EXPECT_EQ(info.saved_at, c.saved_at);
        // Only the picture written from test_frame is compared pixel by pixel.
        if (c.width == Machine::FRAME_WIDTH) {
            ASSERT_EQ(info.height, Machine::FRAME_HEIGHT);
            for (size_t i = 0; i < frame.size(); i++) {
                // Each 5-bit channel is moved to the top of its byte, and its top 3 bits are
                // copied into the low 3. For 0x7FFF each channel is 31: 31 << 3 is 0xF8, and 0xF8
                // | 0xF8 >> 5 gives 0xFF. A blue of 1 gives 0x08. Opaque alpha is on top.
                uint32_t rgb = (frame[i] >> 10 & 31) << 19 | (frame[i] >> 5 & 31) << 11 | (frame[i] & 31) << 3;
                rgb |= (rgb >> 5) & 0x070707; // 5 bits widened with the top bits repeated
                ASSERT_EQ(info.pixels[i], 0xFF000000 | rgb) << "pixel " << i;
            }
        }
    }
}

// The PNGs are written with libpng's simplified API in forms SlotPicture::write never uses. Every
// one must decode to 0xAARRGGBB: grey spread to three channels, and alpha kept where the form has
// it.
TEST(SlotPicture, EveryPngFormDecodesToTheSameColours) {
    // Two pixels, grey 0x40 opaque and white half-transparent, in the forms other tools write.
    struct Case {
        const char* what;
        uint32_t format;
        std::vector<uint8_t> pixels;
        uint32_t want[2];
    };
    const Case cases[] = {
        {"grey", PNG_FORMAT_GRAY, {0x40, 0xFF}, {0xFF404040, 0xFFFFFFFF}},
        {"grey and alpha", PNG_FORMAT_GA, {0x40, 0xFF, 0xFF, 0x80}, {0xFF404040, 0x80FFFFFF}},
        {"RGBA", PNG_FORMAT_RGBA, {0x40, 0x40, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0x80}, {0xFF404040, 0x80FFFFFF}},
        {"16 bits a channel", PNG_FORMAT_LINEAR_RGB_ALPHA, {}, {0xFF000000, 0xFFFFFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The simplified API needs the struct zeroed and its version set before any write.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = 2;
        image.height = 1;
        image.format = c.format;
        std::vector<uint16_t> wide = {0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}; // black, white
        // The 16-bit form has no byte pixels listed and reads the wide buffer instead. Linear 0
        // and 0xFFFF come out as black and white.
        const void* src = c.pixels.empty() ? static_cast<const void*>(wide.data()) : c.pixels.data();
        png_alloc_size_t size = 0;
        // The encoded size is asked for first, then written into a buffer of that size, which is
        // trimmed to the size actually written.
        ASSERT_TRUE(png_image_write_get_memory_size(image, size, 0, src, 0, nullptr));
        std::vector<uint8_t> bytes(size);
        ASSERT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, src, 0, nullptr));
        bytes.resize(size);
        std::optional<PngImage::Image> got = PngImage::decode(bytes, 4, 4);
        ASSERT_TRUE(got);
        ASSERT_EQ(got->pixels.size(), 2u);
        EXPECT_EQ(got->pixels[0], c.want[0]);
        EXPECT_EQ(got->pixels[1], c.want[1]);
    }
}

} // namespace
