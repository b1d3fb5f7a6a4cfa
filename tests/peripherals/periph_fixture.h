#pragma once
// A machine with memory, the scheduler and the on-chip peripherals whose processor executes
// nothing: the timeline is driven by a stand-in that only consumes cycles, so tests move time with
// run_until() and read the processor's pending interrupt request.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/memory.h"
#include "devices/sh2/peripherals/sh2_dmac.h"
#include "devices/sh2/peripherals/sh2_intc.h"
#include "devices/sh2/peripherals/sh2_serial.h"
#include "devices/sh2/peripherals/sh2_timers.h"
#include "devices/sh2/sh2.h"
#include "base/timing.h"
#include "machine/system.h"
#include "log_traces.h"
#include "captured_output.h"

// The request the interrupt controller last handed to the processor.
struct IrqRequest {
    int32_t vector = 0;
    int32_t level = 0;
    friend bool operator==(const IrqRequest&, const IrqRequest&) = default;
};
inline IrqRequest last_irq_request() { return {SH2::state.irq_vector, SH2::state.irq_level}; }

inline std::ostream& operator<<(std::ostream& os, const IrqRequest& r) {
    return os << "(" << r.vector << ", " << r.level << ")";
}

struct PeriphTest : ::testing::Test {
    int32_t cycles = 0;
    ScopedTraces traces{Log::VERBOSE}; // the register-write and dispatch lines

    void SetUp() override {
        Log::reset_notices();
        System::connect_devices(); // the devices wired to each other as in the machine
        Memory::initialize({});
        Timing::initialize();
        SH2::initialize();    // also resets the peripherals
        SH2::state.sr = 0xF0; // mask every maskable request: the stand-in below runs no handlers
        Timing::register_timer(&cycles, [this] { cycles = 0; });
    }
    void TearDown() override {
        Timing::shutdown();
        Memory::shutdown();
    }

    int64_t now() const { return Timing::get_timestamp(); }

    // Runs slices, as the frame driver does, until the timeline reaches `time`.
    void run_until(int64_t time) {
        while (now() < time) {
            int64_t slice = Timing::calc_slice_length();
            if (slice > time - now())
                slice = time - now();
            Timing::run_timer(static_cast<int32_t>(slice));
        }
    }


    static int count(const std::string& text, const std::string& what) { return count_of(text, what); }
};
