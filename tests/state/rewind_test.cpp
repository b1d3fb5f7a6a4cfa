#include <gtest/gtest.h>

#include "core/loopy_io.h"
#include "core/state/rewind.h"
#include "core/system.h"
#include "state/machine_fixture.h"

namespace {

constexpr int FPS = 60;

// The pad bits held during frame n: a deterministic mix of presses, so a replay must feed
// the same inputs to reach the same frame.
uint16_t pad_for(int n) {
    uint16_t bits = 0x0001;
    if (n % 97 < 9)
        bits |= 0x0002; // start
    if ((n / 13) % 3 == 1)
        bits |= 0x0010; // A
    if (n % 41 > 30)
        bits |= 0x0400; // left
    return bits;
}

void play(int n) {
    System::set_pad(pad_for(n));
    System::run_frame();
    Rewind::push();
}

// Ten seconds of play, five seconds back, five seconds replayed with the same inputs: the
// machine is where the first run was at ten seconds.
TEST(RewindTest, RewindingThenReplayingReachesTheSameFrame) {
    StateTest::start(StateTest::make_config(StateTest::demo_path()));
    Rewind::initialize();
    Rewind::push();
    for (int n = 0; n < 10 * FPS; n++)
        play(n);
    std::vector<uint8_t> ten_seconds = System::capture_state();
    StateTest::Snapshot ten = StateTest::Snapshot::take();
    EXPECT_EQ(Rewind::frames(), size_t{10 * FPS});

    for (int i = 0; i < 5 * FPS; i++)
        ASSERT_TRUE(Rewind::step_back()) << i;
    EXPECT_EQ(System::frame_number(), 5 * FPS);
    EXPECT_FALSE(StateTest::Snapshot::take() == ten);
    for (int n = 5 * FPS; n < 10 * FPS; n++)
        play(n);
    EXPECT_TRUE(StateTest::Snapshot::take() == ten);
    EXPECT_TRUE(System::capture_state() == ten_seconds);

    // Back to the very first frame, and no further.
    while (Rewind::step_back()) {
    }
    EXPECT_EQ(System::frame_number(), 0);
    Rewind::shutdown();
    System::shutdown();
}

TEST(RewindTest, OldestFramesGoWhenTheBudgetIsReached) {
    StateTest::start(StateTest::make_config(StateTest::demo_path()));
    constexpr size_t BUDGET = 4 << 20;
    Rewind::initialize(BUDGET);
    for (int n = 0; n < 4 * FPS; n++) {
        play(n);
        EXPECT_LE(Rewind::bytes(), BUDGET);
    }
    size_t kept = Rewind::frames();
    EXPECT_LT(kept, size_t{4 * FPS});
    EXPECT_GT(kept, 0u);
    while (Rewind::step_back()) {
    }
    EXPECT_EQ(System::frame_number(), 4 * FPS - 1 - static_cast<int64_t>(kept) + 1);
    Rewind::shutdown();
    System::shutdown();
}

} // namespace
