#include <gtest/gtest.h>

#include <cstdint>

#include "base/timing.h"
#include "devices/sound/sound.h"

namespace {

// Without a device the output follows the 64-bit scheduler clock: the frames a clock value
// covers must be exact however long the machine has run, up to the clock's own limit.
TEST(SoundFrameClock, OutputFramesFollowTheClockExactlyAtAnyAge) {
    const int64_t frame = 266419; // one video frame of cycles
    for (int64_t start : {int64_t{0}, int64_t{1} << 40, int64_t{1} << 48, int64_t{1} << 56, INT64_MAX - 10 * frame}) {
        for (int rate : {48000, 44100, 22050}) {
            for (int64_t cycles : {start, start + frame, start + 7 * frame + 1}) {
                const auto exact = static_cast<int64_t>(static_cast<__int128>(cycles) * rate / Timing::CPU_CLOCK_HZ);
                EXPECT_EQ(Sound::output_frames_at(cycles, rate), exact) << cycles << " at " << rate;
            }
            // One frame of emulated time is 799 or 800 output frames at 48000 Hz, never a wrap.
            const int64_t step = Sound::output_frames_at(start + frame, rate) - Sound::output_frames_at(start, rate);
            EXPECT_NEAR(static_cast<double>(step), static_cast<double>(frame) * rate / Timing::CPU_CLOCK_HZ, 1.0)
                << start;
        }
    }
}

} // namespace
