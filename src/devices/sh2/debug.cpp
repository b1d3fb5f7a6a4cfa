#include "devices/sh2/debug.h"

#include <algorithm>

#include "base/log.h"
#include "base/memory.h"
#include "devices/sh2/sh2.h"
#include "base/timing.h"

namespace Debug {

State state;

namespace {

// Where a byte of the address space lives: its host memory when a page maps it (so that every
// mirror of a watched word is caught), otherwise its bus address.
struct Location {
    bool mapped;
    uintptr_t where;
    friend bool operator==(Location a, Location b) = default;
};

Location locate(uint32_t addr) {
    addr = Bus::translate(addr);
    uint8_t* page = Memory::state->pages[addr >> Memory::PAGE_SHIFT];
    if (page)
        return {true, reinterpret_cast<uintptr_t>(page + (addr & (Memory::PAGE_SIZE - 1)))};
    return {false, addr};
}

// The bus reads the watch view while watchpoints are set: the real page table with every page
// that holds a watched byte left out (every mirror too), so that exactly those accesses reach
// the slow path, which checks the watch and then serves the real memory.
void rebuild_watch_view() {
    state.watching = !state.watchpoints.empty();
    if (!state.watching) {
        state.watch_view.clear();
        state.watch_write_view.clear();
        Bus::page_table = Memory::get_page_table();
        Bus::write_table = Memory::state->write_pages.data();
        return;
    }
    const std::vector<uint8_t*>& pages = Memory::state->pages;
    state.watch_view = pages;
    state.watch_write_view = Memory::state->write_pages;
    for (const Watchpoint& w : state.watchpoints) {
        for (uint32_t i = 0; i < w.length; i++) {
            uint8_t* host = pages[Bus::translate(w.addr + i) >> Memory::PAGE_SHIFT];
            if (!host)
                continue;
            for (size_t p = 0; p < pages.size(); p++)
                if (pages[p] == host)
                    state.watch_view[p] = state.watch_write_view[p] = nullptr;
        }
    }
    Bus::page_table = state.watch_view.data();
    Bus::write_table = state.watch_write_view.data();
}

void stop(StopReason reason) {
    state.stopped = true;
    state.reason = reason;
    state.stop_requested = false;
    state.stepping = false;
    Timing::end_slice();
}

} // namespace

void initialize() {
    state.attached = false;
    state.stopped = false;
    state.reason = StopReason::None;
    state.stop_requested = false;
    state.stepping = false;
    state.skip_addr = -1;
    state.breakpoints.clear();
    state.watchpoints.clear();
    state.watching = false;
    state.watch_view.clear();
    state.hit_addr = 0;
    state.hit_kind = WatchKind::Write;
}

void attach() {
    state.attached = true;
    state.stopped = true;
    state.reason = StopReason::Attach;
    SH2::state.debug = true;
}

void detach() {
    state.breakpoints.clear();
    state.watchpoints.clear();
    rebuild_watch_view();
    state.attached = false;
    state.stopped = false;
    state.stop_requested = false;
    state.stepping = false;
    state.skip_addr = -1;
    state.reason = StopReason::None;
    SH2::state.debug = false;
}

void resume(bool step) {
    state.stopped = false;
    state.stepping = step;
    state.reason = StopReason::None;
    state.skip_addr = Bus::translate(SH2::state.pc - 4);
}

void request_stop() {
    if (state.stopped)
        return;
    state.stop_requested = true;
    state.reason = StopReason::Interrupt;
}

void add_breakpoint(uint32_t addr) { state.breakpoints.insert(Bus::translate(addr)); }

void remove_breakpoint(uint32_t addr) { state.breakpoints.erase(Bus::translate(addr)); }

void add_watchpoint(uint32_t addr, uint32_t length, WatchKind kind) {
    state.watchpoints.push_back({Bus::translate(addr), std::max<uint32_t>(length, 1), kind, addr});
    rebuild_watch_view();
}

void remove_watchpoint(uint32_t addr, uint32_t length, WatchKind kind) {
    Watchpoint key{Bus::translate(addr), std::max<uint32_t>(length, 1), kind, addr};
    auto it = std::find_if(state.watchpoints.begin(), state.watchpoints.end(), [&](const Watchpoint& w) {
        return w.addr == key.addr && w.length == key.length && w.kind == key.kind;
    });
    if (it != state.watchpoints.end())
        state.watchpoints.erase(it);
    rebuild_watch_view();
}

bool before_instruction(uint32_t addr) {
    if (Log::silenced.load(std::memory_order_relaxed)) // a replayed frame: the debugger saw it the first time
        return false;
    if (state.stop_requested) {
        stop(state.reason);
        return true;
    }
    uint32_t at = Bus::translate(addr);
    if (static_cast<int64_t>(at) != state.skip_addr && state.breakpoints.count(at)) {
        stop(StopReason::Breakpoint);
        return true;
    }
    return false;
}

void after_instruction() {
    if (Log::silenced.load(std::memory_order_relaxed))
        return;
    state.skip_addr = -1;
    if (state.stepping && !state.stop_requested) {
        state.stop_requested = true;
        state.reason = StopReason::Step;
    }
}

void check_watch(uint32_t addr, uint32_t width, bool write) {
    if (Log::silenced.load(std::memory_order_relaxed)) // a re-run access is no new hit
        return;
    for (uint32_t i = 0; i < width; i++) {
        Location byte = locate(addr + i);
        for (const Watchpoint& w : state.watchpoints) {
            if (w.kind == WatchKind::Write && !write)
                continue;
            if (w.kind == WatchKind::Read && write)
                continue;
            for (uint32_t j = 0; j < w.length; j++) {
                if (locate(w.addr + j) == byte) {
                    state.stop_requested = true;
                    state.reason = StopReason::Watch;
                    state.hit_addr = w.asked;
                    state.hit_kind = w.kind;
                    return;
                }
            }
        }
    }
}

uint8_t* watched_page(uint32_t addr) { return Memory::state->pages[Bus::translate(addr) >> Memory::PAGE_SHIFT]; }

} // namespace Debug
