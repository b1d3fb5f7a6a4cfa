// The frame pacer against a fake clock: a loop like the window's, whose present waits for the
// next refresh of a simulated display when vertical sync is on (or does not wait at all), whose frames cost host time,
// and whose sleeps advance the clock.
#include <gtest/gtest.h>

#include <algorithm>

#include "frontend/pacer.h"

namespace {

constexpr int64_t MS = 1'000'000;
constexpr int64_t SECOND = 1000 * MS;
constexpr double FRAMES_PER_SECOND = 16'000'000.0 / 266'419.0; // 60.0559...

struct FakeLoop {
    int64_t now = 123 * MS; // an arbitrary clock origin
    int64_t refresh_ns = 0; // the display's period; 0: presents do not wait
    int64_t frame_cost = 3 * MS;
    int64_t runs = 0, presents = 0;
    Pacer::State pacer;

    FakeLoop() { Pacer::initialize(pacer); }

    void run_for(int64_t duration) {
        int64_t end = now + duration;
        while (now < end) {
            Pacer::Step step = Pacer::next(pacer, now);
            if (!step.run) {
                EXPECT_GT(step.wait_ns, 0);
                now += std::min(step.wait_ns, 2 * MS); // the window's loop sleeps at most 2 ms
                continue;
            }
            runs++;
            now += frame_cost;
            if (step.present) {
                presents++;
                if (refresh_ns > 0 && Pacer::wants_vsync(pacer))
                    now = (now / refresh_ns + 1) * refresh_ns; // vertical sync: wait for the next refresh
            }
        }
    }
};

TEST(Pacer, RunsAtTheConsoleRateWhateverTheDisplayDoes) {
    struct Case {
        const char* display;
        int64_t refresh_ns;
    };
    const Case cases[] = {{"60 Hz", SECOND / 60}, {"75 Hz", SECOND / 75}, {"144 Hz", SECOND / 144}, {"no sync", 0}};
    for (const Case& c : cases) {
        FakeLoop loop;
        loop.refresh_ns = c.refresh_ns;
        loop.run_for(10 * SECOND);
        EXPECT_NEAR(double(loop.runs), 10 * FRAMES_PER_SECOND, 1.5) << c.display;
        // A display at least as fast as the console shows every frame; a 60 Hz one drops about
        // one frame in twenty seconds (60.06 frames a second on 60 refreshes).
        EXPECT_GE(loop.presents, loop.runs - 2) << c.display;
    }
}

TEST(Pacer, DoesNotDriftOverAnHour) {
    FakeLoop loop;
    loop.refresh_ns = SECOND / 60;
    loop.run_for(3600 * SECOND);
    EXPECT_NEAR(double(loop.runs), 3600 * FRAMES_PER_SECOND, 1.5);
}

TEST(Pacer, CatchesUpAShortStallAndForgetsALongOne) {
    FakeLoop loop;
    loop.run_for(SECOND);
    int64_t before = loop.runs, shown = loop.presents;
    loop.now += 50 * MS; // three frames late: made up at once, without showing them
    loop.run_for(SECOND - 50 * MS);
    EXPECT_NEAR(double(loop.runs - before), FRAMES_PER_SECOND, 1.5);
    EXPECT_LE(loop.presents - shown, loop.runs - before - 2);

    before = loop.runs;
    loop.now += 2 * SECOND; // a stalled host: the lost time is not raced through
    loop.run_for(SECOND);
    EXPECT_NEAR(double(loop.runs - before), FRAMES_PER_SECOND, 1.5);
}

TEST(Pacer, FastForwardRunsUnthrottledOrUpToItsCap) {
    FakeLoop loop;
    loop.refresh_ns = SECOND / 60;
    loop.frame_cost = 1 * MS;
    Pacer::set_fast_forward(loop.pacer, true, 0);
    loop.run_for(2 * SECOND);
    EXPECT_GT(loop.runs, 1900); // as fast as the frames allow: the display does not hold it back
    EXPECT_LE(loop.presents, 2 * 60 + 1);

    loop.runs = loop.presents = 0;
    Pacer::set_fast_forward(loop.pacer, true, 4);
    loop.run_for(2 * SECOND);
    EXPECT_NEAR(double(loop.runs), 8 * FRAMES_PER_SECOND, 1.5);

    loop.runs = 0;
    Pacer::set_fast_forward(loop.pacer, false, 4);
    loop.run_for(2 * SECOND);
    EXPECT_NEAR(double(loop.runs), 2 * FRAMES_PER_SECOND, 1.5);
}

TEST(Pacer, PauseStopsFramesAndFrameAdvanceRunsExactlyOne) {
    FakeLoop loop;
    loop.run_for(SECOND);
    Pacer::request_frame_advance(loop.pacer); // not paused: no effect
    Pacer::set_paused(loop.pacer, true);
    int64_t before = loop.runs;
    loop.run_for(SECOND);
    EXPECT_EQ(loop.runs, before);
    for (int i = 1; i <= 3; i++) {
        Pacer::request_frame_advance(loop.pacer);
        Pacer::request_frame_advance(loop.pacer); // a second press before the frame ran: still one
        loop.run_for(100 * MS);
        EXPECT_EQ(loop.runs, before + i);
        EXPECT_EQ(loop.presents, loop.runs);
    }
    // Resumed: the time spent paused is not made up.
    Pacer::set_paused(loop.pacer, false);
    before = loop.runs;
    loop.run_for(SECOND);
    EXPECT_NEAR(double(loop.runs - before), FRAMES_PER_SECOND, 1.5);
}

} // namespace
