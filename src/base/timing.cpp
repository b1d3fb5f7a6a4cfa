/*
 * Keeps one cycle-counted timer and a queue of timed callbacks for the emulated components. A
 * slice is run by run_timer: it loads the component's cycle counter, calls its run function, which
 * counts that counter down, then adds the cycles used to the timestamp and fires each event now
 * due. Events sit in a binary heap ordered by due cycle. Each event also has a slot whose entry in
 * slots tracks its heap position, so a handle can cancel it without a search; freed slots are
 * reused last-in first-out. register_timer must be called before any slice or event.
 */
#include "base/timing.h"

#include <cassert>
#include <utility>

namespace Timing {

State state;

namespace {

// While a slice runs, the current cycle is the timestamp at slice start plus the cycles used so
// far, which is slice_length less what the counter still holds.
int64_t current_time(const Timer& t) {
    if (!t.running)
        return t.timestamp;
    return t.timestamp + static_cast<int64_t>(t.slice_length) - static_cast<int64_t>(*t.cycle_count);
}

// The heap procedures below reproduce the usual library heap algorithms step for step, with
// "later than" as the ordering, so that events due in the same cycle always fire in one order.
// Every move of an event also moves its slot's position.
bool later(const Event& a, const Event& b) { return a.time > b.time; }

// Every placement goes through here, so the slot-to-position map stays in step with the heap.
void put(Timer& t, size_t pos, Event&& value) {
    t.slots[static_cast<size_t>(value.slot)] = static_cast<int32_t>(pos);
    t.events[pos] = std::move(value);
}

// The loop stops at a parent due in the same cycle, so an event never passes an earlier-added one
// with an equal time.
void sift_up(Timer& t, size_t hole, size_t top, Event value) {
    while (hole > top) {
        size_t parent = (hole - 1) / 2;
        if (!later(t.events[parent], value))
            break;
        put(t, hole, std::move(t.events[parent]));
        hole = parent;
    }
    put(t, hole, std::move(value));
}

// Moves the hole at `hole` down to a leaf of the first `len` elements, always following the
// earlier child (the right one on a tie), and returns where the hole ended.
size_t sift_hole_down(Timer& t, size_t hole, size_t len) {
    while (len >= 2 && hole < (len - 1) / 2) {
        size_t child = 2 * hole + 2;
        if (later(t.events[child], t.events[child - 1]))
            child--;
        put(t, hole, std::move(t.events[child]));
        hole = child;
    }
    // With an even count, the last inner node has only a left child, and the hole takes that
    // child.
    if (len % 2 == 0 && len >= 2 && hole == (len - 2) / 2) {
        put(t, hole, std::move(t.events[len - 1]));
        hole = len - 1;
    }
    return hole;
}

// Takes the event at `pos` out of the heap and frees its slot.
void remove_at(Timer& t, size_t pos) {
    // The slot is freed before the heap is repaired; its handle is dead from here on.
    t.slots[static_cast<size_t>(t.events[pos].slot)] = -1;
    t.free_slots.push_back(t.events[pos].slot);
    size_t last = t.events.size() - 1;
    if (pos == last) {
        t.events.pop_back();
        return;
    }
    Event value = std::move(t.events[last]);
    t.events.pop_back();
    // The moved last event goes up if it is earlier than the parent of the removed one. Otherwise
    // the hole sinks to a leaf and the event is sifted back up from there, as a pop does.
    if (pos > 0 && later(t.events[(pos - 1) / 2], value)) {
        sift_up(t, pos, 0, std::move(value));
        return;
    }
    size_t hole = sift_hole_down(t, pos, t.events.size());
    sift_up(t, hole, pos, std::move(value));
}

void start_slice(int32_t cycles) {
    Timer& t = state.timer;
    t.slice_length = cycles;
    *t.cycle_count = cycles;
    t.running = true;
}

void process_events() {
    Timer& t = state.timer;
    // The timestamp advances by the cycles used: a slice of 1000 with 150 left adds 850.
    t.timestamp += static_cast<int32_t>(t.slice_length - *t.cycle_count);
    t.slice_length = 0;
    *t.cycle_count = 0;
    t.running = false;

    // The top is read again on each pass, so an already-due event that a callback adds fires in
    // this same call.
    while (!t.events.empty() && t.events[0].time <= t.timestamp) {
        // The fields are copied out first because remove_at moves another event into position 0.
        int64_t due = t.events[0].time;
        uint64_t param = t.events[0].param;
        Callback callback = state.funcs[static_cast<size_t>(t.events[0].func.value)].func;
        remove_at(t, 0);
        // The difference is taken in 32 bits with wrapping.
        int32_t cycles_late = static_cast<int32_t>(static_cast<uint32_t>(t.timestamp) - static_cast<uint32_t>(due));
        callback(param, cycles_late);
    }
}

} // namespace

void initialize() { state = State{}; }

void shutdown() { state = State{}; }

// The handle is the index in funcs, and names must be unique.
FuncHandle register_func(std::string name, Callback func) {
    assert(func && "func");
    assert(!find_func(name).is_valid() && "function names are unique");
    state.funcs.push_back({std::move(name), func});
    return FuncHandle{static_cast<int32_t>(state.funcs.size() - 1)};
}

FuncHandle find_func(const std::string& name) {
    for (size_t i = 0; i < state.funcs.size(); i++)
        if (state.funcs[i].name == name)
            return FuncHandle{static_cast<int32_t>(i)};
    return FuncHandle{};
}

void register_timer(int32_t* cycle_count, RunFunc run) {
    assert(!state.timer.running && "registered between slices");
    assert(cycle_count && "cycle_count");
    Timer& t = state.timer;
    t.cycle_count = cycle_count;
    t.run = std::move(run);
}

EventHandle add_event(FuncHandle func, int64_t cycles, uint64_t param) {
    assert(func.is_valid() && static_cast<size_t>(func.value) < state.funcs.size() && "registered function");
    Timer& t = state.timer;
    int64_t due = current_time(t) + cycles;

    // Cut the running slice so that the component stops exactly at the new event.
    if (t.running && cycles < static_cast<int64_t>(*t.cycle_count)) {
        t.slice_length += static_cast<int32_t>(cycles) - *t.cycle_count;
        *t.cycle_count = static_cast<int32_t>(cycles);
    }

    int32_t slot;
    if (!t.free_slots.empty()) {
        slot = t.free_slots.back();
        t.free_slots.pop_back();
    } else {
        slot = static_cast<int32_t>(t.slots.size());
        t.slots.push_back(-1);
    }
    t.events.push_back(Event{due, param, func, slot});
    sift_up(t, t.events.size() - 1, 0, std::move(t.events.back()));
    return EventHandle{slot};
}

// The caller's handle is invalidated; in release builds a stale handle is skipped.
void cancel_event(EventHandle& ev) {
    assert(ev.is_valid() && "ev.is_valid()");
    Timer& t = state.timer;
    assert(static_cast<size_t>(ev.value) < t.slots.size() && t.slots[static_cast<size_t>(ev.value)] >= 0 &&
           "event_found");
    if (static_cast<size_t>(ev.value) < t.slots.size() && t.slots[static_cast<size_t>(ev.value)] >= 0)
        remove_at(t, static_cast<size_t>(t.slots[static_cast<size_t>(ev.value)]));
    ev.value = -1;
}

int64_t get_timestamp() { return current_time(state.timer); }

int64_t calc_slice_length() {
    const Timer& t = state.timer;
    if (t.events.empty())
        return MAX_SLICE_LENGTH;
    // An overdue event gives zero or less.
    int64_t until = t.events[0].time - current_time(t);
    return until < MAX_SLICE_LENGTH ? until : MAX_SLICE_LENGTH;
}

// Events fire only after the component's run returns, never in the middle of it.
void run_timer(int32_t cycles) {
    start_slice(cycles);
    state.timer.run();
    process_events();
}

// Example: a slice of 500 with 200 left becomes 300 with 0 left. The current time is unchanged,
// and the counter at zero ends the run.
void end_slice() {
    Timer& t = state.timer;
    if (!t.running)
        return;
    t.slice_length -= *t.cycle_count;
    *t.cycle_count = 0;
}

// Counts below SAFE_LIMIT are returned as they are; larger ones are rounded down to a multiple of
// CPU_CLOCK_HZ.
int64_t convert_cpu(int64_t cycles) {
    constexpr int64_t SAFE_LIMIT = 576460752304; // largest count that can be multiplied by 16000000
    if (cycles < SAFE_LIMIT)
        return cycles;
    return cycles / CPU_CLOCK_HZ * CPU_CLOCK_HZ;
}

// Checks a loaded queue and rebuilds slot positions from it. Each event's slot must be in range
// and unique, and the free list must hold exactly the other slots, each once. On false, the
// positions may be only partly filled.
bool rebuild_slots(Timer& t) {
    for (int32_t& pos : t.slots)
        pos = -1;
    for (size_t i = 0; i < t.events.size(); i++) {
        int32_t slot = t.events[i].slot;
        if (slot < 0 || static_cast<size_t>(slot) >= t.slots.size() || t.slots[static_cast<size_t>(slot)] != -1)
            return false;
        t.slots[static_cast<size_t>(slot)] = static_cast<int32_t>(i);
    }
    // A temporary mark that catches a slot listed as free twice; it is reset to -1 below.
    constexpr int32_t SEEN_FREE = -2;
    bool ok = t.free_slots.size() + t.events.size() == t.slots.size();
    for (int32_t slot : t.free_slots) {
        if (slot < 0 || static_cast<size_t>(slot) >= t.slots.size() || t.slots[static_cast<size_t>(slot)] != -1) {
            ok = false;
            break;
        }
        t.slots[static_cast<size_t>(slot)] = SEEN_FREE;
    }
    for (int32_t& pos : t.slots)
        if (pos == SEEN_FREE)
            pos = -1;
    return ok;
}

} // namespace Timing
