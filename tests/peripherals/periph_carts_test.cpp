// The on-chip peripherals the way a game meets them: cartridge programs on the whole machine.

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "cart_harness.h"
#include "base/memory.h"
#include "devices/sh2/peripherals/sh2_serial.h"
#include "devices/sh2/peripherals/sh2_timers.h"

namespace {

using CartTest::DONE_MAGIC;

// The harness captures standard output, where failures are reported too: on failure, show the
// machine's log (with the failure messages in it) on standard error.
struct ShowLogOnFailure {
    // Held by reference, so the guard must be declared after the harness; it is then destroyed
    // first and can still read the log.
    const CartTest::Harness& cart;
    ~ShowLogOnFailure() {
        if (::testing::Test::HasFailure())
            std::fprintf(stderr, "%s", cart.log().c_str());
    }
};

TEST(PeripheralCartTest, TimerInClearModeInterruptsEveryPeriod) {
    // 250 << 2 = 1000 cycles between interrupts.
    constexpr int64_t PERIOD = 250 << 2; // general register 0 x clock / 4
    constexpr int64_t ACCEPT_DELAY = 1;  // the processor takes a request after one cycle
    CartTest::Harness cart("periph_timer_period");
    ShowLogOnFailure show{cart};
    int64_t start = -1;
    std::vector<int64_t> entries;
    // Steps one cycle at a time, so the test can note the exact cycle of each event, and stops at
    // DONE_MAGIC in slot 0 or after 100000 cycles.
    while (cart.slot(0) != DONE_MAGIC && cart.now() < 100000) {
        cart.run_cycles(1);
        // `start` is set on the first cycle the timer's event becomes valid.
        if (start < 0 && Timer::state.channels[0].event.is_valid())
            start = cart.now() - 1; // the instruction that wrote the master enable register
        // An entry is recorded on the cycle where pc - 4 equals the address the program put in
        // slot 1.
        if (cart.slot(1) && cart.cpu().pc - 4 == cart.slot(1))
            entries.push_back(cart.now());
    }
    ASSERT_EQ(cart.slot(0), DONE_MAGIC);
    EXPECT_EQ(cart.slot(2), 5u);
    ASSERT_EQ(entries.size(), 5u);
    for (size_t i = 0; i < entries.size(); i++)
        EXPECT_EQ(entries[i], start + PERIOD * int64_t(i + 1) + ACCEPT_DELAY) << "interrupt " << i;
}

TEST(PeripheralCartTest, PriorityRegisterDecidesBetweenTwoTimerChannels) {
    CartTest::Harness cart("periph_timer_priority");
    ShowLogOnFailure show{cart};
    ASSERT_TRUE(cart.run_until_done(200000));
    EXPECT_EQ(cart.slot(1), 0x21u) << "channel 1 at level 6 before channel 0 at level 3";
    EXPECT_EQ(cart.slot(2), 0x12u) << "channel 0 at level 6 before channel 1 at level 3";
    EXPECT_EQ(cart.slot(3), 0x12u) << "equal levels: channel 0 first";
    EXPECT_EQ(cart.slot(4), 0x1u) << "a channel at level 0 never interrupts";
}

TEST(PeripheralCartTest, DmaCopiesSixteenBitUnitsWithEachAddressMode) {
    constexpr uint32_t DST = 0x01010000;
    CartTest::Harness cart("periph_dma_modes");
    ShowLogOnFailure show{cart};
    ASSERT_TRUE(cart.run_until_done(100000));
    struct Copy {
        const char* name;
        uint32_t at;
        std::vector<uint16_t> words;
    };
    const Copy copies[] = {
        {"increment both", DST + 0x00, {0x1111, 0x2222, 0x3333, 0x4444, 0}},
        {"fixed source", DST + 0x20, {0x2222, 0x2222, 0x2222, 0x2222, 0}},
        {"decrementing source", DST + 0x40, {0x4444, 0x3333, 0x2222, 0x1111, 0}},
        {"decrementing destination", DST + 0x60, {0x4444, 0x3333, 0x2222, 0x1111, 0}},
        {"fixed destination", DST + 0x80, {0x4444, 0, 0, 0, 0}},
    };
    for (size_t k = 0; k < std::size(copies); k++) {
        SCOPED_TRACE(copies[k].name);
        // Each slot holds TCR in its low half and CHCR's low bits in its high half: bit 16 is
        // transfer end and bit 17 the enable.
        EXPECT_EQ(cart.slot(int(k) + 1) & 0xFFFF, 0u) << "TCR counted down to 0";
        EXPECT_EQ(cart.slot(int(k) + 1) >> 16 & 0x3, 0x3u) << "transfer end set, channel still enabled";
        // Each copy has four units; its fifth word must still be 0.
        for (size_t i = 0; i < copies[k].words.size(); i++)
            EXPECT_EQ(Bus::read16(copies[k].at + 2 * uint32_t(i)), copies[k].words[i]) << i;
    }
}

TEST(PeripheralCartTest, CountOfZeroMoves65536Units) {
    constexpr uint32_t DST = 0x01040000;
    CartTest::Harness cart("periph_dma_65536");
    ShowLogOnFailure show{cart};
    ASSERT_TRUE(cart.run_until_done(1000000));
    EXPECT_EQ(cart.slot(1), 0u);
    EXPECT_EQ(cart.slot(2), 0x5C0Bu);
    // Destination word i should equal i, sampled at both ends and in the middle.
    for (uint32_t i : {0u, 1u, 0x1234u, 0x8000u, 0xFFFFu})
        EXPECT_EQ(Bus::read16(DST + 2 * i), i) << std::hex << i;
    // The word just past the copy still holds 0xBEEF.
    EXPECT_EQ(Bus::read16(DST + 0x20000), 0xBEEF) << "nothing written past 65536 units";
}

TEST(PeripheralCartTest, DmaFedSerialPortStreamsMidiBytesAtTheMidiRate) {
    // 8 * 512 = 4096 cycles per byte.
    constexpr int64_t BYTE_CYCLES = 8 * 512; // 8 bits at 32 x (15 + 1) cycles each
    const std::vector<uint8_t> midi = {0x90, 0x3C, 0x64, 0x90, 0x40, 0x64, 0x80, 0x3C, 0x00, 0x80, 0x40, 0x00};
    CartTest::Harness cart("periph_midi_stream");
    ShowLogOnFailure show{cart};
    std::vector<uint8_t> bytes;
    std::vector<int64_t> times;
    // Records each byte the port sends, with the cycle it was sent on.
    Serial::set_tx_callback(1, [&](uint8_t b) {
        bytes.push_back(b);
        times.push_back(cart.now());
    });
    ASSERT_TRUE(cart.run_until_done(200000));
    EXPECT_EQ(cart.slot(1), 0x1703u);
    // Running three more byte times lets the port finish sending bytes the DMA handed over before
    // the program reported done.
    cart.run_cycles(3 * BYTE_CYCLES);
    EXPECT_EQ(bytes, midi);
    for (size_t i = 1; i < times.size(); i++)
        EXPECT_EQ(times[i] - times[i - 1], BYTE_CYCLES) << "byte " << i;
    std::string log = cart.log();
    EXPECT_NE(log.find("[Serial] set port1 baudrate: 31250 bit/s\n"), std::string::npos);
    size_t last = log.find("[Serial] port1 tx 00\n[Serial] port1 finished tx\n");
    EXPECT_NE(last, std::string::npos) << log;
    // "finished tx" appears exactly once: the port ran out of data only after the last byte.
    EXPECT_EQ(log.find("finished tx"), log.rfind("finished tx")) << "the port never ran dry mid-stream";
    // The final 00 comes after the last 40 in the log, so the stream was sent in order to its end.
    EXPECT_GT(last, log.rfind("[Serial] port1 tx 40\n"));
}

} // namespace
