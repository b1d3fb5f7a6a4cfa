#pragma once
// The machine's single clock: cycles of the 16 MHz processor clock on a timeline,
// run in slices of at most 512 cycles, with callbacks fired at exact cycle times.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Timing {

constexpr int NUM_TIMERS = 1;
constexpr int32_t MAX_SLICE_LENGTH = 512;
constexpr int64_t CPU_CLOCK_HZ = 16000000;

// Index of a registered callback; -1 means none.
struct FuncHandle {
    int32_t value = -1;
    constexpr bool is_valid() const { return value >= 0; }
};

// Timer id in bits 0-7, the timer's event sequence number above; -1 means none.
struct EventHandle {
    int64_t value = -1;
    constexpr bool is_valid() const { return value >= 0; }
    friend constexpr bool operator==(EventHandle a, EventHandle b) { return a.value == b.value; }
};

using Callback = std::function<void(uint64_t param, int32_t cycles_late)>;
using RunFunc = std::function<void()>;

struct FuncEntry {
    std::string name;
    Callback func;
};

struct Event {
    int64_t time = 0;
    uint64_t param = 0;
    Callback callback;
    EventHandle id;
};

struct Timer {
    int64_t timestamp = 0;          // cycles completed before the current slice began
    uint64_t event_count = 0;       // source of the sequence part of event handles
    int32_t slice_length = 0;       // length of the running slice, 0 between slices
    int32_t* cycle_count = nullptr; // the component's remaining-cycle counter
    std::vector<Event> events;      // binary heap, earliest due time at index 0
    RunFunc run;
    int32_t id = 0;
    bool running = false;
};

struct State {
    Timer* cur_timer = nullptr;
    std::vector<FuncEntry> funcs;
    std::vector<Timer> timers;
};

extern State state;

void initialize();
void shutdown();

FuncHandle register_func(std::string name, Callback func);
void register_timer(int32_t id, int32_t* cycle_count, RunFunc run);

EventHandle add_event(FuncHandle func, int64_t cycles, uint64_t param, int32_t timer_id);
void cancel_event(EventHandle& ev);

int64_t get_timestamp(int32_t timer_id);
int64_t calc_slice_length(int32_t timer_id);
void run_timer(int32_t timer_id, int32_t cycles);
// Ends the running slice at the current cycle (a debugger stop): the cycles not yet run are
// given back, so the timeline stands exactly where the component stopped.
void end_slice(int32_t timer_id);

// A count of processor cycles in scheduler cycles: the same clock, so the identity for every real delay.
int64_t convert_cpu(int64_t cycles);

} // namespace Timing
