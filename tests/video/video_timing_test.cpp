// The scan-line clock: line and frame lengths, the line counter's path, horizontal sync and
// the chip's interrupt pulses, on the real scheduler.
#include <gtest/gtest.h>

#include <set>

#include "base/memory.h"
#include "devices/video/video.h"
#include "video_fixture.h"

namespace {

using Video::vdp;

using VideoTiming = VideoFixture;

constexpr int64_t LINE = 1013;
constexpr int64_t FRAME = 266419;

TEST_F(VideoTiming, FirstFrameEndsAtTheEventThatRendersTheLastVisibleLine) {
    EXPECT_EQ(vdp.vcount, 1); // initialisation ended line 0
    EXPECT_FALSE(Video::is_frame_done());
    run_frame();
    // Line v ends at v * 1013 cycles; the end of line 223 makes the counter reach 224.
    EXPECT_EQ(now(), 223 * LINE);
    EXPECT_EQ(vdp.vcount, 224 + 249);
    Video::start_frame();
    EXPECT_FALSE(Video::is_frame_done());
}

// Each end-of-line event moves the counter, and a slice never spans two of them, so counting
// the slices after which the counter moved counts the events.
TEST_F(VideoTiming, EveryFrameHas263LinesAnd266419CyclesInBothModes) {
    struct Case {
        uint16_t mode;
        int visible;
        uint16_t first_blank;
    };
    for (const Case& c : {Case{0x0000, 224, 473}, Case{0x0002, 240, 489}}) {
        reset();
        Bus::write16(0x04058000, c.mode);
        run_frame();
        for (int frame = 0; frame < 2; frame++) {
            int64_t start = now();
            int events = 0;
            std::set<int> seen;
            Video::start_frame();
            while (!Video::is_frame_done()) {
                uint16_t before = vdp.vcount;
                run_slice();
                if (vdp.vcount != before) {
                    events++;
                    seen.insert(before);
                    uint16_t after = Bus::read16(0x04058004);
                    if (after >= c.visible) { // vertical blanking
                        EXPECT_GE(after, c.first_blank);
                        EXPECT_LE(after, 511);
                    }
                }
            }
            EXPECT_EQ(events, 263) << c.visible;
            EXPECT_EQ(now() - start, FRAME) << c.visible;
            ASSERT_EQ(seen.size(), 263u);
            EXPECT_EQ(*seen.begin(), 0);
            EXPECT_EQ(*seen.rbegin(), 511);
            EXPECT_EQ(seen.count(c.visible - 1), 1u);
            EXPECT_EQ(seen.count(c.first_blank), 1u);
            EXPECT_EQ(seen.count(c.visible), 0u);
        }
    }
}

// Events that fire late (the processor overran its slice) must not push the line grid back.
TEST_F(VideoTiming, LateEventsKeepTheLineGrid) {
    overshoot = 3;
    for (int line = 1; line <= 600; line++) {
        uint16_t before = vdp.vcount;
        while (vdp.vcount == before)
            run_slice();
        int64_t late = now() - line * LINE;
        ASSERT_GE(late, 0) << line;
        ASSERT_LE(late, 3) << line;
    }
}

TEST_F(VideoTiming, EndOfLineFiredLateSchedulesTheNextLineAndSyncEarlier) {
    auto due_times = [] {
        std::multiset<int64_t> t;
        for (const Timing::Event& e : Timing::state.timer.events)
            t.insert(e.time);
        return t;
    };
    EXPECT_EQ(due_times(), (std::multiset<int64_t>{759, 1013}));
    Video::inc_vcount(0, 3);
    EXPECT_EQ(due_times(), (std::multiset<int64_t>{756, 759, 1010, 1013}));
}

// STATUS bit 8 is set from the horizontal sync, 759 cycles into a line, to the line's end.
TEST_F(VideoTiming, StatusShowsHorizontalSyncForTheLast254CyclesOfALine) {
    int in_sync = 0, outside = 0;
    while (now() < 3 * FRAME) {
        run_slice();
        bool expect_sync = now() % LINE >= 759;
        ASSERT_EQ(Bus::read16(0x04058002), expect_sync ? 0x0100 : 0x0000) << now();
        (expect_sync ? in_sync : outside)++;
    }
    EXPECT_GT(in_sync, 700);
    EXPECT_GT(outside, 700);
}

TEST_F(VideoTiming, InterruptPulsesPerFrameFollowTheCompareAndSyncSettings) {
    struct Case {
        const char* name;
        uint16_t mode, cmp_ctrl, cmp_vcount, sync_ctrl;
        int nmi, irq0, irq1;
    };
    const Case cases[] = {
        {"nothing enabled", 0x0000, 0x0000, 0, 0x0000, 0, 0, 0},
        {"compare on one line", 0x0000, 0x00A2, 100, 0x0000, 0, 1, 0},
        {"compare on a blanking line", 0x0000, 0x00A2, 480, 0x0000, 0, 1, 0},
        {"compare on a line the counter skips", 0x0000, 0x00A2, 230, 0x0000, 0, 0, 0},
        {"compare on every line", 0x0000, 0x0082, 100, 0x0000, 0, 263, 0},
        {"compare without master", 0x0000, 0x0022, 100, 0x0000, 0, 0, 0},
        {"match only alone", 0x0000, 0x0020, 100, 0x0000, 0, 0, 0},
        {"enable alone", 0x0000, 0x0002, 100, 0x0000, 0, 0, 0},
        {"master alone", 0x0000, 0x0080, 100, 0x0000, 0, 0, 0},
        {"nmi at vsync", 0x0000, 0x0004, 0, 0x0000, 1, 0, 0},
        {"sync on visible hsyncs, 224", 0x0000, 0x0000, 0, 0x0003, 0, 0, 224},
        {"sync on visible hsyncs, 240", 0x0002, 0x0000, 0, 0x0003, 0, 0, 240},
        {"sync at vsync", 0x0000, 0x0000, 0, 0x0001, 0, 0, 1},
        {"hsync mode without enable", 0x0000, 0x0000, 0, 0x0002, 0, 0, 0},
        {"everything", 0x0002, 0x0086, 0, 0x0003, 1, 263, 240},
    };
    for (const Case& c : cases) {
        reset();
        Bus::write16(0x04058000, c.mode);
        Bus::write16(0x0405C000, c.cmp_ctrl);
        Bus::write16(0x0405C004, c.cmp_vcount);
        Bus::write16(0x04058008, c.sync_ctrl);
        run_frame();
        recorded_pulses().clear();
        run_frame(); // one whole frame, vertical sync to vertical sync
        int counts[4] = {};
        for (const IrqPulse& p : recorded_pulses()) {
            ASSERT_TRUE(p.source == 0 || p.source == 2 || p.source == 3) << c.name;
            counts[p.source]++;
            if (p.source == 3 && c.sync_ctrl == 0x0003) {
                EXPECT_LT(p.vcount, c.mode ? 240 : 224) << c.name;
            }
            if (p.source == 2) { // 759 cycles after the counter reached the line
                EXPECT_EQ(p.time % LINE, 759) << c.name;
            }
            if (p.source == 2 && (c.cmp_ctrl & 0x20)) {
                EXPECT_EQ(p.vcount, c.cmp_vcount) << c.name;
            }
        }
        EXPECT_EQ(counts[0], c.nmi) << c.name;
        EXPECT_EQ(counts[2], c.irq0) << c.name;
        EXPECT_EQ(counts[3], c.irq1) << c.name;
    }
}

TEST_F(VideoTiming, VerticalSyncPulsesComeWithTheFrameDoneFlag) {
    Bus::write16(0x0405C000, 0x0004);
    Bus::write16(0x04058008, 0x0001);
    run_frame();
    ASSERT_EQ(recorded_pulses().size(), 2u);
    for (const IrqPulse& p : recorded_pulses()) {
        EXPECT_EQ(p.time, 223 * LINE);
        EXPECT_EQ(p.vcount, 473); // after the jump
    }
    EXPECT_EQ(recorded_pulses()[0].source, 0);
    EXPECT_EQ(recorded_pulses()[1].source, 3);
}

// Lowering the visible lines below the counter skips vertical sync until the counter has
// wrapped and come round again: the frame driver sees one long frame.
TEST_F(VideoTiming, ShorteningTheFrameBehindTheCounterSkipsOneVerticalSync) {
    Bus::write16(0x04058000, 0x0002); // 240 lines
    run_frame();
    Video::start_frame();
    while (vdp.vcount != 230)
        run_slice();
    int64_t at_230 = now();
    Bus::write16(0x04058000, 0x0000); // back to 224
    while (!Video::is_frame_done())
        run_slice();
    // 230 -> 511 (282 lines), wrap to 0, then 0 -> 224 (224 lines).
    EXPECT_EQ(now() - at_230, (512 - 230 + 224) * LINE);
    EXPECT_EQ(vdp.vcount, 473);
}

} // namespace
