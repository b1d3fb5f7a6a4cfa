// Processor behaviour that only a running program shows, on the whole machine model.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cart_harness.h"
#include "devices/sh2/peripherals/sh2_intc.h"

namespace {

using CartTest::Harness;

TEST(CpuCartTest, PcRelativeLoadsInDelaySlotsUseTheSlotsAddress) {
    Harness cart("cpu_pcrel_slot");
    ASSERT_TRUE(cart.run_until_done());
    const uint32_t want[] = {0x11111111, 0x4444, 0x33333333, 0x22222222, 0x33333333, 0x22222222};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(cart.slot(i + 1), want[i]) << "slot " << i + 1;
}

// Slots 1-6 hold the unsigned quotients in case order and slots 9-16 the signed ones. The signed
// expectations use C++ division, which truncates toward zero: -100 / 7 must read back as -14 and
// -7 / 100 as 0.
TEST(CpuCartTest, DivisionLoopsGiveTheQuotients) {
    Harness cart("cpu_div");
    ASSERT_TRUE(cart.run_until_done());
    const uint32_t unsigned_cases[][2] = {{100000, 7}, {0xFFFE0001, 0xFFFF}, {12345678, 1000}, {65535, 1},
                                          {0, 5},      {1000000, 65535}};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(cart.slot(1 + i), unsigned_cases[i][0] / unsigned_cases[i][1]) << "unsigned case " << i;
    const int32_t signed_cases[][2] = {{-100, 7},   {100, -7}, {-100, -7}, {32767, 3},
                                       {-32768, 1}, {7, 100},  {-7, 100},  {-30000, 30000}};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(static_cast<int32_t>(cart.slot(9 + i)), signed_cases[i][0] / signed_cases[i][1])
            << "signed case " << i;
}

TEST(CpuCartTest, MacWAccumulatesADotProductAndSaturatesWithS) {
    Harness cart("cpu_macw");
    ASSERT_TRUE(cart.run_until_done());
    const int16_t a[] = {32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767};
    const int16_t b[] = {32767, 32767, 32767, 32767, 32767, 32767, 32767, -2};
    int64_t sum = 0, saturated = 0;
    // 32767 squared is 1073676289, so the third product already takes the running total past
    // INT32_MAX (3221028867). Clamping after every step pins the saturated total there until the
    // final -65534 brings it to 2147418113. The unclamped sum, 7515668489, splits into a MACH of 1
    // and a MACL of 3220701193.
    for (int i = 0; i < 8; i++) {
        sum += a[i] * b[i];
        saturated = std::clamp<int64_t>(saturated + a[i] * b[i], INT32_MIN, INT32_MAX);
    }
    EXPECT_EQ(cart.slot(1), static_cast<uint32_t>(sum >> 32));
    EXPECT_EQ(cart.slot(2), static_cast<uint32_t>(sum));
    EXPECT_EQ(cart.slot(3), 1u); // an overflow sets MACH bit 0
    EXPECT_EQ(cart.slot(4), static_cast<uint32_t>(saturated));
    EXPECT_EQ(cart.slot(5), 16u); // eight words each
    EXPECT_EQ(cart.slot(6), 16u);
    // A second, small accumulation that never nears the limits: -15 + 20000 = 19985.
    EXPECT_EQ(cart.slot(7), static_cast<uint32_t>(3 * -5 + 100 * 200));
}

TEST(CpuCartTest, LevelTriggeredRequestIsTakenAfterLdcAndAgainAfterEachRte) {
    Harness cart("cpu_irq");
    // The test waits for slot 1 to reach each phase number. The word at SRAM_ADDR + 40 releases
    // the cartridge into the next phase once the request is raised or withdrawn.
    ASSERT_TRUE(cart.run_until_slot(1, 1));
    INTC::assert_irq(INTC::ITU0, 0); // timer channel 0's line, at the level the program gave it
    cart.write32(CartTest::SRAM_ADDR + 10 * 4, 1);
    ASSERT_TRUE(cart.run_until_slot(1, 2));
    EXPECT_EQ(cart.slot(2), 0u) << "taken at mask 15";
    EXPECT_EQ(cart.slot(3), 3u) << "the instruction after LDC ran before the three entries completed";
    // The line stays asserted, so the request is taken again after each RTE. Every entry must
    // still have returned to the address recorded in slot 8.
    for (int i = 5; i <= 7; i++)
        EXPECT_EQ(cart.slot(i), cart.slot(8)) << "entry " << i - 4 << " returned elsewhere";
    INTC::clear_irq(INTC::ITU0);
    // With the request withdrawn before phase 2, slot 4 must still read 3.
    cart.write32(CartTest::SRAM_ADDR + 10 * 4, 2);
    ASSERT_TRUE(cart.run_until_done(100000));
    EXPECT_EQ(cart.slot(4), 3u) << "a withdrawn request was taken";
}

TEST(CpuCartTest, NonMaskableRequestIsTakenAtMask15) {
    Harness cart("cpu_nmi");
    ASSERT_TRUE(cart.run_until_slot(1, 1));
    cart.run_cycles(50);
    INTC::assert_irq(INTC::NMI, 0); // a pulse
    // The request is cleared before the processor runs again, so it must be taken from the
    // assertion alone.
    INTC::clear_irq(INTC::NMI);
    ASSERT_TRUE(cart.run_until_done(100000));
    EXPECT_EQ(cart.slot(2) & 0xF0, 0xF0u) << "mask inside the handler";
    EXPECT_EQ(cart.slot(3) & 0xF0, 0xF0u) << "saved mask";
    EXPECT_EQ(cart.slot(4), 1u);
}

} // namespace
