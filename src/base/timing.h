#pragma once
// The machine's single clock: cycles of the 16 MHz processor clock on one timeline, run in
// slices of at most 512 cycles, with callbacks fired at exact cycle times.
//
// A pending event names its callback by the handle of a function registered by name, so the
// queue is plain data that a save state can write out and read back. The queue is a binary
// heap with each event's position kept in a slot table: an event handle is its slot, which
// makes cancelling logarithmic. Slots are reused once their event has fired or been cancelled.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Timing {

constexpr int32_t MAX_SLICE_LENGTH = 512;
constexpr int64_t CPU_CLOCK_HZ = 16000000;

// Index of a registered callback; -1 means none.
struct FuncHandle {
    int32_t value = -1;
    constexpr bool is_valid() const { return value >= 0; }
    friend constexpr bool operator==(FuncHandle a, FuncHandle b) { return a.value == b.value; }
};

// Slot of a pending event; -1 means none.
struct EventHandle {
    int64_t value = -1;
    constexpr bool is_valid() const { return value >= 0; }
    friend constexpr bool operator==(EventHandle a, EventHandle b) { return a.value == b.value; }
};

using Callback = void (*)(uint64_t param, int32_t cycles_late);
using RunFunc = std::function<void()>; // the component that consumes a slice (wiring, not state)

struct FuncEntry {
    std::string name;
    Callback func = nullptr;
};

struct Event {
    int64_t time = 0;
    uint64_t param = 0;
    FuncHandle func;
    int32_t slot = -1; // the event's entry in `slots`
};

struct Timer {
    int64_t timestamp = 0;           // cycles completed before the current slice began
    int32_t slice_length = 0;        // length of the running slice, 0 between slices
    int32_t* cycle_count = nullptr;  // the component's remaining-cycle counter
    std::vector<Event> events;       // binary heap, earliest due time at index 0
    std::vector<int32_t> slots;      // slot -> position of its event in `events`; -1 = free
    std::vector<int32_t> free_slots; // free slots, the next one to hand out last
    RunFunc run;
    bool running = false;
};

struct State {
    std::vector<FuncEntry> funcs; // registered in initialization order, the same on every run
    Timer timer;
};

extern State state;

void initialize();
void shutdown();

FuncHandle register_func(std::string name, Callback func);
// The registered function of that name (names are unique), or an invalid handle.
FuncHandle find_func(const std::string& name);
// The component that runs the timeline's slices (the processor), counting its cycles down.
void register_timer(int32_t* cycle_count, RunFunc run);

EventHandle add_event(FuncHandle func, int64_t cycles, uint64_t param);
void cancel_event(EventHandle& ev);

int64_t get_timestamp();
int64_t calc_slice_length();
void run_timer(int32_t cycles);
// Ends the running slice at the current cycle (a debugger stop): the cycles not yet run are
// given back, so the timeline stands exactly where the component stopped.
void end_slice();

// A count of processor cycles in scheduler cycles: the same clock, so the identity for every real delay.
int64_t convert_cpu(int64_t cycles);

// Rebuilds the slot positions from the heap after the queue was replaced (a state load);
// false if the slots and the heap do not describe each other.
bool rebuild_slots(Timer& t);

} // namespace Timing
