#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/timing.h"

namespace {

// A scheduler with timeline 0 driven by a fake component that executes one cycle per step and
// can run a hook at a chosen cycle of its slice.
struct SchedulerTest : ::testing::Test {
    int32_t cycles = 0;
    int64_t executed = 0;
    std::function<void()> on_step; // runs before each step's cycle is consumed
    std::vector<std::string> fired;

    void SetUp() override {
        Timing::initialize();
        Timing::register_timer(0, &cycles, [this] {
            while (cycles > 0) {
                if (on_step)
                    on_step();
                cycles--;
                executed++;
            }
        });
    }
    void TearDown() override { Timing::shutdown(); }

    Timing::FuncHandle recorder(const std::string& name) {
        return Timing::register_func(name, [this, name](uint64_t, int32_t late) {
            fired.push_back(name + "@" + std::to_string(Timing::get_timestamp(0)) + "+" + std::to_string(late));
        });
    }

    void run_slice() { Timing::run_timer(0, static_cast<int32_t>(Timing::calc_slice_length(0))); }
};

TEST_F(SchedulerTest, SliceLengthIsCappedAndStopsAtTheNextEvent) {
    EXPECT_EQ(Timing::calc_slice_length(0), 512);
    Timing::FuncHandle f = recorder("e");
    Timing::EventHandle far = Timing::add_event(f, 600, 0, 0);
    EXPECT_EQ(Timing::calc_slice_length(0), 512);
    Timing::add_event(f, 100, 0, 0);
    EXPECT_EQ(Timing::calc_slice_length(0), 100);
    run_slice();
    EXPECT_EQ(executed, 100);
    EXPECT_EQ(fired, std::vector<std::string>{"e@100+0"});
    Timing::cancel_event(far);
    EXPECT_EQ(far.value, -1);
    EXPECT_EQ(Timing::calc_slice_length(0), 512);
}

TEST_F(SchedulerTest, EventAddedInsideTheSliceShortensIt) {
    Timing::FuncHandle f = recorder("e");
    on_step = [&] {
        if (executed == 312) // 200 cycles of the 512-cycle slice remain
            Timing::add_event(f, 10, 0, 0);
    };
    run_slice();
    EXPECT_EQ(executed, 322);
    EXPECT_EQ(Timing::get_timestamp(0), 322);
    EXPECT_EQ(fired, std::vector<std::string>{"e@322+0"});
}

TEST_F(SchedulerTest, EventBeyondTheSliceEndLeavesItAlone) {
    Timing::FuncHandle f = recorder("e");
    on_step = [&] {
        if (executed == 312)
            Timing::add_event(f, 300, 0, 0);
    };
    run_slice();
    EXPECT_EQ(executed, 512);
    EXPECT_TRUE(fired.empty());
    on_step = nullptr;
    run_slice();
    EXPECT_EQ(fired, std::vector<std::string>{"e@612+0"});
}

TEST_F(SchedulerTest, TimestampInsideTheRunFunctionCountsExecutedCycles) {
    Timing::run_timer(0, 40);
    int64_t seen = -1;
    on_step = [&] {
        if (executed == 40 + 17)
            seen = Timing::get_timestamp(0);
    };
    Timing::run_timer(0, 100);
    EXPECT_EQ(seen, 40 + 17);
}

TEST_F(SchedulerTest, SameCycleEventsFireInHeapOrder) {
    struct Case {
        int count;
        std::string order;
    };
    for (const Case& c : {Case{2, "AB"}, Case{3, "ABC"}, Case{4, "ACBD"}, Case{5, "ACEBD"}}) {
        SetUp();
        std::string order;
        for (int i = 0; i < c.count; i++) {
            char name = static_cast<char>('A' + i);
            Timing::FuncHandle f =
                Timing::register_func(std::string(1, name), [&order, name](uint64_t, int32_t) { order += name; });
            Timing::add_event(f, 50, 0, 0);
        }
        run_slice();
        EXPECT_EQ(order, c.order) << c.count << " events";
        TearDown();
    }
}

TEST_F(SchedulerTest, CancelKeepsTheOthersInOrder) {
    std::string order;
    std::vector<Timing::EventHandle> handles;
    for (int i = 0; i < 6; i++) {
        char name = static_cast<char>('A' + i);
        Timing::FuncHandle f = Timing::register_func("", [&order, name](uint64_t, int32_t) { order += name; });
        handles.push_back(Timing::add_event(f, 10 * (6 - i), 0, 0)); // F earliest, A latest
    }
    Timing::cancel_event(handles[2]);
    EXPECT_EQ(handles[2].value, -1);
    for (int i = 0; i < 5; i++)
        run_slice();
    EXPECT_EQ(order, "FEDBA");
    EXPECT_EQ(Timing::get_timestamp(0), 60);
}

TEST_F(SchedulerTest, ZeroDelayEventFromACallbackFiresInTheSamePass) {
    Timing::FuncHandle second = recorder("second");
    Timing::FuncHandle first = Timing::register_func("first", [&](uint64_t, int32_t) {
        fired.push_back("first");
        Timing::add_event(second, 0, 0, 0);
    });
    Timing::add_event(first, 5, 0, 0);
    run_slice();
    EXPECT_EQ(fired, (std::vector<std::string>{"first", "second@5+0"}));
}

TEST_F(SchedulerTest, LatenessAndParameterReachTheCallback) {
    uint64_t got_param = 0;
    int32_t got_late = -1;
    Timing::FuncHandle f = Timing::register_func("", [&](uint64_t p, int32_t late) {
        got_param = p;
        got_late = late;
    });
    Timing::run_timer(0, 30);
    Timing::add_event(f, -7, 0xDEADBEEFCAFEull, 0);
    run_slice();
    EXPECT_EQ(got_param, 0xDEADBEEFCAFEull);
    EXPECT_EQ(got_late, 7);
}

TEST_F(SchedulerTest, HandlesCountUpInStepsOf256) {
    Timing::FuncHandle f = recorder("e");
    EXPECT_EQ(f.value, 0);
    EXPECT_EQ(Timing::add_event(f, 1, 0, 0).value, 0);
    EXPECT_EQ(Timing::add_event(f, 1, 0, 0).value, 256);
    EXPECT_EQ(Timing::add_event(f, 1, 0, 0).value, 512);
}

TEST(ConvertCpu, IsTheIdentityForRealDelays) {
    EXPECT_EQ(Timing::convert_cpu(0), 0);
    EXPECT_EQ(Timing::convert_cpu(-5), -5);
    EXPECT_EQ(Timing::convert_cpu(576460752303), 576460752303);
    EXPECT_EQ(Timing::convert_cpu(576460752304 + 5), 576460752304 / 16000000 * 16000000 + 0);
}

} // namespace
