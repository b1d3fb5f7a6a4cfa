#pragma once
// The processor's view of the console's address space: a page table of 4 KiB pages over the
// 28-bit space, with the firmware and work RAM mapped here and other modules' buffers entered
// by them; every access is translated and then served from a page or a device window.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/endian.h"

namespace Memory {

constexpr uint32_t PAGE_SIZE = 0x1000;
constexpr uint32_t PAGE_SHIFT = 12;
constexpr uint32_t PAGE_COUNT = 0x10000; // 4 KiB pages covering 0x00000000-0x0FFFFFFF
constexpr uint32_t BIOS_SIZE = 0x8000;
constexpr uint32_t RAM_SIZE = 0x80000;
constexpr uint32_t BIOS_START = 0x00000000;
constexpr uint32_t RAM_START = 0x01000000;
constexpr int RAM_MIRRORS = 32; // 0x01000000-0x01FFFFFF repeats the 512 KiB work RAM
constexpr uint32_t ONCHIP_RAM_SIZE = 0x400;

struct State {
    std::vector<uint8_t*> pages; // PAGE_COUNT entries, nullptr = not mapped
    std::vector<uint8_t> bios;
    std::vector<uint8_t> ram;
    std::vector<uint8_t> onchip_ram; // the processor's 1 KiB on-chip RAM, served through its window
};

// Heap-allocated so that the page table never moves while it exists.
extern State* state;

void initialize(const std::vector<uint8_t>& bios);
void shutdown();

// Enters count / PAGE_SIZE whole pages of `data` at the (page-aligned) processor address.
void map(uint8_t* data, uint32_t addr, size_t count);

uint8_t** get_page_table();

} // namespace Memory

namespace Bus {

// Bits 28-31 are never decoded; outside the 0x?F?????? region bit 27 is ignored as well.
constexpr uint32_t translate(uint32_t addr) {
    return (addr & 0x0F000000) == 0x0F000000 ? addr & 0x0FFFFFFF : addr & 0x07FFFFFF;
}

// The page table the bus reads; the memory module sets it when it builds the table.
extern uint8_t** page_table;

// Device windows and unmapped addresses: the slow half of each access, out of line.
uint8_t read8_slow(uint32_t addr);
uint16_t read16_slow(uint32_t addr);
uint32_t read32_slow(uint32_t addr);
void write8_slow(uint32_t addr, uint8_t value);
void write16_slow(uint32_t addr, uint16_t value);
void write32_slow(uint32_t addr, uint32_t value);

// The fast path: one table lookup and one host access when the whole access lies in a mapped
// page. Accesses that run past the end of a page go byte by byte through the slow path.
inline uint8_t* page_for(uint32_t addr, uint32_t width) {
    if ((addr & (Memory::PAGE_SIZE - 1)) > Memory::PAGE_SIZE - width)
        return nullptr;
    uint8_t* page = page_table[addr >> Memory::PAGE_SHIFT];
    return page ? page + (addr & (Memory::PAGE_SIZE - 1)) : nullptr;
}

inline uint8_t read8(uint32_t addr) {
    addr = translate(addr);
    uint8_t* p = page_table[addr >> Memory::PAGE_SHIFT];
    return p ? p[addr & (Memory::PAGE_SIZE - 1)] : read8_slow(addr);
}

inline uint16_t read16(uint32_t addr) {
    addr = translate(addr);
    uint8_t* p = page_for(addr, 2);
    return p ? load_be16(p) : read16_slow(addr);
}

inline uint32_t read32(uint32_t addr) {
    addr = translate(addr);
    uint8_t* p = page_for(addr, 4);
    return p ? load_be32(p) : read32_slow(addr);
}

inline void write8(uint32_t addr, uint8_t value) {
    addr = translate(addr);
    uint8_t* p = page_table[addr >> Memory::PAGE_SHIFT];
    if (p)
        p[addr & (Memory::PAGE_SIZE - 1)] = value;
    else
        write8_slow(addr, value);
}

inline void write16(uint32_t addr, uint16_t value) {
    addr = translate(addr);
    uint8_t* p = page_for(addr, 2);
    if (p)
        store_be16(p, value);
    else
        write16_slow(addr, value);
}

inline void write32(uint32_t addr, uint32_t value) {
    addr = translate(addr);
    uint8_t* p = page_for(addr, 4);
    if (p)
        store_be32(p, value);
    else
        write32_slow(addr, value);
}

} // namespace Bus
