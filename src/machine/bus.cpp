#include "base/memory.h"

#include <array>
#include <cstdio>
#include <iterator>

#include "base/log.h"
#include "devices/io/loopy_io.h"
#include "devices/sh2/debug.h"
#include "devices/sh2/onchip.h"
#include "devices/sound/sound.h"
#include "devices/video/video.h"

namespace Bus {

namespace {

// A device's window on the bus, after translation: where it starts, its size, and its handlers,
// one per access width. Each comes from the device's own header.
struct Window {
    uint32_t start;
    uint32_t size;
    uint8_t (*read8)(uint32_t addr);
    uint16_t (*read16)(uint32_t addr);
    uint32_t (*read32)(uint32_t addr);
    void (*write8)(uint32_t addr, uint8_t value);
    void (*write16)(uint32_t addr, uint16_t value);
    void (*write32)(uint32_t addr, uint32_t value);
    bool plain = false; // memory without side effects: the debugger may peek and poke it
};

constexpr Window video(uint32_t start, uint32_t size) {
    return {.start = start,
            .size = size,
            .read8 = Video::io_read8,
            .read16 = Video::io_read16,
            .read32 = Video::io_read32,
            .write8 = Video::io_write8,
            .write16 = Video::io_write16,
            .write32 = Video::io_write32};
}

constexpr Window WINDOWS[] = {
    {OnChipRAM::ADDR, OnChipRAM::SIZE, OnChipRAM::read8, OnChipRAM::read16, OnChipRAM::read32, OnChipRAM::write8,
     OnChipRAM::write16, OnChipRAM::write32, true},
    video(Video::OBJ_TABLE_ADDR, Video::OBJ_TABLE_SIZE),
    video(Video::PALETTE_ADDR, Video::PALETTE_SIZE),
    video(Video::CAPTURE_ADDR, Video::CAPTURE_SIZE),
    video(Video::SYS_REGS_ADDR, Video::REG_WINDOW_SIZE),
    video(Video::BM_REGS_ADDR, Video::REG_WINDOW_SIZE),
    video(Video::BG_REGS_ADDR, Video::REG_WINDOW_SIZE),
    video(Video::DISP_REGS_ADDR, Video::REG_WINDOW_SIZE),
    video(Video::CMP_REGS_ADDR, Video::REG_WINDOW_SIZE),
    video(Video::DMA_REGS_ADDR, Video::REG_WINDOW_SIZE),
    video(Video::FILL_TRIGGER_ADDR, Video::REG_WINDOW_SIZE),
    {LoopyIO::IO_ADDR, LoopyIO::IO_SIZE, LoopyIO::read8, LoopyIO::read16, LoopyIO::read32, LoopyIO::write8,
     LoopyIO::write16, LoopyIO::write32},
    {OCPM::ADDR, OCPM::WINDOW_SIZE, OCPM::read8, OCPM::read16, OCPM::read32, OCPM::write8, OCPM::write16,
     OCPM::write32},
    {Sound::WINDOW_ADDR, Sound::WINDOW_SIZE, Sound::read8, Sound::read16, Sound::read32, Sound::write8, Sound::write16,
     Sound::write32},
};
constexpr uint8_t NO_WINDOW = 0xFF;
static_assert(std::size(WINDOWS) < NO_WINDOW);

// The window each page of the translated space opens into. No two windows share a page (the
// build stops if they would), so one lookup and one bounds check decode an address.
constexpr std::array<uint8_t, Memory::PAGE_COUNT> page_windows() {
    std::array<uint8_t, Memory::PAGE_COUNT> pages{};
    pages.fill(NO_WINDOW);
    for (size_t w = 0; w < std::size(WINDOWS); w++) {
        uint32_t last = Memory::page_index(WINDOWS[w].start + WINDOWS[w].size - 1);
        for (uint32_t page = Memory::page_index(WINDOWS[w].start); page <= last; page++) {
            if (pages[page] != NO_WINDOW)
                throw "two device windows share a page";
            pages[page] = static_cast<uint8_t>(w);
        }
    }
    return pages;
}
constexpr std::array<uint8_t, Memory::PAGE_COUNT> PAGE_WINDOWS = page_windows();

// The device window holding a translated address, or nullptr for unmapped space.
const Window* decode(uint32_t addr) {
    uint8_t w = PAGE_WINDOWS[Memory::page_index(addr)];
    if (w == NO_WINDOW || addr - WINDOWS[w].start >= WINDOWS[w].size)
        return nullptr;
    return &WINDOWS[w];
}

void count_slow_read() {
    if (Memory::state)
        Memory::state->slow_reads++;
}

bool crosses_page(uint32_t addr, uint32_t width) {
    return (addr & (Memory::PAGE_SIZE - 1)) > Memory::PAGE_SIZE - width;
}

// Tells the block engine that a page holding pre-decoded code is being written. Only when the
// bus runs on the memory module's own tables (tests may hand it tables of their own) or on the
// debugger's watch view of them.
void note_code_write(uint32_t index) {
    if (!Memory::state || (page_table != Memory::state->pages.data() && !Debug::state.watching))
        return;
    uint32_t host = Memory::state->host_of[index];
    if (host != Memory::NO_HOST_PAGE && Memory::state->watched[host])
        Memory::code_written(host);
}

// A mapped page that the fast path passed over: a misaligned access inside it, a write to a page
// that holds watched code (whose owner hears of it first), or, while the debugger watches memory,
// a page holding a watched byte (checked against the watch, then served from the real page).
// nullptr when no memory is mapped there.
uint8_t* mapped_read(uint32_t addr, uint32_t width) {
    uint8_t* p = page_table[Memory::page_index(addr)];
    if (Debug::state.watching) [[unlikely]] {
        if (!Debug::state.watchpoints.empty())
            Debug::check_watch(addr, width, false);
        p = Debug::watched_page(addr);
    }
    return p ? p + (addr & (Memory::PAGE_SIZE - 1)) : nullptr;
}

uint8_t* mapped_write(uint32_t addr, uint32_t width) {
    uint32_t index = Memory::page_index(addr);
    uint8_t* p = page_table[index];
    if (Debug::state.watching) [[unlikely]] {
        if (!Debug::state.watchpoints.empty())
            Debug::check_watch(addr, width, true);
        p = Debug::watched_page(addr);
    }
    if (!p)
        return nullptr;
    note_code_write(index);
    return p + (addr & (Memory::PAGE_SIZE - 1));
}

void log(const char* fmt, uint32_t addr) { Log::trace(Log::SH2, "[SH2] ", fmt, addr); }
void log(const char* fmt, uint32_t addr, uint32_t value) { Log::trace(Log::SH2, "[SH2] ", fmt, addr, value); }

// The slow path's reads and writes, served from a page or a device window.
template <typename T> T read_served(uint32_t addr) {
    constexpr uint32_t width = sizeof(T);
    if (const uint8_t* p = mapped_read(addr, width)) {
        if constexpr (width == 1)
            return *p;
        else if constexpr (width == 2)
            return load_be16(p);
        else
            return load_be32(p);
    }
    addr = translate(addr);
    if (const Window* w = decode(addr)) {
        if constexpr (width == 1)
            return w->read8(addr);
        else if constexpr (width == 2)
            return w->read16(addr);
        else
            return w->read32(addr);
    }
    if constexpr (width == 1)
        log("unmapped read8 %08X\n", addr);
    else if constexpr (width == 2)
        log("unmapped read16 %08X\n", addr);
    else
        log("unmapped read32 %08X\n", addr);
    return 0;
}

template <typename T> void write_served(uint32_t addr, T value) {
    constexpr uint32_t width = sizeof(T);
    if (uint8_t* p = mapped_write(addr, width)) {
        if constexpr (width == 1)
            *p = value;
        else if constexpr (width == 2)
            store_be16(p, value);
        else
            store_be32(p, value);
        return;
    }
    addr = translate(addr);
    if (const Window* w = decode(addr)) {
        if constexpr (width == 1)
            return w->write8(addr, value);
        else if constexpr (width == 2)
            return w->write16(addr, value);
        else
            return w->write32(addr, value);
    }
    if constexpr (width == 1)
        log("unmapped write8 %08X: %02X\n", addr, value);
    else if constexpr (width == 2)
        log("unmapped write16 %08X: %04X\n", addr, value);
    else
        log("unmapped write32 %08X: %08X\n", addr, value);
}

// A host's access hooks hear of an access once it is done, with the value read or written.
template <typename T> T read_slow(uint32_t addr) {
    count_slow_read();
    T value = read_served<T>(addr);
    if (Debug::state.hooking) [[unlikely]]
        Debug::note_access(addr, sizeof(T), value, false);
    return value;
}

template <typename T> void write_slow(uint32_t addr, T value) {
    // A page watched for data, away from what it watches.
    if (sift_table && !(addr & (sizeof(T) - 1)) && write_sifted<sizeof(T)>(addr, value))
        return;
    write_served<T>(addr, value);
    if (Debug::state.hooking) [[unlikely]]
        Debug::note_access(addr, sizeof(T), value, true);
}

} // namespace

// An access that runs past the end of a page is served one byte at a time, each byte translated
// and decoded on its own (and each reported to the hooks on its own), so it never touches host
// memory outside a page.

uint8_t read8_slow(uint32_t addr) { return read_slow<uint8_t>(addr); }

uint16_t read16_slow(uint32_t addr) {
    if (crosses_page(addr, 2)) {
        addr = translate(addr);
        return static_cast<uint16_t>((read8(addr) << 8) | read8(addr + 1));
    }
    return read_slow<uint16_t>(addr);
}

uint32_t read32_slow(uint32_t addr) {
    if (crosses_page(addr, 4)) {
        addr = translate(addr);
        uint32_t value = 0;
        for (uint32_t i = 0; i < 4; i++)
            value = (value << 8) | read8(addr + i);
        return value;
    }
    return read_slow<uint32_t>(addr);
}

void write8_slow(uint32_t addr, uint8_t value) { write_slow<uint8_t>(addr, value); }

void write16_slow(uint32_t addr, uint16_t value) {
    if (crosses_page(addr, 2)) {
        addr = translate(addr);
        write8(addr, static_cast<uint8_t>(value >> 8));
        write8(addr + 1, static_cast<uint8_t>(value));
        return;
    }
    write_slow<uint16_t>(addr, value);
}

void write32_slow(uint32_t addr, uint32_t value) {
    if (crosses_page(addr, 4)) {
        addr = translate(addr);
        for (uint32_t i = 0; i < 4; i++)
            write8(addr + i, static_cast<uint8_t>(value >> (24 - 8 * i)));
        return;
    }
    write_slow<uint32_t>(addr, value);
}

bool peek8(uint32_t addr, uint8_t& value) {
    addr = translate(addr);
    if (uint8_t* page = Memory::state->pages[Memory::page_index(addr)]) {
        value = page[addr & (Memory::PAGE_SIZE - 1)];
        return true;
    }
    const Window* w = decode(addr);
    if (!w || !w->plain)
        return false;
    value = w->read8(addr);
    return true;
}

bool poke8(uint32_t addr, uint8_t value) {
    addr = translate(addr);
    uint32_t index = Memory::page_index(addr);
    if (uint8_t* page = Memory::state->pages[index]) {
        uint32_t host = Memory::state->host_of[index];
        if (host != Memory::NO_HOST_PAGE && Memory::state->watched[host])
            Memory::code_written(host);
        page[addr & (Memory::PAGE_SIZE - 1)] = value;
        return true;
    }
    const Window* w = decode(addr);
    if (!w || !w->plain)
        return false;
    w->write8(addr, value);
    return true;
}

} // namespace Bus
