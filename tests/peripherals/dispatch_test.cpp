#include "devices/sh2/onchip.h"
#include "periph_fixture.h"

namespace {

using DispatchTest = PeriphTest;

TEST_F(DispatchTest, EachWidthReachesItsPeripheralThroughAnyMirror) {
    Bus::write8(0x05FFFEC9, 0x0F); // serial port 1 bitrate factor
    EXPECT_EQ(Serial::state.ports[1].bitrate, 0x0F);
    Bus::write16(0x05FFFF0A, 0x1234); // timer 0 general register 0
    EXPECT_EQ(Bus::read16(0x0500010A), 0x1234);
    Bus::write8(0x05FFFF00, 0x00); // timer master enable
    EXPECT_EQ(Bus::read8(0x05FFFF00), 0x60);
    Bus::write32(0x05FFFF50, 0x01000000); // DMA channel 1 source
    EXPECT_EQ(DMAC::state.channels[1].sar, 0x01000000u);
    Bus::write16(0x05FFFF5A, 7);
    EXPECT_EQ(Bus::read16(0x05ABCD5A), 7);
    Bus::write16(0x05000188, 0x0050); // IPRC through the lowest mirror
    EXPECT_EQ(Bus::read16(0x05FFFF88), 0x0050);
    Bus::write8(0x05FFFF89, 0x30);
    EXPECT_EQ(Bus::read8(0x05000189), 0x30);
}

TEST_F(DispatchTest, UnansweredAccessesAreLoggedAndIgnored) {
    Bus::write16(0x05FFFF5A, 7);
    std::string out = output_of([] {
        EXPECT_EQ(Bus::read32(0x05FFFF40), 0u);
        Bus::write8(0x05FFFFE0, 0x55);
        Bus::write16(0x05FFFEC0, 0x1234); // serial ports answer bytes only
        Bus::write8(0x05FFFF5B, 0x01);    // the DMA controller answers no bytes
        EXPECT_EQ(Bus::read16(0x05FFFEC2), 0);
        Bus::write32(0x05FFFF0A, 0xAABBCCDD); // nor does the timer answer longs
        EXPECT_EQ(Bus::read8(0x05FFFF4E), 0);
    });
    EXPECT_EQ(out, "[OCPM] read32 00000F40\n"
                   "[OCPM] write8 00000FE0: 55\n"
                   "[OCPM] write16 00000EC0: 1234\n"
                   "[OCPM] write8 00000F5B: 01\n"
                   "[OCPM] read16 00000EC2\n"
                   "[OCPM] write32 00000F0A: AABBCCDD\n"
                   "[OCPM] read8 00000F4E\n");
    EXPECT_EQ(DMAC::state.channels[1].tcr, 7u);
    EXPECT_EQ(Serial::state.ports[0].mode.clock, 0);
    EXPECT_EQ(Timer::state.channels[0].general[0], 0u);
}

} // namespace
