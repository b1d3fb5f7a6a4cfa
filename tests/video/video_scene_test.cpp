// The whole chip end to end: a cartridge draws a scene with every layer kind, and the frame
// image file must match the golden bitmap byte for byte.
//
// After an intended change to the picture, regenerate the golden file with
//   TAVO_UPDATE_GOLDEN=1 build/tests/tavo_tests --gtest_filter=VideoScene.*
// and look at tests/video/golden/scene.bmp before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "machine/system.h"
#include "frontend/frame_output.h"
#include "temp_dir.h"
#include "devices/video/video.h"
#include "video_cart.h"

namespace {

TEST(VideoScene, SceneCartridgeMatchesTheGoldenFrameImage) {
    const std::string golden = std::string(TAVO_SOURCE_DIR) + "/tests/video/golden/scene.bmp";
    TempDir dir;
    std::filesystem::path old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.root());
    CartRun r = run_cart("video_scene", 3'000'000, [](CartTest::Harness& cart) {
        cart.run_frames(2); // the second frame is drawn wholly from the finished setup
        FrameOutput::write_bmp(FrameOutput::FRAME_IMAGE_FILE, System::get_framebuffer());
    });
    std::vector<uint8_t> image = read_file(dir.path("output_display.bmp"));
    std::filesystem::current_path(old_cwd);
    ASSERT_TRUE(r.done) << r.log_tail();
    EXPECT_EQ(r.log.find("notice"), std::string::npos) << r.log_tail();
    ASSERT_EQ(image.size(), 122934u);

    if (std::getenv("TAVO_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
        write_file(golden, image);
        GTEST_SKIP() << "golden file rewritten: " << golden;
    }
    std::vector<uint8_t> expected = read_file(golden);
    ASSERT_EQ(expected.size(), 122934u) << "missing golden file " << golden;
    size_t first_diff = 0;
    while (first_diff < image.size() && image[first_diff] == expected[first_diff])
        first_diff++;
    EXPECT_EQ(first_diff, image.size()) << "first difference at byte " << first_diff << " (row "
                                        << (first_diff >= 54 ? 239 - (first_diff - 54) / 512 : 0) << ")";
}

} // namespace
