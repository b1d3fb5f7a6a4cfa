#pragma once
// Switches trace categories on for as long as a test or fixture lives, then restores the
// previous switches (the program is quiet by default; tests that read trace lines ask for them).

#include <cstdint>

#include "base/log.h"

class ScopedTraces {
public:
    explicit ScopedTraces(uint32_t mask) : saved_(Log::trace_mask.load()) { Log::set_traces(mask); }
    ~ScopedTraces() { Log::set_traces(saved_); }
    ScopedTraces(const ScopedTraces&) = delete;
    ScopedTraces& operator=(const ScopedTraces&) = delete;

private:
    uint32_t saved_;
};
