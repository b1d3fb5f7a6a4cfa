#pragma once
// Runs a video cartridge to its end and keeps what the tests look at. The harness captures
// standard output while it lives, so results are collected first and checked afterwards,
// where a failure message can be seen.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cart_harness.h"
#include "devices/video/video.h"

struct CartRun {
    bool done = false;
    std::vector<uint32_t> slots;
    int64_t now = 0;
    std::string log;
    std::string log_tail() const { return log.size() > 3000 ? log.substr(log.size() - 3000) : log; }
};

// `after` runs on the finished machine before it is shut down.
template <class After = void (*)(CartTest::Harness&)>
CartRun run_cart(
    const std::string& name, int64_t max_cycles, After after = [](CartTest::Harness&) {}) {
    CartRun r;
    CartTest::Harness cart(name);
    r.done = cart.run_until_done(max_cycles);
    if (r.done)
        after(cart);
    for (int i = 0; i < 16; i++)
        r.slots.push_back(cart.slot(i));
    r.now = cart.now();
    r.log = cart.log();
    return r;
}

// Cartridges here run the whole machine.
struct VideoCart : ::testing::Test {};
