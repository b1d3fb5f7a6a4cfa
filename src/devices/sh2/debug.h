#pragma once
// What a debugger needs from the machine: software breakpoints kept in a set the processor's
// per-instruction loop checks (guest memory is never patched), single steps, stops requested from
// outside, watchpoints on reads and writes, and side-effect-free memory access.
//
// A stop always falls between two instructions: the processor ends its slice at that cycle, so
// every device stands exactly where a run without the debugger would have it, and resuming
// continues the same timeline. With no debugger attached the only cost is the processor's one
// check per slice and the frame driver's one check per slice.

#include <cstdint>
#include <set>
#include <vector>

namespace Debug {

enum class StopReason { None, Attach, Breakpoint, Step, Interrupt, Watch };
enum class WatchKind { Write, Read, Access };

struct Watchpoint {
    uint32_t addr; // bus address after translation
    uint32_t length;
    WatchKind kind;
    uint32_t asked; // the address as the debugger gave it, which it expects back in a hit
};

struct State {
    bool attached;       // the processor runs its per-instruction loop and asks before each instruction
    bool stopped;        // the machine stands between two instructions until resume()
    StopReason reason;   // why it stopped last
    bool stop_requested; // stop before the next instruction (an interrupt from the debugger, a watch hit)
    bool stepping;       // stop again after one instruction
    int64_t skip_addr;   // the breakpoint to run through on resuming from it; -1 for none
    std::set<uint32_t> breakpoints;
    std::vector<Watchpoint> watchpoints;
    bool watching;                    // watchpoints are set: the bus reads the watch page table
    std::vector<uint8_t*> watch_view;       // the page table with watched pages left out
    std::vector<uint8_t*> watch_write_view; // the write table, likewise
    uint32_t hit_addr;                // the watched address the last watch stop hit, as the debugger gave it
    WatchKind hit_kind;
};

extern State state;

void initialize();

// Attaching holds the machine stopped before its next instruction; detaching drops every
// breakpoint and watchpoint and lets the machine run on.
void attach();
void detach();

// Runs on (or, stepping, runs exactly one instruction: a delayed branch with its slot).
void resume(bool step);
// Stops before the next instruction the processor would execute.
void request_stop();

void add_breakpoint(uint32_t addr);
void remove_breakpoint(uint32_t addr);
void add_watchpoint(uint32_t addr, uint32_t length, WatchKind kind);
void remove_watchpoint(uint32_t addr, uint32_t length, WatchKind kind);

// The processor's per-instruction hooks while attached. before_instruction returns true when
// the machine must stop before the instruction at `addr` (it then ends the slice at this cycle).
bool before_instruction(uint32_t addr);
void after_instruction();

// The bus's slow path while watchpoints are set: records a hit on a watched range.
void check_watch(uint32_t addr, uint32_t width, bool write);

// The real memory behind a watched page (the bus's page table leaves it out), or nullptr.
uint8_t* watched_page(uint32_t addr);

} // namespace Debug
