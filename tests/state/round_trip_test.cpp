// A state taken and loaded again continues exactly as the original run: the same frame, save
// RAM, processor state and audio samples, and the same whole machine state at the end.
#include <gtest/gtest.h>

#include <functional>

#include "frontend/state_file.h"
#include "devices/sh2/peripherals/sh2_dmac.h"
#include "devices/sh2/peripherals/sh2_intc.h"
#include "devices/sh2/peripherals/sh2_serial.h"
#include "machine/system.h"
#include "base/timing.h"
#include "state/machine_fixture.h"
#include "temp_dir.h"

namespace {

using StateTest::Snapshot;

// The audio samples of a WAV file (everything after the 44-byte header).
std::vector<uint8_t> wav_samples(const std::string& path) {
    std::vector<uint8_t> f = read_file(path);
    constexpr size_t WAV_HEADER = 44;
    return f.size() > WAV_HEADER ? std::vector<uint8_t>(f.begin() + WAV_HEADER, f.end()) : std::vector<uint8_t>{};
}

struct RoundTrip {
    std::string cart;
    int before; // frames run before the state is saved
    int after;  // frames run after it, in both runs
};

TEST(StateRoundTrip, LoadedStateContinuesExactlyAsTheOriginalRun) {
    const RoundTrip cases[] = {
        {StateTest::demo_path(), 100, 60}, // video, pad, sound chip, save RAM
        {"periph_timer_period", 3, 20},    // timer unit
        {"sound_midi_dma", 14, 40},        // DMA into serial port 1 into the sound chip
        {"periph_midi_stream", 1, 10},     // DMA and serial port 1
        {"video_scene", 2, 5},             // the video chip's layers
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.cart);
        TempDir dir;
        MachineConfig config = StateTest::make_config(c.cart);

        StateTest::start(config, dir.path("first.wav"));
        for (int i = 0; i < c.before; i++)
            System::run_frame();
        ASSERT_TRUE(StateFile::save(dir.path("s.state")));
        for (int i = 0; i < c.after; i++)
            System::run_frame();
        Snapshot original = Snapshot::take();
        std::vector<uint8_t> original_state = System::capture_state();
        StateTest::stop();

        StateTest::start(config, dir.path("second.wav"));
        ASSERT_EQ(StateFile::load(dir.path("s.state")), std::nullopt);
        EXPECT_EQ(System::frame_number(), c.before);
        for (int i = 0; i < c.after; i++)
            System::run_frame();
        Snapshot replayed = Snapshot::take();
        std::vector<uint8_t> replayed_state = System::capture_state();
        StateTest::stop();

        EXPECT_TRUE(original.frame == replayed.frame);
        EXPECT_TRUE(original.sram == replayed.sram);
        EXPECT_EQ(original.cpu, replayed.cpu);
        EXPECT_TRUE(original.ram == replayed.ram);
        EXPECT_TRUE(original_state == replayed_state);
        std::vector<uint8_t> first = wav_samples(dir.path("first.wav"));
        std::vector<uint8_t> second = wav_samples(dir.path("second.wav"));
        ASSERT_LE(second.size(), first.size());
        EXPECT_FALSE(second.empty());
        EXPECT_TRUE(std::equal(second.begin(), second.end(), first.end() - static_cast<std::ptrdiff_t>(second.size())))
            << "the samples after the load differ";
    }
}

// States taken between two slices in the middle of a frame, at moments when a transfer, a serial
// byte or an interrupt is under way: the in-memory state taken there and restored later gives
// the same machine after the same number of cycles.
TEST(StateRoundTrip, StateTakenWithWorkInFlightContinuesExactly) {
    struct InFlight {
        const char* cart;
        const char* what;
        std::function<bool()> busy;
    };
    // Both timer channels have requested an interrupt while the mask holds them back.
    auto pending_irq = [] {
        return INTC::state.asserted[INTC::ITU0] && INTC::state.asserted[INTC::ITU0 + 1] && SH2::state.irq_level > 0;
    };
    const InFlight cases[] = {
        {"periph_midi_stream", "DMA transfer and serial byte",
         [] {
             const DMAC::Channel& ch = DMAC::state.channels[1];
             return ch.ctrl.enable && ch.tcr > 0 && Serial::state.ports[1].bits_left > 0 &&
                    Serial::state.ports[1].bits_left < 8;
         }},
        {"periph_timer_priority", "pending interrupt", pending_irq},
    };
    constexpr int64_t LIMIT = 4'000'000;
    constexpr int64_t AFTER = 300'000;
    auto run_slice = [] { Timing::run_timer(static_cast<int32_t>(Timing::calc_slice_length())); };
    for (const InFlight& c : cases) {
        SCOPED_TRACE(c.what);
        MachineConfig config = StateTest::make_config(c.cart);
        StateTest::start(config);
        while (!c.busy() && Timing::get_timestamp() < LIMIT)
            run_slice();
        ASSERT_TRUE(c.busy()) << "never caught in flight";
        int64_t start = Timing::get_timestamp();
        std::vector<uint8_t> saved = System::capture_state();
        while (Timing::get_timestamp() < start + AFTER)
            run_slice();
        std::vector<uint8_t> original = System::capture_state();
        Snapshot original_snap = Snapshot::take();
        System::shutdown();

        StateTest::start(config);
        ASSERT_EQ(System::restore_state(saved), std::nullopt);
        EXPECT_TRUE(c.busy());
        while (Timing::get_timestamp() < start + AFTER)
            run_slice();
        EXPECT_TRUE(Snapshot::take() == original_snap);
        EXPECT_TRUE(System::capture_state() == original);
        System::shutdown();
    }
}

} // namespace
