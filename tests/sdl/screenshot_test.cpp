// Screenshots: the PNG holds the frame's pixels at 256 x 240, files are numbered from 1 without
// overwriting, a failure is a warning, and F12 in the window shoots the frame on screen.
#include <gtest/gtest.h>

#include <SDL.h>
#include <filesystem>
#include <png.h>

#include "cart_harness.h"
#include "machine/system.h"
#include "sdl/screenshot.h"
#include "sdl/host.h"
#include "temp_dir.h"
#include "devices/video/video.h"

namespace {

// Decodes a PNG file to 8-bit RGB; empty when it is not one of 256 x 240.
std::vector<uint8_t> decode_png(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    bool ok = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
    if (!ok || image.width != Video::FRAME_WIDTH || image.height != Video::FRAME_HEIGHT)
        return {};
    return rgb;
}

// What each pixel must decode to: each 5-bit channel widened with its top bits repeated.
void expect_pixels(const std::vector<uint8_t>& rgb, const uint16_t* frame) {
    ASSERT_EQ(rgb.size(), size_t{Video::FRAME_PIXELS} * 3);
    for (size_t i = 0; i < Video::FRAME_PIXELS; i++) {
        const int shifts[3] = {10, 5, 0};
        for (int c = 0; c < 3; c++) {
            int v = (frame[i] >> shifts[c]) & 0x1F;
            ASSERT_EQ(rgb[3 * i + c], (v << 3) | (v >> 2)) << "pixel " << i << " channel " << c;
        }
    }
}

TEST(Screenshot, PngHoldsEveryLevelOfEveryChannel) {
    TempDir dir;
    std::vector<uint16_t> frame(Video::FRAME_PIXELS);
    for (size_t i = 0; i < frame.size(); i++)
        frame[i] = static_cast<uint16_t>((i * 2654435761u) >> 7) & 0x7FFF; // every level of each channel
    frame[0] = 0x7FFF;
    frame[1] = 0x0000;
    std::string error;
    ASSERT_TRUE(FrameOutput::write_png(dir.path("f.png"), frame.data(), error)) << error;
    std::vector<uint8_t> rgb = decode_png(dir.path("f.png"));
    expect_pixels(rgb, frame.data());
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[3], 0);
}

TEST(Screenshot, NamesTakeTheLowestFreeNumberAndNeverOverwrite) {
    TempDir dir;
    std::vector<uint16_t> frame(Video::FRAME_PIXELS, 0x1234);
    std::filesystem::create_directory(dir.path("shots"));
    write_file(dir.path("shots/game-1.png"), {1, 2, 3});
    write_file(dir.path("shots/game-3.png"), {1, 2, 3});
    testing::internal::CaptureStdout();
    std::string first = FrameOutput::take_screenshot(frame.data(), dir.path("carts/game.bin"), dir.path("shots"));
    std::string second = FrameOutput::take_screenshot(frame.data(), dir.path("carts/game.bin"), dir.path("shots"));
    // No folder set: next to the cartridge (created if need be).
    std::string third = FrameOutput::take_screenshot(frame.data(), dir.path("carts/game.bin"), "");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, dir.path("shots/game-2.png"));
    EXPECT_EQ(second, dir.path("shots/game-4.png"));
    EXPECT_EQ(third, dir.path("carts/game-1.png"));
    EXPECT_EQ(out, "Screenshot written to " + first + "\nScreenshot written to " + second + "\nScreenshot written to " +
                       third + "\n");
    EXPECT_EQ(read_file(dir.path("shots/game-3.png")).size(), 3u);
    expect_pixels(decode_png(third), frame.data());
}

TEST(Screenshot, AFileThatCannotBeWrittenIsAWarning) {
    TempDir dir;
    write_file(dir.path("not-a-folder"), {0});
    std::vector<uint16_t> frame(Video::FRAME_PIXELS, 0);
    testing::internal::CaptureStdout();
    std::string path = FrameOutput::take_screenshot(frame.data(), "game.bin", dir.path("not-a-folder"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(path, "");
    EXPECT_EQ(out.rfind("Warning: could not write screenshot " + dir.path("not-a-folder/game-1.png") + ": ", 0), 0u)
        << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

// The whole path: a cartridge draws its scene, the player presses F12 in the window.
TEST(Screenshot, F12InTheWindowShootsTheFrameOnScreen) {
    TempDir dir;
    std::vector<uint16_t> shown;
    std::string out;
    {
        CartTest::Harness cart("video_scene");
        ASSERT_TRUE(cart.run_until_done(3'000'000));
        cart.run_frames(2);
        shown.assign(System::get_framebuffer(), System::get_framebuffer() + Video::FRAME_PIXELS);
        testing::internal::CaptureStdout();
        Host::State host;
        Host::initialize(host, Config::defaults(), {dir.path("My Game.bin"), false, -1, {}});
        SDL_Event ev{};
        ev.type = SDL_KEYDOWN;
        ev.key.state = SDL_PRESSED;
        ev.key.keysym.sym = SDLK_F12;
        SDL_PushEvent(&ev);
        Host::pump_events(host);
        Host::shutdown(host);
        out = testing::internal::GetCapturedStdout();
    }
    EXPECT_NE(out.find("Screenshot written to " + dir.path("My Game-1.png") + "\n"), std::string::npos);
    std::vector<uint8_t> rgb = decode_png(dir.path("My Game-1.png"));
    expect_pixels(rgb, shown.data());
    // The scene is not blank: the picture really came from the machine.
    EXPECT_GT(std::count_if(shown.begin(), shown.end(), [&](uint16_t p) { return p != shown[0]; }), 1000);
}

} // namespace
