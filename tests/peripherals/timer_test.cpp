/*
 * Checks the on-chip timer channels through their registers. Each test programs a channel's
 * control, compare and interrupt-enable registers, then starts it through the shared master-enable
 * register. It then moves time with run_until() and reads back the flags, the counter and the
 * request the interrupt controller passed to the processor. SetUp gives channels 0 and 1 interrupt
 * levels, so their matches appear as requests; channels 3 and 4 get none. A channel counts only
 * while its master-enable bit is set; the later tests cover settings the model does not implement
 * and the single notice each one produces.
 */
#include "periph_fixture.h"

namespace {

// Registers shared by all channels, ahead of the per-channel blocks.
constexpr uint32_t MASTER_ENABLE = 0xF00, SYNC_CTRL = 0xF01, MODE = 0xF02;
// Channels 0 to 3 sit 10 bytes apart; channel 4's block starts further on.
constexpr uint32_t CHANNEL_BASE[Timer::NUM_TIMERS] = {0xF04, 0xF0E, 0xF18, 0xF22, 0xF32};
// Offsets within a channel's block; the counter and both general registers are 16-bit.
constexpr uint32_t CTRL = 0, IO_CTRL = 1, INTR_ENABLE = 2, INTR_FLAG = 3, COUNTER = 4, GENERAL0 = 6, GENERAL1 = 8;

struct TimerTest : PeriphTest {
    void SetUp() override {
        PeriphTest::SetUp();
        INTC::write16(0xF88, 0x0053); // ITU0 level 5, ITU1 level 3
    }
    // In these tests, control's 0x20 bit selects clearing on a general register 0 match, and its
    // low bits give one count every 2^clock cycles.
    static void program(int ch, uint8_t ctrl, uint16_t general0, uint8_t intr_enable = 1) {
        Timer::write8(CHANNEL_BASE[ch] + CTRL, ctrl);
        Timer::write16(CHANNEL_BASE[ch] + GENERAL0, general0);
        Timer::write8(CHANNEL_BASE[ch] + INTR_ENABLE, intr_enable);
    }
    // Only the low three bits are kept, because the upper bits read as set (0x78 with no flags).
    static uint8_t flags(int ch) { return Timer::read8(CHANNEL_BASE[ch] + INTR_FLAG) & 0x7; }
    // Writing 0 clears the flags; writing 1s clears nothing, as the enable test checks.
    static void clear_flags(int ch) { Timer::write8(CHANNEL_BASE[ch] + INTR_FLAG, 0); }
    static uint16_t counter(int ch) { return Timer::read16(CHANNEL_BASE[ch] + COUNTER); }
};

TEST_F(TimerTest, ClearOnCompareInterruptsEveryGeneralTimesPrescaleCycles) {
    struct Case {
        uint8_t clock;
        uint16_t general0;
    };
    // The period is general0 << clock: {2, 1000} matches every 4000 cycles, {3, 0xFFFF} every
    // 524280, {0, 1} every cycle.
    const Case cases[] = {{2, 1000}, {0, 1}, {1, 3}, {3, 0xFFFF}, {0, 0x8000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "clock " << int(c.clock) << ", general " << c.general0);
        // Stopping and re-initializing between cases restarts each channel at count 0 with no
        // flags.
        Timer::write8(MASTER_ENABLE, 0);
        Timer::initialize();
        run_until(now() + 123); // start off any prescaler boundary
        program(0, static_cast<uint8_t>(0x20 | c.clock), c.general0);
        int64_t start = now();
        int64_t period = int64_t{c.general0} << c.clock;
        // Counting is anchored at this write, not at a global prescaler edge, so matches fall
        // exactly at start + n × period.
        Timer::write8(MASTER_ENABLE, 0x01);
        for (int n = 1; n <= 3; n++) {
            // One cycle early, nothing may be flagged or requested.
            run_until(start + n * period - 1);
            EXPECT_EQ(flags(0), 0) << "before match " << n;
            EXPECT_EQ(last_irq_request(), (IrqRequest{0, 0}));
            run_until(start + n * period);
            EXPECT_EQ(flags(0), 1) << "at match " << n;
            EXPECT_EQ(last_irq_request(), (IrqRequest{80, 5}));
            // Cleared each time so that the next match can be seen, and so that the request drops.
            clear_flags(0);
            EXPECT_EQ(last_irq_request(), (IrqRequest{0, 0})) << "clearing the flag withdraws the request";
        }
    }
}

TEST_F(TimerTest, FreeRunningCounterMatchesOnceAndKeepsCountingThroughTheWrap) {
    // Control 0x00 means clock 0 with no clearing, so the counter runs past 100 to 0xFFFF and
    // wraps.
    program(1, 0x00, 100);
    std::string out = output_of([&] {
        Timer::write8(MASTER_ENABLE, 0x02);
        run_until(100);
        EXPECT_EQ(flags(1), 1);
        EXPECT_EQ(last_irq_request(), (IrqRequest{84, 3}));
        clear_flags(1);
        // After the wrap at 0x10000, the count equals the cycles since then: 99.
        run_until(0x10000 + 99);
        EXPECT_EQ(flags(1), 0) << "an overflow sets no flag";
        EXPECT_EQ(counter(1), 99);
        run_until(0x10000 + 100);
        EXPECT_EQ(flags(1), 1) << "the channel counted on after the wrap";
        // Two more wraps pass, yet the overflow notice is printed only once.
        run_until(3 * 0x10000 + 100);
    });
    EXPECT_EQ(count(out, "[Timer] notice: check \"0\" failed: counter overflow"), 1) << out;
}

TEST_F(TimerTest, StartedPastBothCompareValuesRunsToTheWrap) {
    // Clock 1 with both compare values 0: the counter starts at 0 but does not match then. The
    // first match comes when it wraps back to 0, after 0x10000 counts of 2 cycles each.
    program(0, 0x21, 0);
    Timer::write16(CHANNEL_BASE[0] + GENERAL1, 0);
    std::string out = output_of([&] {
        Timer::write8(MASTER_ENABLE, 0x01);
        run_until(2 * 0x10000 - 1);
        EXPECT_EQ(flags(0), 0);
        run_until(2 * 0x10000);
    });
    EXPECT_EQ(flags(0), 1) << "general register 0 = 0 matches at the wrap";
    EXPECT_EQ(count(out, "counter overflow is not modelled"), 1) << out;
    EXPECT_EQ(count(out, "compare match with general register 1 is not modelled"), 1) << out;
    // The channel still has an event scheduled after the match, so it keeps counting.
    EXPECT_TRUE(Timer::state.channels[0].event.is_valid());
}

TEST_F(TimerTest, CompareValueWrittenWhileCountingTakesEffectFromTheCurrentCount) {
    program(0, 0x21, 1000); // clock 1: one count every 2 cycles
    Timer::write8(MASTER_ENABLE, 0x01);
    // Clock 1 counts every 2 cycles, so 600 cycles is count 300. The new value 500 is 200 counts,
    // or 400 cycles, away, so the match falls at 1000.
    run_until(600); // count 300
    Timer::write16(CHANNEL_BASE[0] + GENERAL0, 500);
    run_until(999);
    EXPECT_EQ(flags(0), 0);
    run_until(1000);
    EXPECT_EQ(flags(0), 1) << "matched at the new value, not the old one";
    clear_flags(0);
    // The match cleared the counter to 0, and 500 counts later is 1000 cycles on, at 2000.
    run_until(2000);
    EXPECT_EQ(flags(0), 1) << "cleared and matched again 500 counts later";
    clear_flags(0);

    // A value below the current count is reached only after the wrap.
    program(1, 0x00, 1000);
    // 0x03 runs both channels; channel 0 carries on from before.
    Timer::write8(MASTER_ENABLE, 0x03);
    int64_t start = now();
    run_until(start + 700);
    // Count 700 is already past 500, so the match waits for the wrap at start + 0x10000 plus 500
    // counts more.
    Timer::write16(CHANNEL_BASE[1] + GENERAL0, 500);
    run_until(start + 0x10000 + 499);
    EXPECT_EQ(flags(1), 0);
    run_until(start + 0x10000 + 500);
    EXPECT_EQ(flags(1), 1);
}

TEST_F(TimerTest, StoppedChannelKeepsItsCountAndResumesFromIt) {
    program(0, 0x20, 1000);
    Timer::write8(MASTER_ENABLE, 0x01);
    run_until(300);
    // Stopping freezes the count at 300; the master-enable register reads with 0x60 set above the
    // channel bits.
    Timer::write8(MASTER_ENABLE, 0x00);
    EXPECT_EQ(Timer::read8(MASTER_ENABLE), 0x60);
    EXPECT_EQ(counter(0), 300);
    run_until(5000);
    EXPECT_EQ(counter(0), 300);
    EXPECT_EQ(flags(0), 0);
    // Resumed at 5000 with 700 counts still to go, the match comes at 5700.
    Timer::write8(MASTER_ENABLE, 0x01);
    EXPECT_EQ(Timer::read8(MASTER_ENABLE), 0x61);
    run_until(5699);
    EXPECT_EQ(flags(0), 0);
    run_until(5700);
    EXPECT_EQ(flags(0), 1);
}

TEST_F(TimerTest, CounterClearedWhileCountingRestartsThePeriod) {
    program(0, 0x23, 100); // clock 3: period 800 cycles
    Timer::write8(MASTER_ENABLE, 0x01);
    // Clock 3 counts every 8 cycles: 400 cycles is count 50, and the next count is due at 408.
    run_until(405); // count 50, 5 cycles into the next count
    EXPECT_EQ(counter(0), 50);
    // Clearing keeps the prescaler phase: count 1 still comes at 408, so count 100 lands at 408 +
    // 99 × 8 = 1200, not at 405 + 800.
    Timer::write8(CHANNEL_BASE[0] + COUNTER, 0);
    EXPECT_EQ(counter(0), 0);
    run_until(1199);
    EXPECT_EQ(flags(0), 0);
    run_until(1200);
    EXPECT_EQ(flags(0), 1);
    Timer::write16(CHANNEL_BASE[0] + COUNTER, 0); // a 16-bit write of 0 does the same
    EXPECT_EQ(counter(0), 0);
}

TEST_F(TimerTest, InterruptEnableWriteRequestsOrWithdrawsAtOnce) {
    // Interrupt enable 0: the flag will set at 10, but nothing is requested.
    program(0, 0x20, 10, 0);
    Timer::write8(MASTER_ENABLE, 0x01);
    run_until(10);
    EXPECT_EQ(flags(0), 1);
    EXPECT_EQ(last_irq_request(), (IrqRequest{0, 0}));
    // With the flag already set, enabling requests at once, without waiting for another match.
    Timer::write8(CHANNEL_BASE[0] + INTR_ENABLE, 1);
    EXPECT_EQ(last_irq_request(), (IrqRequest{80, 5}));
    Timer::write8(CHANNEL_BASE[0] + INTR_ENABLE, 0);
    EXPECT_EQ(last_irq_request(), (IrqRequest{0, 0}));
    Timer::write8(CHANNEL_BASE[0] + INTR_FLAG, 0xFF); // writing 1s clears nothing
    EXPECT_EQ(flags(0), 1);
}

TEST_F(TimerTest, RegistersDecodeToTheirChannels) {
    for (int ch = 0; ch < Timer::NUM_TIMERS; ch++) {
        SCOPED_TRACE(ch);
        // A different value per channel, so a write decoded to the wrong channel shows up.
        uint16_t value = static_cast<uint16_t>(0x1000 + ch);
        Timer::write16(CHANNEL_BASE[ch] + GENERAL0, value);
        Timer::write16(CHANNEL_BASE[ch] + GENERAL1, value + 0x100);
        Timer::write8(CHANNEL_BASE[ch] + CTRL, static_cast<uint8_t>(ch));
        Timer::write8(CHANNEL_BASE[ch] + INTR_ENABLE, static_cast<uint8_t>(1 << (ch % 3)));
        EXPECT_EQ(Timer::state.channels[ch].general[0], value);
        EXPECT_EQ(Timer::state.channels[ch].general[1], value + 0x100u);
        EXPECT_EQ(Timer::read16(CHANNEL_BASE[ch] + GENERAL0), value);
        // Control reads with bit 7 set, interrupt enable with 0xF8 above its three bits, and the
        // flags as 0x78 when none are set.
        EXPECT_EQ(Timer::read8(CHANNEL_BASE[ch] + CTRL), 0x80 | ch);
        EXPECT_EQ(Timer::read8(CHANNEL_BASE[ch] + INTR_ENABLE), 0xF8 | 1 << (ch % 3));
        EXPECT_EQ(Timer::read8(CHANNEL_BASE[ch] + INTR_FLAG), 0x78);
    }
    // The whole 64-byte block repeats.
    EXPECT_EQ(Timer::read16(0x00A), 0x1000);
}

TEST_F(TimerTest, ChannelsCountIndependently) {
    // Channel 3 counts on clock 0 and matches at 30; channel 4 counts on clock 1 and matches at
    // count 20, which is 40 cycles.
    program(3, 0x20, 30);
    program(4, 0x21, 20);
    // 0x18 sets the master-enable bits of channels 3 and 4 only.
    Timer::write8(MASTER_ENABLE, 0x18);
    run_until(40);
    EXPECT_EQ(flags(3), 1);
    EXPECT_EQ(flags(4), 1);
    // Channel 3 matched at 30, was cleared and counted 10 more; channel 4 matched exactly at 40
    // and reads 0.
    EXPECT_EQ(counter(3), 10);
    EXPECT_EQ(counter(4), 0);
    EXPECT_EQ(last_irq_request(), (IrqRequest{0, 0})) << "channels 3 and 4 have no level";
}

// One unmodelled access, run twice, and the notice text it must print exactly once.
struct NoticeCase {
    const char* name;
    std::function<void()> guest;
    const char* notice;
};

TEST_F(TimerTest, UnmodelledSettingsAreNoticedOnceAndIgnored) {
    const NoticeCase cases[] = {
        {"io ctrl", [] { Timer::write8(0xF05, 0x11); }, "check \"!value\" failed: timer output pins"},
        {"counter value", [] { Timer::write8(0xF08, 0x12); }, "check \"!value\" failed: only 0"},
        {"sync ctrl", [] { Timer::write8(SYNC_CTRL, 0x03); }, "check \"!state.sync_ctrl\" failed"},
        {"mode", [] { Timer::write8(MODE, 0x41); }, "check \"!state.mode\" failed"},
        {"shared register 3", [] { Timer::write8(0xF03, 1); },
         "check \"0\" failed: 8-bit write of unmodelled register F03"},
        {"buffer register", [] { Timer::write16(0xF2C, 1); },
         "check \"0\" failed: 16-bit write of unmodelled register F2C"},
        {"16-bit ctrl", [] { Timer::write16(0xF04, 1); },
         "check \"0\" failed: 16-bit write of unmodelled register F04"},
        {"counter low byte", [] { Timer::write8(0xF09, 0); },
         "check \"0\" failed: 8-bit write of unmodelled register F09"},
        {"16-bit shared read", [] { EXPECT_EQ(Timer::read16(0xF00), 0); },
         "check \"0\" failed: 16-bit read of unmodelled register F00"},
        {"io ctrl read", [] { EXPECT_EQ(Timer::read8(0xF05), 0); },
         "check \"0\" failed: 8-bit read of unmodelled register F05"},
    };
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset so that each case's notice can print, whatever the earlier cases printed.
        Log::reset_notices();
        std::string out = output_of([&] {
            c.guest();
            c.guest();
        });
        EXPECT_EQ(count(out, std::string("[Timer] notice: ") + c.notice), 1) << out;
    }
    // The counter write of 0x12 changed nothing; sync control and mode still read back what was
    // written, sync control with 0x60 above the 0x03.
    EXPECT_EQ(Timer::state.channels[0].counter, 0u);
    EXPECT_EQ(Timer::read8(SYNC_CTRL), 0x63);
    EXPECT_EQ(Timer::read8(MODE), 0x41);
}

TEST_F(TimerTest, UnmodelledClockSettingsKeepTheChannelSensible) {
    std::string out = output_of([&] {
        // Edge selection is ignored; synchronous clearing runs free.
        program(0, 0x78, 100); // clear mode 3, edge mode 3, clock 0
        // Clear mode 3 is not honoured, so past the match at 100 the counter runs on.
        Timer::write8(MASTER_ENABLE, 0x01);
        run_until(100);
        EXPECT_EQ(flags(0), 1);
        run_until(150);
        EXPECT_EQ(counter(0), 150) << "not cleared";

        // An external clock stops the counter; an internal one starts it again.
        Timer::write8(CHANNEL_BASE[0] + CTRL, 0x04);
        // Clock 4 stopped the counter at 150 and removed its scheduled event.
        run_until(1000);
        EXPECT_EQ(counter(0), 150);
        EXPECT_FALSE(Timer::state.channels[0].event.is_valid());
        // Back on clock 0, it counts once per cycle from 150, reaching 160 ten cycles later.
        Timer::write8(CHANNEL_BASE[0] + CTRL, 0x00);
        run_until(1010);
        EXPECT_EQ(counter(0), 160);
    });
    // Each of the three unmodelled clock settings prints its notice once.
    EXPECT_EQ(count(out, "check \"!ctrl.edge_mode\" failed"), 1) << out;
    EXPECT_EQ(count(out, "check \"ctrl.clear_mode != 3\" failed"), 1) << out;
    EXPECT_EQ(count(out, "check \"!(ctrl.clock & ~0x3)\" failed"), 1) << out;
}

TEST_F(TimerTest, RegisterWritesAreLoggedBeforeTheyTakeEffect) {
    std::string out = output_of([] {
        // 0xF0E to 0xF16 are channel 1's registers; each log line names the channel and register
        // decoded from the address, in write order.
        Timer::write8(0xF0E, 0x21);
        Timer::write8(0xF0F, 0x00);
        Timer::write8(0xF10, 0x01);
        Timer::write8(0xF11, 0x00);
        Timer::write8(0xF12, 0x00);
        Timer::write16(0xF14, 0x1234);
        Timer::write16(0xF16, 0xABCD);
        Timer::write8(MASTER_ENABLE, 0x02);
        Timer::write8(SYNC_CTRL, 0);
        Timer::write8(MODE, 0);
    });
    EXPECT_EQ(out, "[Timer] write timer1 ctrl: 21\n"
                   "[Timer] write timer1 io ctrl: 00\n"
                   "[Timer] write timer1 intr enable: 01\n"
                   "[Timer] write timer1 intr flag: 00\n"
                   "[Timer] write timer1 counter: 00\n"
                   "[Timer] write timer1 general reg0: 1234\n"
                   "[Timer] write timer1 general reg1: ABCD\n"
                   "[Timer] write master enable: 02\n"
                   "[Timer] write sync ctrl: 00\n"
                   "[Timer] write mode: 00\n");
}

} // namespace
