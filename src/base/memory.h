#pragma once
// The processor's view of the console's address space: page tables of 4 KiB pages over the
// 28-bit space, with the firmware and work RAM mapped here and other modules' buffers entered
// by them; every access is served from a page or, after translation, from a device window.
//
// The tables are flat: the address folding of the bus (bit 27 ignored outside the 0x?F??????
// region) is filled into them as mirror entries when a buffer is mapped, so the page of an
// address is one shift, one mask and one load. Reads and writes have tables of their own: a
// page that holds pre-decoded code is left out of the write table, so that writes to it take the
// slow path, which tells the code's owner before it writes. A page whose writes a debugger or a
// hook watches is left out too, but its sieve lets the stores away from the watched bytes be made
// in place (Bus::write_sifted).

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/endian.h"

// musl's <limits.h> (WebAssembly builds) defines a PAGE_SIZE macro; its include guard keeps it
// from coming back once removed here, so every user of ours sees the constant.
#ifdef PAGE_SIZE
#undef PAGE_SIZE
#endif

namespace Memory {

constexpr uint32_t PAGE_SIZE = 0x1000;
constexpr uint32_t PAGE_SHIFT = 12;
constexpr uint32_t PAGE_COUNT = 0x10000; // 4 KiB pages covering 0x00000000-0x0FFFFFFF
constexpr uint32_t BIOS_SIZE = 0x8000;
constexpr uint32_t RAM_SIZE = 0x80000;
constexpr uint32_t BIOS_START = 0x00000000;
constexpr uint32_t RAM_START = 0x01000000;
constexpr int RAM_MIRRORS = 32;                      // 0x01000000-0x01FFFFFF repeats the 512 KiB work RAM
constexpr uint32_t PAGE_INDEX_MASK = PAGE_COUNT - 1; // bits 28-31 are never decoded
constexpr uint32_t NO_HOST_PAGE = 0xFFFFFFFF;
constexpr uint32_t ONCHIP_RAM_SIZE = 0x400;
// A page whose writes are watched for data is sifted by aligned longword: an aligned store of 1, 2
// or 4 bytes falls within one granule, and a hook or watchpoint on a word holds back only it.
constexpr uint32_t GRANULE_SIZE = 4;

// Which stores to a host page watched for data take the slow path (which checks the watch):
// those in a granule that holds a watched byte. Kept per byte, so that the check needs no shift.
struct Sieve {
    uint8_t* page;
    std::array<uint8_t, PAGE_SIZE> held; // 1: the byte's granule holds a watched byte
};

struct State {
    std::vector<uint8_t*> pages;       // PAGE_COUNT entries, mirrors included; nullptr = not mapped
    std::vector<uint8_t*> write_pages; // the same, less the pages whose writes must be seen
    std::vector<uint8_t> bios;
    std::vector<uint8_t> ram;
    std::vector<uint8_t> onchip_ram; // the processor's 1 KiB on-chip RAM, served through its window
    // Distinct 4 KiB pieces of host memory that are mapped: a mirror shares its original's.
    std::vector<uint32_t> host_of;    // per page index: host page number, or NO_HOST_PAGE
    std::vector<uint8_t*> host_pages; // per host page number: its memory
    std::unordered_map<uint8_t*, uint32_t> host_numbers;
    std::vector<std::vector<uint32_t>> aliases; // per host page number: every page index that maps it
    std::vector<uint32_t> code_generation;      // per host page number: bumped when watched code is written
    std::vector<uint8_t> watched;               // per host page number: writes trap to the slow path
    std::vector<uint8_t> data_watched;          // per host page number: a debugger or hook watches its writes
    std::vector<std::unique_ptr<Sieve>> sieves; // per host page number: its watched granules, while data_watched
    // Per page index: the sieve of a page whose writes leave the fast path for a data watch alone
    // (not for code), else nullptr.
    std::vector<const Sieve*> sift_pages;
    // Reads that took the slow path (device windows, misaligned, unmapped): a wait loop whose
    // reads all came from plain memory pages can be skipped.
    uint64_t slow_reads = 0;
};

// Heap-allocated so that the page table never moves while it exists.
extern State* state;

void initialize(const std::vector<uint8_t>& bios);
void shutdown();

// Enters count / PAGE_SIZE whole pages of `data` at the (page-aligned) processor address.
void map(uint8_t* data, uint32_t addr, size_t count);

uint8_t** get_page_table();

// The page index of an address: the tables hold every mirror, so no translation is needed.
constexpr uint32_t page_index(uint32_t addr) { return (addr >> PAGE_SHIFT) & PAGE_INDEX_MASK; }

// Code watching, for the processor's pre-decoded blocks: the host page behind an address
// (NO_HOST_PAGE for device windows and unmapped space), its generation, and a request to see
// writes to it. A write to a watched page, through any mirror and by the processor or by DMA,
// bumps the page's generation and stops watching it until it is watched again.
inline uint32_t host_page(uint32_t addr) { return state->host_of[page_index(addr)]; }
inline uint32_t code_generation(uint32_t host) { return state->code_generation[host]; }
void watch_code(uint32_t host);
void code_written(uint32_t host);
// Data watching, for the debugger's watchpoints and a host's access hooks: writes to the host
// page leave the write table while it is on, whatever its code does. `watched` marks the bytes
// watched (PAGE_SIZE flags; nullptr: all of them): aligned stores to a granule holding none of them
// are still made in place (Bus::write_sifted) unless the page holds watched code; the rest take
// the slow path.
void watch_data(uint32_t host, bool on, const uint8_t* watched = nullptr);

// Who keeps code decoded from the pages (the processor's block cache) hears of a watched page
// written, and of any mapping change, through these; the system wires them at start-up. Both
// are rare and off the fast path. nullptr for no one.
using CodeWritten = void (*)(uint32_t host);
using MappingChanged = void (*)();
void set_code_listeners(CodeWritten code_written, MappingChanged mapping_changed);

} // namespace Memory

namespace Bus {

// Bits 28-31 are never decoded; outside the 0x?F?????? region bit 27 is ignored as well.
constexpr uint32_t translate(uint32_t addr) {
    return (addr & 0x0F000000) == 0x0F000000 ? addr & 0x0FFFFFFF : addr & 0x07FFFFFF;
}

// The page tables the bus reads; the memory module sets them when it builds the tables.
extern uint8_t** page_table;
extern uint8_t** write_table;
// Per page index, the sieve of a page watched for data only (Memory::State::sift_pages).
extern const Memory::Sieve** sift_table;

// Device windows and unmapped addresses: the slow half of each access, out of line.
uint8_t read8_slow(uint32_t addr);
uint16_t read16_slow(uint32_t addr);
uint32_t read32_slow(uint32_t addr);
void write8_slow(uint32_t addr, uint8_t value);
void write16_slow(uint32_t addr, uint16_t value);
void write32_slow(uint32_t addr, uint32_t value);

// The debugger's side-effect-free access: plain memory only; false for device registers and
// unmapped addresses, which are left untouched.
bool peek8(uint32_t addr, uint8_t& value);
bool poke8(uint32_t addr, uint8_t value);

// An aligned write the write table passed over, made in place when it lands on a page watched for
// data only, in a granule holding no watched byte: true when done, false when it must take the
// slow path. Only while the memory module's tables are in use (sift_table is set).
template <uint32_t Size> [[gnu::always_inline]] inline bool write_sifted(uint32_t addr, uint32_t value) {
    static_assert(Size == 1 || Size == 2 || Size == 4);
    const Memory::Sieve* s = sift_table[Memory::page_index(addr)];
    const uint32_t offset = addr & (Memory::PAGE_SIZE - 1);
    if (!s || s->held[offset])
        return false;
    if constexpr (Size == 1)
        s->page[offset] = static_cast<uint8_t>(value);
    else if constexpr (Size == 2)
        store_be16(s->page + offset, static_cast<uint16_t>(value));
    else
        store_be32(s->page + offset, value);
    return true;
}

// The fast path: one table lookup and one host access for an aligned access to a mapped page.
// Misaligned accesses and everything else take the slow path.
inline uint8_t read8(uint32_t addr) {
    uint8_t* p = page_table[Memory::page_index(addr)];
    return p ? p[addr & (Memory::PAGE_SIZE - 1)] : read8_slow(addr);
}

inline uint16_t read16(uint32_t addr) {
    uint8_t* p = page_table[Memory::page_index(addr)];
    return p && !(addr & 1) ? load_be16(p + (addr & (Memory::PAGE_SIZE - 1))) : read16_slow(addr);
}

inline uint32_t read32(uint32_t addr) {
    uint8_t* p = page_table[Memory::page_index(addr)];
    return p && !(addr & 3) ? load_be32(p + (addr & (Memory::PAGE_SIZE - 1))) : read32_slow(addr);
}

inline void write8(uint32_t addr, uint8_t value) {
    uint8_t* p = write_table[Memory::page_index(addr)];
    if (p)
        p[addr & (Memory::PAGE_SIZE - 1)] = value;
    else
        write8_slow(addr, value);
}

inline void write16(uint32_t addr, uint16_t value) {
    uint8_t* p = write_table[Memory::page_index(addr)];
    if (p && !(addr & 1))
        store_be16(p + (addr & (Memory::PAGE_SIZE - 1)), value);
    else
        write16_slow(addr, value);
}

inline void write32(uint32_t addr, uint32_t value) {
    uint8_t* p = write_table[Memory::page_index(addr)];
    if (p && !(addr & 3))
        store_be32(p + (addr & (Memory::PAGE_SIZE - 1)), value);
    else
        write32_slow(addr, value);
}

} // namespace Bus
