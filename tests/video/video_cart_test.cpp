// Video cartridges: the chip driven by a program on the processor.
#include <gtest/gtest.h>

#include "video_cart.h"

namespace {

TEST_F(VideoCart, GameSeesRegistersBlankingSyncFillAndMemories) {
    CartRun r = run_cart("video_regs", 2'000'000);
    ASSERT_TRUE(r.done) << r.log_tail();
    EXPECT_EQ(r.slots[1], 0x0FFFu);
    EXPECT_GE(r.slots[2], 473u);
    EXPECT_LE(r.slots[2], 511u);
    EXPECT_EQ(r.slots[3], 0u);
    EXPECT_EQ(r.slots[4], 1u);
    EXPECT_EQ(r.slots[5], 0x5A5A5A5Au);
    EXPECT_EQ(r.slots[6], 0u);
    EXPECT_EQ(r.slots[7], 0x34u);
    EXPECT_EQ(r.slots[8], 0x00000200u);
    EXPECT_EQ(r.log.find("notice"), std::string::npos) << r.log_tail();
}

TEST_F(VideoCart, VerticalSyncNmiReachesTheGameOncePerFrame) {
    CartRun r = run_cart("video_nmi", 3'000'000);
    ASSERT_TRUE(r.done) << r.log_tail();
    EXPECT_EQ(r.slots[1], 5u);
    EXPECT_EQ(r.slots[2], 473u); // taken within the first blanking line
    // Five frames of 266419 cycles after the first vertical sync, which comes after 223 lines.
    EXPECT_GE(r.now, 223 * 1013 + 4 * 266419);
    EXPECT_LT(r.now, 223 * 1013 + 5 * 266419);
}

} // namespace
