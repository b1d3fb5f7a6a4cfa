#include "devices/sh2/debug.h"

#include <algorithm>

#include "base/log.h"
#include "base/memory.h"
#include "base/timing.h"
#include "devices/sh2/sh2.h"
#include "devices/sh2/sh2_blocks.h"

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

// Wiring, not state: where hook reports go.
AccessListener access_listener = nullptr;
ExecListener exec_listener = nullptr;

// The host pages holding a byte of [addr, addr + length), stepping a page at a time.
template <typename F> void for_each_host_page(uint32_t addr, uint32_t length, F f) {
    uint32_t last = addr + std::max<uint32_t>(length, 1) - 1;
    for (uint64_t a = addr & ~(Memory::PAGE_SIZE - 1); a <= last; a += Memory::PAGE_SIZE)
        if (uint32_t host = Memory::host_page(static_cast<uint32_t>(a)); host != Memory::NO_HOST_PAGE)
            f(host);
}

// While watchpoints or access hooks are set, exactly the accesses that may touch them leave the
// fast path: the bus reads the watch view, the real page table with every page that holds a
// byte watched for reads left out (every mirror too), and writes to a page that holds a byte
// watched for writes trap through the memory module's data watch. The slow path checks the
// watch and then serves the real memory. A write hook leaves its page's reads on the fast path.
//
// Writes are sifted: a page holding a byte watched for writes leaves the write table, and only
// stores into an aligned longword holding such a byte take the slow path (Bus::write_sifted). The
// bytes are marked the way the checks compare: a watchpoint's by their place (the host page behind
// each translated address), a mapped hook's range in host memory.
void rebuild_watch_view() {
    const size_t hosts = Memory::state->host_pages.size();
    std::vector<uint8_t> reads(hosts, 0), writes(hosts, 0);
    std::vector<std::vector<uint8_t>> watched(hosts); // per host page written to: its watched bytes
    auto mark_written = [&](uint32_t host, uint32_t first, uint32_t last) { // offsets in the page
        writes[host] = 1;
        if (watched[host].empty())
            watched[host].assign(Memory::PAGE_SIZE, 0);
        std::fill(watched[host].begin() + first, watched[host].begin() + last + 1, 1);
    };
    for (const Watchpoint& w : state.watchpoints) {
        for_each_host_page(w.asked, w.length, [&](uint32_t host) { reads[host] |= w.kind != WatchKind::Write; });
        if (w.kind == WatchKind::Read)
            continue;
        const uint64_t end = static_cast<uint64_t>(w.addr) + w.length;
        for (uint64_t a = w.addr; a < end;) {
            const uint32_t at = Bus::translate(static_cast<uint32_t>(a));
            const uint32_t offset = at & (Memory::PAGE_SIZE - 1);
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(Memory::PAGE_SIZE - offset, end - a));
            if (uint32_t host = Memory::host_page(at); host != Memory::NO_HOST_PAGE)
                mark_written(host, offset, offset + n - 1);
            a += n;
        }
    }
    for (const AccessHook& h : state.access_hooks) {
        if (!h.write) {
            for_each_host_page(h.addr, h.length, [&](uint32_t host) { reads[host] = 1; });
            continue;
        }
        if (!h.mapped) // compared as a bus address: no store to a page ever touches it
            continue;
        for (uint32_t host = 0; host < hosts; host++) {
            const uintptr_t page = reinterpret_cast<uintptr_t>(Memory::state->host_pages[host]);
            const uintptr_t first = std::max<uintptr_t>(page, h.start);
            const uintptr_t last = std::min<uintptr_t>(page + Memory::PAGE_SIZE, h.start + h.length) - 1;
            if (first <= last && last - page < Memory::PAGE_SIZE)
                mark_written(host, static_cast<uint32_t>(first - page), static_cast<uint32_t>(last - page));
        }
    }
    for (uint32_t host = 0; host < hosts; host++)
        Memory::watch_data(host, writes[host], writes[host] ? watched[host].data() : nullptr);
    state.hooking = !state.access_hooks.empty();
    state.watching = !state.watchpoints.empty() || state.hooking;
    Bus::write_table = Memory::state->write_pages.data();
    state.watch_view.clear();
    Bus::page_table = Memory::get_page_table();
    if (std::find(reads.begin(), reads.end(), 1) == reads.end())
        return;
    state.watch_view = Memory::state->pages;
    for (size_t p = 0; p < state.watch_view.size(); p++)
        if (uint32_t host = Memory::state->host_of[p]; host != Memory::NO_HOST_PAGE && reads[host])
            state.watch_view[p] = nullptr;
    Bus::page_table = state.watch_view.data();
}

// Whether an access of `width` bytes at `addr` touches the hook's range: compared in host memory
// where pages map both (so every mirror counts), else as bus addresses.
bool touches(const AccessHook& h, uint32_t addr, uint32_t width) {
    Location at = locate(addr);
    if (h.mapped != at.mapped)
        return false;
    return at.where + width > h.start && at.where < h.start + h.length;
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
    state.access_hooks.clear();
    state.hooking = false;
    state.pending.clear();
    state.exec_hooks.clear();
    state.exec_hooking = false;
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
    rebuild_watch_view(); // a host's access hooks stay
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
    // A re-run access is no new hit; with only a host's hooks set there is nothing to check.
    if (Log::silenced.load(std::memory_order_relaxed) || state.watchpoints.empty())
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

void add_access_hook(uint32_t addr, uint32_t length, bool write) {
    Location first = locate(addr); // the mapping is fixed while the machine exists
    state.access_hooks.push_back({addr, std::max<uint32_t>(length, 1), write, first.mapped, first.where});
    rebuild_watch_view();
}

void remove_access_hook(uint32_t addr, uint32_t length, bool write) {
    auto it = std::find_if(state.access_hooks.begin(), state.access_hooks.end(), [&](const AccessHook& h) {
        return h.addr == addr && h.length == std::max<uint32_t>(length, 1) && h.write == write;
    });
    if (it != state.access_hooks.end())
        state.access_hooks.erase(it);
    rebuild_watch_view();
}

void note_access(uint32_t addr, uint32_t width, uint32_t value, bool write) {
    if (Log::silenced.load(std::memory_order_relaxed)) // a frame replayed for rewind reports nothing
        return;
    const size_t before = state.pending.size();
    for (const AccessHook& h : state.access_hooks) {
        if (h.write != write || !touches(h, addr, width))
            continue;
        // One report per distinct range, however many times it was added.
        bool seen = std::any_of(state.pending.begin() + static_cast<ptrdiff_t>(before), state.pending.end(),
                                [&](const Access& a) { return a.hook_addr == h.addr && a.hook_length == h.length; });
        if (!seen)
            state.pending.push_back({addr, value, static_cast<uint8_t>(width), write, h.addr, h.length});
    }
    if (state.pending.size() > before)
        Timing::end_slice(); // the listener runs once this instruction is done
}

const uint8_t* unhooked_read(uint32_t addr, int size) {
    if (!state.watchpoints.empty() || (addr & static_cast<uint32_t>(size - 1)))
        return nullptr;
    const uint8_t* page = Memory::state->pages[Memory::page_index(addr)];
    if (!page)
        return nullptr;
    const uint8_t* p = page + (addr & (Memory::PAGE_SIZE - 1));
    const uintptr_t where = reinterpret_cast<uintptr_t>(p);
    for (const AccessHook& h : state.access_hooks)
        if (!h.write && h.mapped && where + static_cast<uint32_t>(size) > h.start && where < h.start + h.length)
            return nullptr;
    return p;
}

void deliver_accesses() {
    // A listener may add or remove hooks, which never touches the queue being delivered.
    std::vector<Access> accesses;
    accesses.swap(state.pending);
    if (access_listener)
        for (const Access& a : accesses)
            access_listener(a);
    if (state.pending.empty()) { // the queue keeps its room: a hooked word written all the time allocates once
        accesses.clear();
        state.pending.swap(accesses);
    }
}

void add_exec_hook(uint32_t addr) {
    state.exec_hooks.insert(Bus::translate(addr));
    state.exec_hooking = true;
    SH2::Blocks::flush(); // blocks built through the address are rebuilt to stop before it
}

void remove_exec_hook(uint32_t addr) {
    state.exec_hooks.erase(Bus::translate(addr));
    state.exec_hooking = !state.exec_hooks.empty();
    SH2::Blocks::flush();
}

bool exec_hooked(uint32_t addr) { return state.exec_hooking && state.exec_hooks.count(Bus::translate(addr)); }

bool before_exec(uint32_t addr) {
    if (!exec_hooked(addr) || !exec_listener || Log::silenced.load(std::memory_order_relaxed))
        return false;
    exec_listener(addr);
    return SH2::state.pc - 4 != addr;
}

void set_hook_listeners(AccessListener access, ExecListener exec) {
    access_listener = access;
    exec_listener = exec;
}

uint8_t* watched_page(uint32_t addr) { return Memory::state->pages[Bus::translate(addr) >> Memory::PAGE_SHIFT]; }

} // namespace Debug
