#pragma once
// Frame pacing: when the front end runs the next frame and whether it shows it. The console
// makes 16 MHz / 266,419 cycles = 60.05 frames a second; the pacer holds that rate against a
// monotonic clock, whatever the display's refresh rate and whether presenting waits for it.
// Vertical sync may make a present block, never set the pace: a pacer that falls behind runs
// frames without presenting them until it has caught up.
//
// The clock is passed in (nanoseconds), so tests can drive the pacer with a fake one.

#include <cstdint>

namespace Pacer {

// One frame of the console's clock, in nanoseconds: 266419 cycles x 62.5 ns = 16,651,187.5 ns.
// Deadlines are computed from the frame count so the half nanosecond never accumulates.
constexpr int64_t FRAME_CYCLES = 266419;
constexpr int64_t NS_PER_CYCLE_NUM = 125; // 1e9 / 16e6 = 125 / 2
constexpr int64_t NS_PER_CYCLE_DEN = 2;
// Further behind than this (a stalled host, a debugger, a slow disk), the pacer forgets the lost
// time instead of racing to make it up.
constexpr int64_t MAX_LAG_NS = 250'000'000;
// While fast-forwarding, frames are shown at most this often (a 60 Hz display's period).
constexpr int64_t FAST_PRESENT_INTERVAL_NS = 16'666'667;

struct State {
    int64_t origin_ns = 0; // clock time at which `frames` counted from 0
    int64_t frames = 0;    // frames run since `origin_ns` at the current speed
    int speed = 1;         // 1: normal; N > 1: fast-forward capped at N times; 0: fast-forward unthrottled
    bool paused = false;
    bool step_pending = false;   // frame advance asked for while paused
    bool synced = false;         // origin_ns is valid
    int64_t last_present_ns = 0; // for fast-forward presentation
};

// What to do now.
struct Step {
    bool run = false;     // run one frame
    bool present = false; // and show it
    int64_t wait_ns = 0;  // otherwise: nothing to do for this long
};

void initialize(State& s);

// Called in a loop; after a step with run set, the caller runs the frame (and presents it when
// asked) before calling again.
Step next(State& s, int64_t now_ns);

// Hot keys.
void set_paused(State& s, bool paused);
void request_frame_advance(State& s); // only while paused: exactly one frame
// fast_forward on: `cap` times normal speed, 0 for no limit; off: normal speed.
void set_fast_forward(State& s, bool on, int cap);

// Whether presents should wait for vertical sync: at normal speed only. While fast-forwarding a
// present that waited for the display would hold the frames back.
bool wants_vsync(const State& s);

// The deadline of frame `n` after the origin at `speed` (1 or the cap), in nanoseconds.
int64_t frame_time_ns(int64_t n, int speed);

} // namespace Pacer
