/*
 * Drives the DMA controller through its registers and checks memory and the channel registers
 * afterwards. Each test programs a channel's source, destination and count, then writes CHCR with
 * the enable bit. The results are checked right after that write, because the transfer runs inside
 * the register write or request call that starts it. The fixture fills sixteen source words first,
 * and the tests copy from them.
 */
#include "periph_fixture.h"

namespace {

constexpr uint32_t SRC = 0x01001000;
constexpr uint32_t DST = 0x01002000;
constexpr uint32_t CH0 = 0xF40; // channel 0's register block
constexpr uint32_t DMAOR = 0xF48;
// Offsets within a channel's block; blocks are 0x10 apart, so channel 1's CHCR is at 0xF5E and
// channel 3's is at 0xF7E.
constexpr uint32_t SAR = 0x0, DAR = 0x4, TCR = 0xA, CHCR = 0xE;

struct DmacTest : PeriphTest {
    void SetUp() override {
        PeriphTest::SetUp();
        // The words are 0x1100, 0x2200, ... 0xFF00, and the last one is truncated to 0x1000.
        for (uint32_t i = 0; i < 16; i++)
            Bus::write16(SRC + 2 * i, static_cast<uint16_t>(0x1100 * (i + 1)));
    }
    // Addresses are written as 32-bit values and the count as a 16-bit one, the widths the
    // controller answers for these registers.
    static void setup(uint32_t ch, uint32_t sar, uint32_t dar, uint16_t tcr) {
        DMAC::write32(CH0 + 0x10 * ch + SAR, sar);
        DMAC::write32(CH0 + 0x10 * ch + DAR, dar);
        DMAC::write16(CH0 + 0x10 * ch + TCR, tcr);
    }
    static uint16_t chcr(uint32_t ch) { return DMAC::read16(CH0 + 0x10 * ch + CHCR); }
    static const DMAC::Channel& channel(int ch) { return DMAC::state.channels[ch]; }
};

struct ModeCase {
    const char* name;
    uint16_t chcr;
    uint32_t sar, dar;
    uint32_t end_sar, end_dar;
    std::vector<std::pair<uint32_t, uint16_t>> expected; // destination words after the copy
};

TEST_F(DmacTest, AutoRequestCopiesWithEachAddressMode) {
    // In these CHCR values, bits 15-14 pick the destination mode and bits 13-12 the source mode (0
    // fixed, 1 increment, 2 decrement, 3 fixed as well). 0xC in bits 11-8 is auto request, bit 3
    // selects 16-bit units and bit 0 enables the channel. With four units, decrementing from SRC +
    // 6 ends at SRC + 6 - 8 = SRC - 2. Byte units move four bytes, which fill two words.
    const ModeCase cases[] = {
        {"increment both",
         0x5C09,
         SRC,
         DST,
         SRC + 8,
         DST + 8,
         {{DST, 0x1100}, {DST + 2, 0x2200}, {DST + 4, 0x3300}, {DST + 6, 0x4400}}},
        {"fixed source",
         0x4C09,
         SRC + 2,
         DST,
         SRC + 2,
         DST + 8,
         {{DST, 0x2200}, {DST + 2, 0x2200}, {DST + 4, 0x2200}, {DST + 6, 0x2200}}},
        {"source mode 3 is fixed", 0x7C09, SRC + 2, DST, SRC + 2, DST + 8, {{DST, 0x2200}, {DST + 6, 0x2200}}},
        {"decrement source",
         0x6C09,
         SRC + 6,
         DST,
         SRC - 2,
         DST + 8,
         {{DST, 0x4400}, {DST + 2, 0x3300}, {DST + 4, 0x2200}, {DST + 6, 0x1100}}},
        {"decrement destination",
         0x9C09,
         SRC,
         DST + 6,
         SRC + 8,
         DST - 2,
         {{DST + 6, 0x1100}, {DST + 4, 0x2200}, {DST + 2, 0x3300}, {DST, 0x4400}}},
        {"fixed destination keeps the last unit", 0x1C09, SRC, DST, SRC + 8, DST, {{DST, 0x4400}, {DST + 2, 0}}},
        {"byte units", 0x5C01, SRC, DST, SRC + 4, DST + 4, {{DST, 0x1100}, {DST + 2, 0x2200}, {DST + 4, 0}}},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Zeroes DST - 4 to DST + 10, so an earlier case's output cannot pass for this one and the
        // words just past the expected range read 0.
        for (uint32_t i = 0; i < 8; i++)
            Bus::write16(DST - 4 + 2 * i, 0);
        // Resets the channels between cases; DMAOR = 1 then sets the master enable again.
        DMAC::initialize();
        DMAC::write16(DMAOR, 1);
        setup(0, c.sar, c.dar, 4);
        DMAC::write16(CH0 + CHCR, c.chcr);
        for (auto [addr, value] : c.expected)
            EXPECT_EQ(Bus::read16(addr), value) << std::hex << addr;
        EXPECT_EQ(channel(0).sar, c.end_sar);
        EXPECT_EQ(channel(0).dar, c.end_dar);
        EXPECT_EQ(channel(0).tcr, 0u);
        // Bit 1 of CHCR is transfer end; all other bits read back as written.
        EXPECT_EQ(chcr(0), c.chcr | 2) << "transfer end is set";
    }
}

// A count of 0 moves 0x10000 words, that is 0x20000 bytes, so the last word lands at BIG_DST +
// 0x1FFFE with 0xFFFF ^ 0x5A5A in it.
TEST_F(DmacTest, CountOfZeroMoves65536Units) {
    constexpr uint32_t BIG_SRC = 0x01000000, BIG_DST = 0x01040000;
    for (uint32_t i = 0; i < 0x10000; i++)
        Bus::write16(BIG_SRC + 2 * i, static_cast<uint16_t>(i ^ 0x5A5A));
    DMAC::write16(DMAOR, 1);
    setup(1, BIG_SRC, BIG_DST, 0);
    EXPECT_EQ(DMAC::read16(0xF5A), 0) << "65536 reads back as 0";
    DMAC::write16(0xF5E, 0x5C09);
    EXPECT_EQ(channel(1).dar, BIG_DST + 0x20000);
    EXPECT_EQ(Bus::read16(BIG_DST), 0x5A5A);
    EXPECT_EQ(Bus::read16(BIG_DST + 0x1FFFE), 0xFFFF ^ 0x5A5A);
    EXPECT_EQ(Bus::read16(BIG_DST + 0x20000), 0) << "nothing beyond the count";
}

TEST_F(DmacTest, MasterEnableGatesEveryChannelAndStartsWaitingOnes) {
    setup(2, SRC, DST, 2);
    // Channel 2 is enabled while DMAOR is still 0, so it waits instead of running.
    DMAC::write16(0xF6E, 0x5C09);
    EXPECT_EQ(Bus::read16(DST), 0) << "DME is 0";
    EXPECT_EQ(channel(2).tcr, 2u);
    // Setting the master enable starts the waiting channel within this write.
    DMAC::write16(DMAOR, 1);
    EXPECT_EQ(DMAC::read16(DMAOR), 1);
    EXPECT_EQ(Bus::read16(DST + 2), 0x2200);
    EXPECT_EQ(chcr(2), 0x5C0B);
}

TEST_F(DmacTest, TransferEndCanBeClearedButNotSet) {
    DMAC::write16(DMAOR, 1);
    setup(0, SRC, DST, 1);
    // Transfer end only reads back as 1 after a transfer completes, so this reads back as 0x5C08.
    DMAC::write16(CH0 + CHCR, 0x5C0A); // bit 1 written while the channel is disabled
    EXPECT_EQ(chcr(0), 0x5C08);
    DMAC::write16(CH0 + CHCR, 0x5C09);
    EXPECT_EQ(chcr(0), 0x5C0B);
    // Cleared so the writes below can show whether anything gets copied again.
    Bus::write16(DST, 0);
    DMAC::write16(CH0 + CHCR, 0x5C0B); // writing 1 leaves it set: nothing runs again
    EXPECT_EQ(chcr(0), 0x5C0B);
    DMAC::write16(CH0 + CHCR, 0x5C08); // disabled, written 0: cleared
    EXPECT_EQ(chcr(0), 0x5C08);
    // TCR was left at 0 by the earlier transfer, since setup is not called again.
    DMAC::write16(CH0 + CHCR, 0x5C09); // count 0, line up: a zero-unit transfer completes at once
    EXPECT_EQ(chcr(0), 0x5C0B);
    EXPECT_EQ(Bus::read16(DST), 0);
}

TEST_F(DmacTest, RequestLineDrivesTheChannelAndIsTestedBeforeEveryUnit) {
    DMAC::write16(DMAOR, 1);
    setup(3, SRC, DST, 3);
    DMAC::write16(0xF7E, 0x5309); // line 3, which nothing else drives
    EXPECT_EQ(channel(3).tcr, 3u);
    // All three units run within this call while the line stays high.
    DMAC::set_request(3);
    EXPECT_EQ(channel(3).tcr, 0u);
    EXPECT_EQ(Bus::read16(DST + 4), 0x3300);

    // A channel on a line that is lowered stops; it resumes where it stopped.
    setup(3, SRC, DST + 0x100, 3);
    // With the line lowered, the enabling write below moves nothing and TCR stays at 3.
    DMAC::clear_request(3);
    DMAC::write16(0xF7E, 0x5309);
    EXPECT_EQ(channel(3).tcr, 3u);
    DMAC::set_request(3);
    EXPECT_EQ(channel(3).tcr, 0u);
}

TEST_F(DmacTest, TransferIntoTheControllersOwnRegistersFinishesCleanly) {
    // Channel 0 writes three words into its own CHCR. Each such write asks the controller to start
    // channels while channel 0's transfer is running; it must neither restart it nor run past its count.
    for (uint32_t i = 0; i < 3; i++)
        Bus::write16(SRC + 2 * i, 0x1C09);
    // A marker just past the three copied words: SRC + 6 is never read, because SAR stops there.
    Bus::write16(SRC + 6, 0xDEAD);
    DMAC::write16(DMAOR, 1);
    // 0x05FFFF4E reaches channel 0's own CHCR (0xF4E) through the on-chip mirror. The fixed
    // destination mode in 0x1C09 makes every unit write 0x1C09 there, keeping the channel enabled.
    setup(0, SRC, 0x05FFFF4E, 3);
    DMAC::write16(CH0 + CHCR, 0x1C09);
    EXPECT_EQ(channel(0).tcr, 0u);
    EXPECT_EQ(channel(0).sar, SRC + 6);
    EXPECT_EQ(chcr(0), 0x1C0B);
}

TEST_F(DmacTest, CompletionInterruptIsNotRaisedAndNoticedOnce) {
    DMAC::write16(DMAOR, 1);
    // Gives the DMA sources nonzero levels in IPRC's high byte, so an interrupt request would have
    // a level if one were raised.
    INTC::write16(0xF88, 0xFF00);
    std::string out = output_of([] {
        for (int i = 0; i < 2; i++) {
            setup(0, SRC, DST, 2);
            // 0x5C0D also sets bit 2, the interrupt enable. The following write clears it again,
            // so the second round reaches the same check.
            DMAC::write16(CH0 + CHCR, 0x5C0D);
            DMAC::write16(CH0 + CHCR, 0x5C0C);
        }
    });
    EXPECT_EQ(count(out, "[DMAC] notice: check \"!ctrl.irq_enable\" failed"), 1) << out;
    EXPECT_EQ(Bus::read16(DST + 2), 0x2200) << "the transfer still runs";
    // The enabled interrupt leads to no request at the processor.
    EXPECT_EQ(last_irq_request(), (IrqRequest{0, 0}));
}

TEST_F(DmacTest, UnmodelledRegistersAreIgnoredWithOneNotice) {
    setup(1, SRC, DST, 5);
    std::string out = output_of([] {
        // A 16-bit access to half of channel 1's 32-bit SAR.
        EXPECT_EQ(DMAC::read16(0xF50), 0); // SAR halves
        DMAC::write16(0xF58, 0xFFFF);
        DMAC::write16(0xF58, 0xFFFF);
        DMAC::write32(0xF5A, 0xFFFFFFFF);
    });
    EXPECT_EQ(count(out, "16-bit write of unmodelled register F58"), 1) << out;
    EXPECT_EQ(count(out, "16-bit read of unmodelled register F50"), 1) << out;
    EXPECT_EQ(count(out, "32-bit write of unmodelled register F5A"), 1) << out;
    // Neither the rejected writes nor the 32-bit write at 0xF5A changed the count or DMAOR.
    EXPECT_EQ(channel(1).tcr, 5u);
    EXPECT_EQ(DMAC::read16(DMAOR), 0);
}

} // namespace
