// The processor's 1 KiB on-chip RAM as the bus serves it: big-endian, and an access that runs
// past the last byte wraps to the first instead of leaving the array.

#include <gtest/gtest.h>

#include <vector>

#include "base/memory.h"

namespace {

class OnChipRamTest : public ::testing::Test {
protected:
    void SetUp() override { Memory::initialize(std::vector<uint8_t>(Memory::BIOS_SIZE, 0)); }
    void TearDown() override { Memory::shutdown(); }
};

TEST_F(OnChipRamTest, WidthsShareBigEndianBytes) {
    Bus::write8(0x0F000000, 0x12);
    Bus::write8(0x0F000001, 0x34);
    EXPECT_EQ(Bus::read16(0x0F000000), 0x1234);
    Bus::write32(0x0F000004, 0x11223344);
    EXPECT_EQ(Bus::read32(0x0F000004), 0x11223344u);
    EXPECT_EQ(Bus::read8(0x0F000005), 0x22);
    EXPECT_EQ(Bus::read16(0x0F000006), 0x3344);
    // Bits 28-31 are not decoded: the same RAM answers through every such alias.
    EXPECT_EQ(Bus::read32(0xFF000004), 0x11223344u);
}

TEST_F(OnChipRamTest, AccessesPastTheEndWrapWithinTheRam) {
    Bus::write32(0x0F000000, 0);
    Bus::write32(0x0F0003FE, 0xA1B2C3D4);
    EXPECT_EQ(Bus::read8(0x0F0003FE), 0xA1);
    EXPECT_EQ(Bus::read8(0x0F0003FF), 0xB2);
    EXPECT_EQ(Bus::read16(0x0F000000), 0xC3D4);
    EXPECT_EQ(Bus::read32(0x0F0003FE), 0xA1B2C3D4u);
    Bus::write16(0x0F0003FF, 0x5566);
    EXPECT_EQ(Bus::read8(0x0F0003FF), 0x55);
    EXPECT_EQ(Bus::read8(0x0F000000), 0x66);
}

} // namespace
