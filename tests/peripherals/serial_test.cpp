/*
 * Checks the serial ports' transmit path against the timeline. Each test writes port registers
 * through write(), moves time with run_until(), then compares two things: the bytes each port's
 * callback received, with the time each arrived, and the log lines the writes produced. SetUp
 * installs one callback per port that records the byte and the current timestamp, so a delivery
 * time is the moment the byte's eighth bit finishes. The port raises its DMA transmit request
 * whenever its transmit register can take a byte, and the DMA test relies on that to keep the port
 * fed.
 */
#include "periph_fixture.h"

namespace {

// Port registers: offset 0xEC0 + 8 x port + register.
constexpr uint32_t MODE = 0, BITRATE = 1, CTRL = 2, TX_DATA = 3, STATUS = 4;
// The control-register bit that turns the transmitter on; with it clear, data writes are dropped.
constexpr uint8_t TX_ENABLE = 0x20;
// Example: port 1's status register is 0xEC0 + 8 × 1 + 4 = 0xECC, the address the read test uses.
constexpr uint32_t port_reg(int port, uint32_t reg) { return 0xEC0 + 8 * port + reg; }

// One byte handed to a port's callback and the timestamp it arrived at; compared whole, so a wrong
// time fails as surely as a wrong byte.
struct Delivery {
    uint8_t byte;
    int64_t time;
    friend bool operator==(const Delivery&, const Delivery&) = default;
};

struct SerialTest : PeriphTest {
    // One log per port, filled by the callbacks SetUp installs; only the bit-time test clears it
    // between its cases.
    std::vector<Delivery> delivered[Serial::PORT_COUNT];

    void SetUp() override {
        PeriphTest::SetUp();
        for (int p = 0; p < Serial::PORT_COUNT; p++)
            Serial::set_tx_callback(p, [this, p](uint8_t b) { delivered[p].push_back({b, now()}); });
    }
    static void write(int port, uint32_t reg, uint8_t value) { Serial::write8(port_reg(port, reg), value); }
};

TEST_F(SerialTest, ByteReachesTheCallbackAfterEightBitTimes) {
    write(1, CTRL, TX_ENABLE);
    run_until(1000);
    std::string out = output_of([&] {
        write(1, TX_DATA, 0xA5);
        run_until(2000);
    });
    // With no mode or bitrate written, the port takes 32 cycles per bit, so the byte written at
    // 1000 arrives 8 × 32 = 256 cycles later, at 1256.
    EXPECT_EQ(delivered[1], (std::vector<Delivery>{{0xA5, 1000 + 8 * 32}}));
    EXPECT_EQ(out, "[Serial] port1 tx A5\n[Serial] port1 finished tx\n");
    EXPECT_TRUE(delivered[0].empty());
}

TEST_F(SerialTest, BitTimeFollowsClockSelectAndBitrateFactor) {
    struct Case {
        uint8_t clock, bitrate;
        int cycles_per_bit;
        const char* line;
    };
    // The expected values fit cycles_per_bit = 32 × 4^clock × (bitrate + 1), and each logged rate
    // is 16,000,000 divided by that, truncated: clock 2, bitrate 9 gives 32 × 16 × 10 = 5120
    // cycles and 3125 bit/s; clock 3, bitrate 255 gives 524288 cycles and 30 bit/s.
    const Case cases[] = {
        {0, 0, 32, "[Serial] set port0 baudrate: 500000 bit/s\n"},
        {0, 15, 512, "[Serial] set port0 baudrate: 31250 bit/s\n"},
        {1, 3, 512, "[Serial] set port0 baudrate: 31250 bit/s\n"},
        {2, 9, 5120, "[Serial] set port0 baudrate: 3125 bit/s\n"},
        {3, 255, 524288, "[Serial] set port0 baudrate: 30 bit/s\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Cleared so that each case sees exactly its own one byte.
        delivered[0].clear();
        // Mode goes first because the bit time is recomputed only on a bitrate write, as the next
        // test shows.
        write(0, MODE, c.clock);
        std::string out = output_of([&] { write(0, BITRATE, c.bitrate); });
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(Serial::state.ports[0].cycles_per_bit, c.cycles_per_bit);
        write(0, CTRL, TX_ENABLE);
        int64_t start = now();
        write(0, TX_DATA, 0x3C);
        // Delivery is due exactly eight bit times after the data write, so time runs to that
        // moment and no further.
        run_until(start + 8 * c.cycles_per_bit);
        EXPECT_EQ(delivered[0], (std::vector<Delivery>{{0x3C, start + 8 * c.cycles_per_bit}}));
    }
}

TEST_F(SerialTest, ModeWriteTakesEffectAtTheNextBitrateWrite) {
    write(0, BITRATE, 1);
    write(0, MODE, 1);
    // The mode write stored clock 1 but left the bit time at 32 × (1 + 1) = 64 from the first
    // bitrate write; the second bitrate write gives 32 × 4 × 2 = 256.
    EXPECT_EQ(Serial::state.ports[0].cycles_per_bit, 64);
    write(0, BITRATE, 1);
    EXPECT_EQ(Serial::state.ports[0].cycles_per_bit, 256);
}

TEST_F(SerialTest, SecondByteWaitsAndFollowsWithoutAGap) {
    write(0, CTRL, TX_ENABLE);
    EXPECT_EQ(DMAC::state.requests[DMAC::REQ_SCI0_TX], 1) << "an enabled empty port raises its line";
    write(0, TX_DATA, 0x01);
    EXPECT_EQ(DMAC::state.requests[DMAC::REQ_SCI0_TX], 1) << "the first byte goes straight to the shifter";
    write(0, TX_DATA, 0x02);
    EXPECT_EQ(DMAC::state.requests[DMAC::REQ_SCI0_TX], 0) << "the second waits and fills the register";
    // At 256 the first byte has shifted out, and the waiting one moves straight into the shifter;
    // so the second arrives one byte time later, at 512, with no idle gap.
    run_until(256);
    EXPECT_EQ(DMAC::state.requests[DMAC::REQ_SCI0_TX], 1) << "room again once the second moves to the shifter";
    run_until(1000);
    EXPECT_EQ(delivered[0], (std::vector<Delivery>{{0x01, 256}, {0x02, 512}}));
}

TEST_F(SerialTest, WriteWhileTheRegisterIsFullReplacesTheWaitingByte) {
    write(0, CTRL, TX_ENABLE);
    std::string out = output_of([&] {
        write(0, TX_DATA, 0x01);
        write(0, TX_DATA, 0x02);
        // 0x03 replaces the waiting 0x02; at 100 the register still holds 0x03, so 0x04 then
        // replaces that too.
        write(0, TX_DATA, 0x03);
        run_until(100);
        write(0, TX_DATA, 0x04);
        run_until(1000);
    });
    // Two writes hit a full register, but a notice prints only once until Log::reset_notices.
    EXPECT_EQ(count(out, "[Serial] notice: check \"port->status.tx_empty && port->ctrl.tx_enable\" failed"), 1) << out;
    EXPECT_EQ(delivered[0], (std::vector<Delivery>{{0x01, 256}, {0x04, 512}}));
}

TEST_F(SerialTest, DisablingTheTransmitterDropsTheWaitingByteOnly) {
    write(1, CTRL, TX_ENABLE);
    write(1, TX_DATA, 0x11);
    write(1, TX_DATA, 0x22);
    // Clearing the control register drops 0x22 from the transmit register, while 0x11, already in
    // the shifter, still finishes at 256.
    write(1, CTRL, 0);
    std::string out = output_of([&] {
        run_until(1000);
        write(1, TX_DATA, 0x33); // disabled: dropped
        run_until(2000);
    });
    EXPECT_EQ(delivered[1], (std::vector<Delivery>{{0x11, 256}}));
    EXPECT_NE(out.find("[Serial] port1 tx 11\n[Serial] port1 finished tx\n"), std::string::npos) << out;
    EXPECT_NE(out.find("while the transmitter is disabled; the byte is dropped"), std::string::npos) << out;
}

TEST_F(SerialTest, PortWithoutCallbackShiftsAndDropsItsBytes) {
    // With no callback, the port still times and logs the byte; only the hand-off is skipped.
    Serial::set_tx_callback(0, nullptr);
    write(0, CTRL, TX_ENABLE);
    std::string out = output_of([&] {
        write(0, TX_DATA, 0x7E);
        run_until(256);
    });
    EXPECT_EQ(out, "[Serial] port0 tx 7E\n[Serial] port0 finished tx\n");
}

TEST_F(SerialTest, ReadsReturnZeroAndUnmodelledSettingsAreNoticedOnce) {
    std::string out = output_of([&] {
        // 0xECC decodes to port 1, register 4, the status register; it reads as 0 and logs the
        // port and register.
        EXPECT_EQ(Serial::read8(0xECC), 0);
        write(1, STATUS, 0x80);
        write(0, 5, 0x12);
        write(0, 5, 0x12);
        write(0, MODE, 0x84); // synchronous, multiprocessor
        write(0, MODE, 0x84);
        write(0, BITRATE, 0);
        write(0, BITRATE, 0);
    });
    EXPECT_NE(out.find("[Serial] read port1 reg4\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[Serial] write port1 status: 80\n"), std::string::npos) << out;
    // Every unmodelled write above is made twice, and each notice must appear exactly once.
    EXPECT_EQ(count(out, "[Serial] notice: check \"0\" failed: write of unmodelled register EC5"), 1) << out;
    EXPECT_EQ(count(out, "[Serial] notice: check \"!(value & ~0x3)\" failed"), 1) << out;
    EXPECT_EQ(count(out, "[Serial] notice: check \"!mode.sync_mode\" failed"), 1) << out;
    // 0x84 leaves the clock-select bits at 0, so bitrate 0 still gives the 32 cycles of the
    // table's first row.
    EXPECT_EQ(Serial::state.ports[0].cycles_per_bit, 32) << "asynchronous timing kept";
}

// The console streams MIDI bytes this way: a DMA channel on port 1's transmit line writes each byte
// into the transmit register whenever the port can take one.
TEST_F(SerialTest, DmaFedStreamKeepsThePortBusyByteAfterByte) {
    constexpr uint32_t SRC = 0x01000100;
    const uint8_t bytes[] = {0x90, 0x3C, 0x7F, 0x80, 0x3C, 0x00};
    // The bytes go into memory through the bus so that the DMA channel reads them from there.
    for (uint32_t i = 0; i < sizeof bytes; i++)
        Bus::write8(SRC + i, bytes[i]);
    // Bitrate 15 at clock 0 gives 512 cycles per bit, 4096 per byte.
    write(1, BITRATE, 15);
    DMAC::write16(0xF48, 1);
    DMAC::write32(0xF50, SRC);
    DMAC::write32(0xF54, 0x05FFFECB); // port 1's transmit data register
    DMAC::write16(0xF5A, sizeof bytes);
    DMAC::write16(0xF5E, 0x1701); // fixed destination, incrementing source, line 7, bytes, enable
    // With the transmitter off, the port's request line is low, so no transfer has started and the
    // count is untouched.
    EXPECT_EQ(DMAC::state.channels[1].tcr, sizeof bytes) << "the port is not enabled yet";
    run_until(100);
    std::string out = output_of([&] {
        write(1, CTRL, TX_ENABLE);
        // Enabling raises the line. The DMA writes one byte, which goes straight to the shifter;
        // since the line stays up, it writes a second, which waits. That leaves 6 − 2 = 4.
        EXPECT_EQ(DMAC::state.channels[1].tcr, sizeof bytes - 2) << "one byte shifting, one waiting";
        run_until(100 + 8 * 4096);
    });
    ASSERT_EQ(delivered[1].size(), sizeof bytes);
    for (size_t i = 0; i < sizeof bytes; i++)
        EXPECT_EQ(delivered[1][i], (Delivery{bytes[i], 100 + 4096 * int64_t(i + 1)})) << i;
    // A single finished-tx line shows the port never went idle between bytes.
    EXPECT_EQ(count(out, "finished tx"), 1);
    EXPECT_NE(out.find("[Serial] port1 tx 00\n[Serial] port1 finished tx\n"), std::string::npos) << out;
    // After all six transfers, the channel's control register reads back with bit 1 set beyond the
    // 0x1701 written.
    EXPECT_EQ(DMAC::read16(0xF5E), 0x1703);
}

} // namespace
