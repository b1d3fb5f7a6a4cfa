#include "frontend/pacer.h"

namespace Pacer {

void initialize(State& s) { s = State{}; }

int64_t frame_time_ns(int64_t n, int speed) {
    return n * FRAME_CYCLES * NS_PER_CYCLE_NUM / (NS_PER_CYCLE_DEN * static_cast<int64_t>(speed));
}

namespace {

void resync(State& s, int64_t now_ns) {
    s.origin_ns = now_ns;
    s.frames = 0;
    s.synced = true;
}

} // namespace

Step next(State& s, int64_t now_ns) {
    if (s.paused) {
        if (!s.step_pending)
            return {false, false, FAST_PRESENT_INTERVAL_NS};
        s.step_pending = false;
        return {true, true, 0};
    }
    if (s.speed == 0) { // unthrottled: back to back, shown about as often as a display could
        bool present = now_ns - s.last_present_ns >= FAST_PRESENT_INTERVAL_NS;
        if (present)
            s.last_present_ns = now_ns;
        return {true, present, 0};
    }
    if (!s.synced)
        resync(s, now_ns);
    int64_t due = s.origin_ns + frame_time_ns(s.frames, s.speed);
    if (now_ns < due)
        return {false, false, due - now_ns};
    if (now_ns - due > MAX_LAG_NS) {
        resync(s, now_ns);
        due = now_ns;
    }
    s.frames++;
    // Presented only if the next frame is not already due: a pacer behind the clock (a present
    // that waited for a slower display, a slow frame) catches up without showing the frames in between.
    int64_t next_due = s.origin_ns + frame_time_ns(s.frames, s.speed);
    bool present = now_ns < next_due;
    if (present && s.speed > 1) {
        present = now_ns - s.last_present_ns >= FAST_PRESENT_INTERVAL_NS;
        if (present)
            s.last_present_ns = now_ns;
    }
    return {true, present, 0};
}

bool wants_vsync(const State& s) { return s.speed == 1; }

void set_paused(State& s, bool paused) {
    s.paused = paused;
    s.step_pending = false;
    s.synced = false; // the time spent paused is not made up
}

void request_frame_advance(State& s) {
    if (s.paused)
        s.step_pending = true;
}

void set_fast_forward(State& s, bool on, int cap) {
    s.speed = on ? (cap > 1 ? cap : 0) : 1;
    s.synced = false;
}

} // namespace Pacer
