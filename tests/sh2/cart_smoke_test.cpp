// The cartridge pipeline end to end: the smallest cartridge runs on the machine model.

#include <gtest/gtest.h>

#include "cart_harness.h"

TEST(CartHarnessTest, SmokeCartridgeReportsItsResultAndFinishes) {
    CartTest::Harness cart("smoke");
    ASSERT_TRUE(cart.run_until_done(100000));
    EXPECT_EQ(cart.slot(1), 42u);
    EXPECT_EQ(cart.log().find("unrecognized"), std::string::npos) << cart.log();
}
