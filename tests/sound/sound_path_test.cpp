#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "base/log.h"
#include "base/timing.h"
#include "log_traces.h"
#include "devices/sound/sound.h"
#include "devices/sound/upd937.h"
#include "sound_test_image.h"

namespace {

// The sound path without a device, on a scheduler whose timeline just lets time pass.
struct SoundPathTest : testing::Test {
    int32_t cycles = 0;
    ScopedTraces traces{Log::bit(Log::SOUND)};
    std::vector<float> recorded; // what the recorder was handed, interleaved stereo

    void start(const std::vector<uint8_t>& image, bool record = false) {
        Log::reset_notices();
        Timing::initialize();
        Timing::register_timer(&cycles, [this] { cycles = 0; });
        Sound::set_output_options({true});
        if (record)
            Sound::set_recorder(
                [this](const float* frames, size_t count) { recorded.insert(recorded.end(), frames, frames + 2 * count); });
        Sound::initialize(image);
    }
    void run_cycles(int64_t n) {
        int64_t end = Timing::get_timestamp() + n;
        while (Timing::get_timestamp() < end)
            Timing::run_timer(
                static_cast<int32_t>(std::min(Timing::calc_slice_length(), end - Timing::get_timestamp())));
    }
    void TearDown() override {
        Sound::shutdown();
        Sound::set_output_options({});
        Sound::set_recorder({});
        Timing::shutdown();
    }
    static bool timeref_registered() {
        for (const auto& f : Timing::state.funcs)
            if (f.name == "Sound::timeref")
                return true;
        return false;
    }
};

TEST_F(SoundPathTest, WithoutAnImageThereIsNoChipAndNoTimeReference) {
    testing::internal::CaptureStdout();
    start({});
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.find("Schedule timeref"), std::string::npos);
    EXPECT_FALSE(timeref_registered());
    EXPECT_EQ(Sound::get_chip(), nullptr);
    Sound::write16(0x04080000, 0x0020);
    Sound::midi_in(0x90); // dropped
    run_cycles(1000000);
    Sound::end_frame();
}

TEST_F(SoundPathTest, FrameClockRendersTheFramesEmulatedTimeCovers) {
    testing::internal::CaptureStdout();
    start(SoundTestImage::constant(1000, -1000), true);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[Sound] Schedule timeref 100 Hz\n"), std::string::npos);
    ASSERT_TRUE(timeref_registered());
    Sound::Upd937* chip = Sound::get_chip();
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->out_rate, 48000.0f);

    // Frames of uneven length; 16 MHz cycles to 48000 Hz frames is x 3 / 1000, rounded down.
    int64_t total = 0;
    for (int64_t n : {266419, 266419, 1, 999, 1000, 123457}) {
        run_cycles(n);
        total += n;
        Sound::end_frame();
        EXPECT_EQ(chip->sample_count, total * 3 / 1000) << total;
    }
    // The time reference ran every 160000 cycles from the start.
    EXPECT_TRUE(chip->timeref_running);
    Sound::shutdown();

    EXPECT_EQ(recorded.size(), static_cast<size_t>(total * 3 / 1000) * 2) << "every frame rendered was recorded";
}

TEST_F(SoundPathTest, WindowAnswersOnlyControlWordWrites) {
    start(SoundTestImage::constant(1000, -1000));
    Sound::Upd937* chip = Sound::get_chip();
    // Any address of the window, the upper four bits ignored.
    Sound::write16(0x0409FFFE, 0xF020);
    EXPECT_EQ(chip->ctrl_state, 1);
    EXPECT_EQ(chip->ctrl_bits, 0x20);

    // Everything else reaches check "0": one notice per kind, then quietly 0 or ignored.
    testing::internal::CaptureStdout();
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(Sound::read8(0x04080000), 0);
        EXPECT_EQ(Sound::read16(0x04080000), 0);
        EXPECT_EQ(Sound::read32(0x04080000), 0u);
        Sound::write8(0x04080001, 0x10);
        Sound::write32(0x04080000, 0x00100010);
    }
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(chip->ctrl_state, 1); // the ignored writes did not reset the chip
    size_t lines = 0;
    for (char c : log)
        lines += c == '\n';
    EXPECT_EQ(lines, 5u) << log;
    EXPECT_NE(log.find("[Sound] notice: check 0: 8-bit read"), std::string::npos) << log;
    EXPECT_NE(log.find("[Sound] notice: check 0: 32-bit write"), std::string::npos) << log;
}

// The output with its fade against a twin chip driven the same way without one.
TEST_F(SoundPathTest, OutputFadesInOver20MsAndMutingFadesItOut) {
    const std::vector<uint8_t> image = SoundTestImage::constant(1500, -700);
    start(image);
    Sound::Upd937 twin(image, 48000.0f, Sound::FRAME_CLOCK_BUFFER_FRAMES);
    twin.advance_timeref(0.01f); // as the sound path did at start-up
    Sound::write16(0x04080000, 0x0020);
    twin.write_ctrl(0x0020);
    for (uint8_t b : {0x90, 0x3C, 0x40}) {
        Sound::midi_in(b);
        twin.push_midi(b);
    }

    constexpr int FRAMES = 3000, FADE = 960; // 20 ms at 48000 Hz
    auto render = [&](int from, int to, std::vector<float>& out, std::vector<float>& ref) {
        Sound::pull(out.data() + 2 * from, to - from);
        for (int i = from; i < to; i++) {
            float f[2];
            twin.render_frame(f);
            ref[2 * i] = f[0], ref[2 * i + 1] = f[1];
        }
    };
    std::vector<float> out(2 * FRAMES), ref(2 * FRAMES);
    render(0, 1000, out, ref);
    Sound::set_mute(true);
    render(1000, FRAMES, out, ref);

    int compared = 0;
    for (int i = 0; i < FRAMES; i++) {
        float gain = i < 1000 ? std::min(1.0f, (i + 1) / float(FADE)) : std::max(0.0f, 1.0f - (i - 999) / float(FADE));
        for (int ch = 0; ch < 2; ch++) {
            if (std::fabs(ref[2 * i + ch]) < 1e-3f)
                continue;
            ASSERT_NEAR(out[2 * i + ch] / ref[2 * i + ch], gain, 1e-3) << i;
            compared++;
        }
    }
    EXPECT_GT(compared, 2 * 1500);
    EXPECT_EQ(out[2 * (FRAMES - 1)], 0.0f); // muted: silent, while the chip went on rendering
    EXPECT_EQ(Sound::get_chip()->sample_count, FRAMES);
}

} // namespace
