#pragma once
// A freshly reset video chip on a scheduler whose timeline is run by an idle component, with the
// bus mapped and the chip's interrupt pulses recorded instead of sent to the controller.

#include <gtest/gtest.h>

#include <vector>

#include "base/log.h"
#include "base/memory.h"
#include "base/timing.h"
#include "devices/video/video.h"

struct IrqPulse {
    int32_t source;
    int64_t time;
    uint16_t vcount;
};

inline std::vector<IrqPulse>& recorded_pulses() {
    static std::vector<IrqPulse> pulses;
    return pulses;
}

struct VideoFixture : ::testing::Test {
    int32_t cycles = 0;
    int32_t overshoot = 0; // cycles the idle component runs past the end of each slice

    void SetUp() override {
        Log::reset_notices();
        Memory::initialize(std::vector<uint8_t>(Memory::BIOS_SIZE, 0));
        Timing::initialize();
        Timing::register_timer(&cycles, [this] { cycles = -overshoot; });
        recorded_pulses().clear();
        Video::set_irq_listener([](int32_t source) {
            recorded_pulses().push_back({source, Timing::get_timestamp(), Video::vdp.vcount});
        });
        Video::initialize();
    }

    void TearDown() override {
        Video::set_irq_listener(nullptr);
        Timing::shutdown();
        Memory::shutdown();
    }

    // A fresh machine, as between two runs (the chip's old events go with the old scheduler).
    void reset() {
        TearDown();
        SetUp();
    }

    void run_slice() { Timing::run_timer(static_cast<int32_t>(Timing::calc_slice_length())); }
    int64_t now() const { return Timing::get_timestamp(); }

    // What the frame driver does: start a frame and run until the chip reports it done.
    void run_frame() {
        Video::start_frame();
        while (!Video::is_frame_done())
            run_slice();
    }
};
