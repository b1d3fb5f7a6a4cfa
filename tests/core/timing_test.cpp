/*
 * Tests the Timing scheduler: slice length, when events fire and with what lateness, their order
 * at equal times, cancelling, reuse of handle slots, rebuilding the slot table, and convert_cpu.
 * The fixture registers a fake component that spends one cycle per step and can run a hook before
 * each step. Callbacks are plain functions, so they reach the running fixture through current.
 * Tests that loop over cases call SetUp and TearDown themselves, which gives each case a fresh
 * scheduler.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/timing.h"

namespace {

struct SchedulerTest;
SchedulerTest* current = nullptr; // the running test, for the plain-function callbacks

// A scheduler whose timeline is driven by a fake component that executes one cycle per step and
// can run a hook at a chosen cycle of its slice.
struct SchedulerTest : ::testing::Test {
    int32_t cycles = 0;
    int64_t executed = 0;
    std::function<void()> on_step; // runs before each step's cycle is consumed
    std::vector<std::string> fired;
    std::string order;                              // letters of the "letter" events, by their parameter
    Timing::FuncHandle chained;                     // what "first" schedules
    std::vector<std::pair<int64_t, uint64_t>> seen; // time and parameter of each "collect" event
    uint64_t got_param = 0;
    int32_t got_late = -1;

    void SetUp() override {
        current = this;
        Timing::initialize();
        // The loop runs while cycles stays positive. An event added by the hook can lower cycles
        // and end the slice early, as EventAddedInsideTheSliceShortensIt shows.
        Timing::register_timer(&cycles, [this] {
            while (cycles > 0) {
                if (on_step)
                    on_step();
                cycles--;
                executed++;
            }
        });
    }
    void TearDown() override { Timing::shutdown(); }

    // Records "<param as a name>@<time>+<lateness>".
    static void record(uint64_t param, int32_t late) {
        // Parameter 0 is named "e"; any other value is shown as one character.
        std::string name = param ? std::string(1, static_cast<char>(param)) : "e";
        current->fired.push_back(name + "@" + std::to_string(Timing::get_timestamp()) + "+" + std::to_string(late));
    }
    static void letter(uint64_t param, int32_t) { current->order += static_cast<char>(param); }
    static void first(uint64_t, int32_t) {
        current->fired.push_back("first");
        Timing::add_event(current->chained, 0, 's');
    }
    static void collect(uint64_t param, int32_t) { current->seen.emplace_back(Timing::get_timestamp(), param); }
    static void keep(uint64_t param, int32_t late) {
        current->got_param = param;
        current->got_late = late;
    }

    // Runs exactly the number of cycles that the scheduler proposes.
    void run_slice() { Timing::run_timer(static_cast<int32_t>(Timing::calc_slice_length())); }
};

TEST_F(SchedulerTest, SliceLengthIsCappedAndStopsAtTheNextEvent) {
    // With no events the slice is 512 cycles; an event at 600 leaves it at 512, while one at 100
    // cuts it to 100.
    EXPECT_EQ(Timing::calc_slice_length(), 512);
    Timing::FuncHandle f = Timing::register_func("record", record);
    Timing::EventHandle far = Timing::add_event(f, 600, 0);
    EXPECT_EQ(Timing::calc_slice_length(), 512);
    Timing::add_event(f, 100, 0);
    EXPECT_EQ(Timing::calc_slice_length(), 100);
    run_slice();
    EXPECT_EQ(executed, 100);
    EXPECT_EQ(fired, std::vector<std::string>{"e@100+0"});
    Timing::cancel_event(far);
    // Cancelling also marks the handle itself as empty with -1.
    EXPECT_EQ(far.value, -1);
    EXPECT_EQ(Timing::calc_slice_length(), 512);
}

TEST_F(SchedulerTest, EventAddedInsideTheSliceShortensIt) {
    Timing::FuncHandle f = Timing::register_func("record", record);
    on_step = [&] {
        // Added at cycle 312, the event is due at 322, before the slice's end at 512. The slice
        // stops there and the event fires on time, with lateness 0.
        if (executed == 312) // 200 cycles of the 512-cycle slice remain
            Timing::add_event(f, 10, 0);
    };
    run_slice();
    EXPECT_EQ(executed, 322);
    EXPECT_EQ(Timing::get_timestamp(), 322);
    EXPECT_EQ(fired, std::vector<std::string>{"e@322+0"});
}

TEST_F(SchedulerTest, EventBeyondTheSliceEndLeavesItAlone) {
    Timing::FuncHandle f = Timing::register_func("record", record);
    on_step = [&] {
        // Due at 612, after the slice ends at 512, so the slice runs in full and the next slice
        // fires the event.
        if (executed == 312)
            Timing::add_event(f, 300, 0);
    };
    run_slice();
    EXPECT_EQ(executed, 512);
    EXPECT_TRUE(fired.empty());
    on_step = nullptr;
    run_slice();
    EXPECT_EQ(fired, std::vector<std::string>{"e@612+0"});
}

TEST_F(SchedulerTest, TimestampInsideTheRunFunctionCountsExecutedCycles) {
    // After 40 cycles, a timestamp read inside the run function includes the 17 cycles already
    // done in the current slice.
    Timing::run_timer(40);
    int64_t seen = -1;
    on_step = [&] {
        if (executed == 40 + 17)
            seen = Timing::get_timestamp();
    };
    Timing::run_timer(100);
    EXPECT_EQ(seen, 40 + 17);
}

TEST_F(SchedulerTest, SameCycleEventsFireInHeapOrder) {
    struct Case {
        int count;
        std::string order;
    };
    // Events due at the same cycle fire in heap order, not in the order they were added: four
    // events give ACBD.
    for (const Case& c : {Case{2, "AB"}, Case{3, "ABC"}, Case{4, "ACBD"}, Case{5, "ACEBD"}}) {
        SetUp();
        for (int i = 0; i < c.count; i++) {
            std::string name(1, static_cast<char>('A' + i));
            Timing::FuncHandle f = Timing::register_func(name, letter);
            Timing::add_event(f, 50, static_cast<uint64_t>('A' + i));
        }
        run_slice();
        EXPECT_EQ(order, c.order) << c.count << " events";
        order.clear();
        TearDown();
    }
}

TEST_F(SchedulerTest, CancelKeepsTheOthersInOrder) {
    // Cancelling from each position of the heap: the root, an inner event, a leaf, the last one.
    for (int cancelled = 0; cancelled < 6; cancelled++) {
        SetUp();
        Timing::FuncHandle f = Timing::register_func("letter", letter);
        std::vector<Timing::EventHandle> handles;
        std::string expected;
        for (int i = 0; i < 6; i++) // F earliest, A latest
            handles.push_back(Timing::add_event(f, 10 * (6 - i), static_cast<uint64_t>('A' + i)));
        for (int i = 5; i >= 0; i--)
            if (i != cancelled)
                expected += static_cast<char>('A' + i);
        Timing::cancel_event(handles[static_cast<size_t>(cancelled)]);
        EXPECT_EQ(handles[static_cast<size_t>(cancelled)].value, -1);
        // Every due time is different and each slice stops at the next event, so five slices fire
        // the five events that are left.
        for (int i = 0; i < 5; i++)
            run_slice();
        EXPECT_EQ(order, expected) << "cancelled " << static_cast<char>('A' + cancelled);
        // Cancelling A, the event at 60, leaves B at 50 as the last event.
        EXPECT_EQ(Timing::get_timestamp(), cancelled == 0 ? 50 : 60); // the latest remaining event
        order.clear();
        TearDown();
    }
}

TEST_F(SchedulerTest, ManyCancelsAmongEqualAndMixedTimesKeepDueOrder) {
    Timing::FuncHandle f = Timing::register_func("collect", collect);
    std::vector<Timing::EventHandle> handles;
    for (int i = 0; i < 64; i++) // due times 1-8, eight events each, in a scrambled order
        handles.push_back(Timing::add_event(f, 1 + (i * 5) % 8, static_cast<uint64_t>(i)));
    std::vector<uint64_t> expected;
    // Every third event is cancelled, 22 of the 64, which leaves 42 expected.
    for (int i = 0; i < 64; i++)
        if (i % 3 == 0)
            Timing::cancel_event(handles[static_cast<size_t>(i)]);
        else
            expected.push_back(static_cast<uint64_t>(i));
    // One slice for each due time from 1 to 8.
    for (int i = 0; i < 8; i++)
        run_slice();
    std::vector<uint64_t> got;
    for (size_t i = 0; i < seen.size(); i++) {
        got.push_back(seen[i].second);
        EXPECT_EQ(seen[i].first, 1 + static_cast<int64_t>(seen[i].second * 5 % 8)) << "fired at its due time";
    }
    // Sorted because the order within one due time is not part of the check.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(Timing::state.timer.events.empty());
}

TEST_F(SchedulerTest, ZeroDelayEventFromACallbackFiresInTheSamePass) {
    chained = Timing::register_func("record", record);
    Timing::FuncHandle f = Timing::register_func("first", first);
    Timing::add_event(f, 5, 0);
    run_slice();
    // The event chained with delay 0 fires at 5, in the same pass, right after first.
    EXPECT_EQ(fired, (std::vector<std::string>{"first", "s@5+0"}));
}

TEST_F(SchedulerTest, LatenessAndParameterReachTheCallback) {
    Timing::FuncHandle f = Timing::register_func("keep", keep);
    Timing::run_timer(30);
    // Added at time 30 with delay -7, the event was due at 23; it fires with lateness 7, and its
    // 64-bit parameter arrives intact.
    Timing::add_event(f, -7, 0xDEADBEEFCAFEull);
    run_slice();
    EXPECT_EQ(got_param, 0xDEADBEEFCAFEull);
    EXPECT_EQ(got_late, 7);
}

// Handles are slots: small integers, handed out again once their event has fired or been cancelled.
TEST_F(SchedulerTest, HandlesAreSmallSlotsReusedAfterTheirEvent) {
    Timing::FuncHandle f = Timing::register_func("record", record);
    EXPECT_EQ(f.value, 0);
    EXPECT_EQ(Timing::find_func("record"), f);
    EXPECT_FALSE(Timing::find_func("nothing").is_valid());
    // Slots are handed out 0, 1, 2. The cancelled slot 1 is reused first; slot 0 is freed once its
    // event at time 1 fires, and with nothing else free the next event takes slot 3.
    EXPECT_EQ(Timing::add_event(f, 1, 0).value, 0);
    Timing::EventHandle second = Timing::add_event(f, 5, 0);
    EXPECT_EQ(second.value, 1);
    EXPECT_EQ(Timing::add_event(f, 9, 0).value, 2);
    Timing::cancel_event(second);
    EXPECT_EQ(Timing::add_event(f, 9, 0).value, 1);
    run_slice(); // the event in slot 0 fires
    EXPECT_EQ(Timing::add_event(f, 9, 0).value, 0);
    EXPECT_EQ(Timing::add_event(f, 9, 0).value, 3);
}

TEST_F(SchedulerTest, SlotTableIsRebuiltFromTheHeapOrRefused) {
    Timing::FuncHandle f = Timing::register_func("record", record);
    for (int i = 0; i < 5; i++)
        Timing::add_event(f, 10 + i, 0);
    // A handle built by hand for slot 2, the third event added.
    Timing::EventHandle gone{2};
    Timing::cancel_event(gone);
    Timing::Timer copy = Timing::state.timer;
    // The slot table can be rebuilt from the heap and the free list, so a copy rebuilt this way
    // must match the live table.
    EXPECT_TRUE(Timing::rebuild_slots(copy));
    EXPECT_EQ(copy.slots, Timing::state.timer.slots);

    // Each copy breaks one rule: a slot both pending and free, a free slot listed twice, or an
    // event whose slot is past the table. Each must be refused.
    Timing::Timer twice = Timing::state.timer; // a slot both pending and free
    twice.free_slots.back() = twice.events[0].slot;
    EXPECT_FALSE(Timing::rebuild_slots(twice));
    Timing::Timer dup_free = Timing::state.timer; // one slot free twice, another lost
    dup_free.free_slots.push_back(dup_free.free_slots.back());
    dup_free.slots.push_back(-1);
    EXPECT_FALSE(Timing::rebuild_slots(dup_free));
    Timing::Timer past = Timing::state.timer; // a slot past the table
    past.events[1].slot = 99;
    EXPECT_FALSE(Timing::rebuild_slots(past));
}

TEST(ConvertCpu, IsTheIdentityForRealDelays) {
    // Delays up to 576460752303 come back unchanged, and a negative delay keeps its sign. Above
    // that, the result is a multiple of 16000000: 576460752309 gives 576448000000.
    EXPECT_EQ(Timing::convert_cpu(0), 0);
    EXPECT_EQ(Timing::convert_cpu(-5), -5);
    EXPECT_EQ(Timing::convert_cpu(576460752303), 576460752303);
    EXPECT_EQ(Timing::convert_cpu(576460752304 + 5), 576460752304 / 16000000 * 16000000 + 0);
}

} // namespace
