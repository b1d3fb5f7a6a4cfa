#pragma once
// What a debugger needs from the machine: software breakpoints kept in a set the processor's
// per-instruction loop checks (guest memory is never patched), single steps, stops requested from
// outside, watchpoints on reads and writes, and side-effect-free memory access. Also the hooks a
// host's script sets: accesses to ranges, reported with their value between instructions, and
// code addresses, reported before the instruction there runs.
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

// An access hook's range: every access through the bus that touches it is reported.
struct AccessHook {
    uint32_t addr; // as the host gave it
    uint32_t length;
    bool write;  // writes, else reads
    bool mapped; // its first byte is in a page: `start` is host memory, else a bus address
    uintptr_t start;
};

// A reported access: the address and width the processor (or DMA) used, the value read or the
// value written, and the range of the hook it touched.
struct Access {
    uint32_t addr;
    uint32_t value;
    uint8_t size;
    bool write;
    uint32_t hook_addr;
    uint32_t hook_length;
};

// Where hook reports go: the machine wires them to the host's listeners.
using AccessListener = void (*)(const Access& access);
using ExecListener = void (*)(uint32_t pc);

struct State {
    bool attached;       // the processor runs its per-instruction loop and asks before each instruction
    bool stopped;        // the machine stands between two instructions until resume()
    StopReason reason;   // why it stopped last
    bool stop_requested; // stop before the next instruction (an interrupt from the debugger, a watch hit)
    bool stepping;       // stop again after one instruction
    int64_t skip_addr;   // the breakpoint to run through on resuming from it; -1 for none
    std::set<uint32_t> breakpoints;
    std::vector<Watchpoint> watchpoints;
    bool watching; // watchpoints or access hooks are set: the slow path checks them
    // The read table with the pages watched for reads left out, while there are any (the bus then
    // reads it; writes are watched through Memory::watch_data, which sifts them by granule).
    std::vector<uint8_t*> watch_view;
    uint32_t hit_addr; // the watched address the last watch stop hit, as the debugger gave it
    WatchKind hit_kind;
    std::vector<AccessHook> access_hooks;
    bool hooking;                  // access hooks are set: the bus's slow path reports accesses
    std::vector<Access> pending;   // accesses to report before the next instruction
    std::set<uint32_t> exec_hooks; // bus addresses after translation
    bool exec_hooking;             // exec hooks are set: blocks stop before them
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

// Access hooks. A hit is queued and ends the processor's slice after the accessing instruction;
// the frame driver then delivers the queue (deliver_accesses), so a listener always runs between
// two instructions and sees memory after the write.
void add_access_hook(uint32_t addr, uint32_t length, bool write);
void remove_access_hook(uint32_t addr, uint32_t length, bool write);
// The bus's slow path while access hooks are set, after the access.
void note_access(uint32_t addr, uint32_t width, uint32_t value, bool write);
void deliver_accesses();
// The processor's short way past a page hooked for reads: the memory behind an aligned read of
// `size` bytes that touches no hook and no watchpoint, to be served in place; nullptr when the
// read must take the slow path. (Writes are sifted by the bus: Bus::write_sifted.)
const uint8_t* unhooked_read(uint32_t addr, int size);

// Exec hooks: the listener hears of `addr` before the instruction there runs (a delay slot runs
// with its branch and is never reported). The block cache builds no block that runs through one.
void add_exec_hook(uint32_t addr);
void remove_exec_hook(uint32_t addr);
bool exec_hooked(uint32_t addr);
// Before the instruction at `addr`, when exec hooks are set: reports it if hooked; true when the
// listener moved the program counter (the instruction is then not run).
bool before_exec(uint32_t addr);

void set_hook_listeners(AccessListener access, ExecListener exec);

// The real memory behind a watched page (the bus's page table leaves it out), or nullptr.
uint8_t* watched_page(uint32_t addr);

} // namespace Debug
