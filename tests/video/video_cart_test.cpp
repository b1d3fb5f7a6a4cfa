// Video cartridges: the chip driven by a program on the processor.
#include <gtest/gtest.h>

#include "cart_harness.h"
#include "video/video.h"

namespace {

struct VideoCart : ::testing::Test {
    void SetUp() override { Video::set_frame_image_enabled(false); }
    void TearDown() override { Video::set_frame_image_enabled(true); }
};

TEST_F(VideoCart, GameSeesRegistersBlankingSyncFillAndMemories) {
    CartTest::Harness cart("video_regs");
    ASSERT_TRUE(cart.run_until_done(2'000'000)) << cart.log();
    EXPECT_EQ(cart.slot(1), 0x0FFFu);
    EXPECT_GE(cart.slot(2), 473u);
    EXPECT_LE(cart.slot(2), 511u);
    EXPECT_EQ(cart.slot(3), 0u);
    EXPECT_EQ(cart.slot(4), 1u);
    EXPECT_EQ(cart.slot(5), 0x5A5A5A5Au);
    EXPECT_EQ(cart.slot(6), 0u);
    EXPECT_EQ(cart.slot(7), 0x34u);
    EXPECT_EQ(cart.slot(8), 0x00000200u);
    EXPECT_EQ(cart.log().find("notice"), std::string::npos) << cart.log();
}

} // namespace
