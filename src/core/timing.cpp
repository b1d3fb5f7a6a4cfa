/*
 * Keeps each timer's timeline in cycles and a heap of pending callbacks, and runs the machine in
 * slices that end exactly at the next due event. run_timer starts a slice, lets the registered
 * component count down its own cycle counter, then process_events advances the timestamp by the
 * cycles actually used and fires every event now due, earliest first. add_event shortens a running
 * slice in place so the component stops at the new event, and end_slice shortens it to what has
 * already run. Timers are registered before the first slice, and callbacks before any event names
 * them.
 */
#include "core/timing.h"

#include <cassert>
#include <utility>

namespace Timing {

State state;

namespace {

Timer* get_timer(int32_t id) {
    // A negative id means the timer of the current or most recent slice (cur_timer).
    if (id < 0)
        return state.cur_timer;
    assert(static_cast<size_t>(id) < state.timers.size() && "id < state.timers.size()");
    return &state.timers[static_cast<size_t>(id)];
}

int64_t current_time(const Timer& t) {
    if (!t.running)
        return t.timestamp;
    // Inside a slice, the cycles already run are slice_length minus the counter the component
    // decrements: timestamp 1000, slice 512 and counter 312 give 1200.
    return t.timestamp + static_cast<int64_t>(t.slice_length) - static_cast<int64_t>(*t.cycle_count);
}

// The heap procedures below reproduce the usual library heap algorithms step for step, with
// "later than" as the ordering, so that events due in the same cycle always fire in one order.
bool later(const Event& a, const Event& b) { return a.time > b.time; }

void sift_up(std::vector<Event>& ev, size_t hole, size_t top, Event value) {
    while (hole > top) {
        size_t parent = (hole - 1) / 2;
        if (!later(ev[parent], value))
            break;
        ev[hole] = std::move(ev[parent]);
        hole = parent;
    }
    ev[hole] = std::move(value);
}

// Moves the hole at `hole` down to a leaf of the first `len` elements, always following the
// earlier child (the right one on a tie), and returns where the hole ended.
size_t sift_hole_down(std::vector<Event>& ev, size_t hole, size_t len) {
    while (len >= 2 && hole < (len - 1) / 2) {
        size_t child = 2 * hole + 2;
        if (later(ev[child], ev[child - 1]))
            child--;
        ev[hole] = std::move(ev[child]);
        hole = child;
    }
    if (len % 2 == 0 && len >= 2 && hole == (len - 2) / 2) {
        ev[hole] = std::move(ev[len - 1]);
        hole = len - 1;
    }
    return hole;
}

void push_heap(std::vector<Event>& ev) {
    size_t last = ev.size() - 1;
    Event value = std::move(ev[last]);
    sift_up(ev, last, 0, std::move(value));
}

// Moves the root to the last index; the caller then drops it.
void pop_heap(std::vector<Event>& ev) {
    size_t n = ev.size();
    Event value = std::move(ev[n - 1]);
    ev[n - 1] = std::move(ev[0]);
    size_t hole = sift_hole_down(ev, 0, n - 1);
    sift_up(ev, hole, 0, std::move(value));
}

void make_heap(std::vector<Event>& ev) {
    size_t n = ev.size();
    if (n < 2)
        return;
    // Sifts each parent, from the last one (n/2 - 1) back to the root.
    for (size_t s = n / 2; s-- > 0;) {
        Event value = std::move(ev[s]);
        size_t hole = sift_hole_down(ev, s, n);
        sift_up(ev, hole, s, std::move(value));
    }
}

void start_slice(int32_t id, int32_t cycles) {
    assert(id >= 0 && "id >= 0");
    Timer* t = get_timer(id);
    t->slice_length = cycles;
    *t->cycle_count = cycles;
    t->running = true;
    state.cur_timer = t;
}

void process_events() {
    Timer* t = state.cur_timer;
    // The slice may have been shortened by end_slice or add_event; both keep slice_length minus
    // the counter equal to the cycles actually run.
    t->timestamp += static_cast<int32_t>(t->slice_length - *t->cycle_count);
    t->slice_length = 0;
    *t->cycle_count = 0;
    t->running = false;

    // The head is read again on each pass, so an already-due event that a callback adds fires in
    // this same loop.
    while (!t->events.empty() && t->events[0].time <= t->timestamp) {
        int64_t due = t->events[0].time;
        uint64_t param = t->events[0].param;
        // Taken out before the call, since the callback may add or cancel events and so move the
        // vector's elements.
        Callback callback = std::move(t->events[0].callback);
        if (t->events.size() >= 2)
            pop_heap(t->events);
        t->events.pop_back();
        // The difference is taken in 32-bit unsigned arithmetic and read as signed: an event due
        // at 990 and fired at timestamp 1000 gives 10.
        int32_t cycles_late = static_cast<int32_t>(static_cast<uint32_t>(t->timestamp) - static_cast<uint32_t>(due));
        callback(param, cycles_late);
    }
}

} // namespace

void initialize() {
    state = State{};
    // Every timer starts at cycle 0 with no events; NUM_TIMERS is 1, so only id 0 exists.
    state.timers.resize(NUM_TIMERS);
}

void shutdown() {
    state.cur_timer = nullptr;
    state.funcs.clear();
    state.timers.clear();
}

FuncHandle register_func(std::string name, Callback func) {
    state.funcs.push_back({std::move(name), std::move(func)});
    // Handles are indices in registration order; registering the same name twice gives two
    // handles.
    return FuncHandle{static_cast<int32_t>(state.funcs.size() - 1)};
}

void register_timer(int32_t id, int32_t* cycle_count, RunFunc run) {
    // Only allowed before the first slice, because cur_timer stays set after each slice.
    assert(!state.cur_timer && "!state.cur_timer");
    assert(cycle_count && "cycle_count");
    assert(id >= 0 && id < NUM_TIMERS && "id < NUM_TIMERS");
    Timer& t = state.timers[static_cast<size_t>(id)];
    t.cycle_count = cycle_count;
    t.id = id;
    t.run = std::move(run);
}

EventHandle add_event(FuncHandle func, int64_t cycles, uint64_t param, int32_t timer_id) {
    assert(func.is_valid() && "func.is_valid()");
    Timer* t = get_timer(timer_id);
    Callback callback = state.funcs[static_cast<size_t>(func.value)].func;
    // The timer id goes in the low byte and the sequence number above it: the third event on timer
    // 0 gets 0x200.
    EventHandle handle{static_cast<int64_t>(t->id) | static_cast<int64_t>(t->event_count << 8)};
    t->event_count++;
    int64_t due = current_time(*t) + cycles;

    // Cut the running slice so that the component stops exactly at the new event.
    if (t->running && cycles < static_cast<int64_t>(*t->cycle_count) && t == state.cur_timer) {
        // Example: a 512-cycle slice with 300 left (212 run) and an event due in 50 cycles.
        // slice_length becomes 262 and the counter 50, so the slice ends after 212 + 50 cycles, at
        // the event.
        t->slice_length += static_cast<int32_t>(cycles) - *t->cycle_count;
        *t->cycle_count = static_cast<int32_t>(cycles);
    }

    t->events.push_back(Event{due, param, std::move(callback), handle});
    if (t->events.size() >= 2)
        push_heap(t->events);
    return handle;
}

void cancel_event(EventHandle& ev) {
    assert(ev.is_valid() && "ev.is_valid()");
    Timer* t = get_timer(static_cast<int32_t>(ev.value & 0xFF));
    auto& events = t->events;
    size_t i = 0;
    while (i < events.size() && !(events[i].id == ev))
        i++;
    assert(i < events.size() && "event_found");
    if (i < events.size()) {
        events.erase(events.begin() + static_cast<std::ptrdiff_t>(i));
        // Erasing from the middle breaks heap order, so the heap is rebuilt.
        make_heap(events);
    }
    // The caller's handle becomes invalid even when no event matched.
    ev.value = -1;
}

int64_t get_timestamp(int32_t timer_id) { return current_time(*get_timer(timer_id)); }

int64_t calc_slice_length(int32_t timer_id) {
    Timer* t = get_timer(timer_id);
    if (t->events.empty())
        return MAX_SLICE_LENGTH;
    // With the time now at 1000, an earliest event at 1300 gives 300; one at 2000 is capped at
    // 512.
    int64_t until = t->events[0].time - current_time(*t);
    return until < MAX_SLICE_LENGTH ? until : MAX_SLICE_LENGTH;
}

void run_timer(int32_t timer_id, int32_t cycles) {
    start_slice(timer_id, cycles);
    state.cur_timer->run();
    process_events();
}

void end_slice(int32_t timer_id) {
    Timer* t = get_timer(timer_id);
    if (!t->running)
        return;
    // Example: a 512-cycle slice with 100 left becomes a 412-cycle slice with counter 0, so
    // process_events advances the timeline by 412.
    t->slice_length -= *t->cycle_count;
    *t->cycle_count = 0;
}

int64_t convert_cpu(int64_t cycles) {
    constexpr int64_t SAFE_LIMIT = 576460752304; // largest count that can be multiplied by 16000000
    // Below the limit the count is returned unchanged; above it, the count is rounded down to a
    // multiple of CPU_CLOCK_HZ, so 600000000005 gives 600000000000.
    if (cycles < SAFE_LIMIT)
        return cycles;
    return cycles / CPU_CLOCK_HZ * CPU_CLOCK_HZ;
}

} // namespace Timing
