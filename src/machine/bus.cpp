#include "base/memory.h"

#include <cstdio>

#include "devices/sh2/debug.h"
#include "base/log.h"
#include "devices/io/loopy_io.h"
#include "devices/sh2/onchip.h"
#include "devices/sound/sound.h"
#include "devices/video/video.h"

namespace Bus {

namespace {

// Address windows of the devices, after translation.
constexpr uint32_t ONCHIP_RAM_START = 0x0F000000, ONCHIP_RAM_END = 0x0F0003FF;
constexpr uint32_t PALETTE_START = 0x04051000, PALETTE_END = 0x040511FF;
constexpr uint32_t OBJ_TABLE_START = 0x04050000, OBJ_TABLE_END = 0x040501FF;
constexpr uint32_t CAPTURE_START = 0x04052000, CAPTURE_END = 0x040521FF;
constexpr uint32_t REGS_START = 0x04058000, REGS_END = 0x0405FFFF; // eight 4 KiB register windows
constexpr uint32_t IO_START = 0x0405D000, IO_END = 0x0405DFFF;     // console I/O, inside the above
constexpr uint32_t OCPM_START = 0x05000000, OCPM_END = 0x05FFFFFF;
constexpr uint32_t SOUND_START = 0x04080000, SOUND_END = 0x0409FFFF;

enum class Window { OnChipRam, Video, LoopyIO, Ocpm, Sound, Unmapped };

Window decode(uint32_t addr) {
    auto in = [addr](uint32_t lo, uint32_t hi) { return addr >= lo && addr <= hi; };
    if (in(ONCHIP_RAM_START, ONCHIP_RAM_END))
        return Window::OnChipRam;
    if (in(PALETTE_START, PALETTE_END) || in(OBJ_TABLE_START, OBJ_TABLE_END) || in(CAPTURE_START, CAPTURE_END))
        return Window::Video;
    if (in(REGS_START, REGS_END))
        return in(IO_START, IO_END) ? Window::LoopyIO : Window::Video;
    if (in(OCPM_START, OCPM_END))
        return Window::Ocpm;
    if (in(SOUND_START, SOUND_END))
        return Window::Sound;
    return Window::Unmapped;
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
        Debug::check_watch(addr, width, false);
        p = Debug::watched_page(addr);
    }
    return p ? p + (addr & (Memory::PAGE_SIZE - 1)) : nullptr;
}

uint8_t* mapped_write(uint32_t addr, uint32_t width) {
    uint32_t index = Memory::page_index(addr);
    uint8_t* p = page_table[index];
    if (Debug::state.watching) [[unlikely]] {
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

} // namespace

uint8_t read8_slow(uint32_t addr) {
    count_slow_read();
    if (const uint8_t* p = mapped_read(addr, 1))
        return *p;
    addr = translate(addr);
    switch (decode(addr)) {
    case Window::OnChipRam: return OnChipRAM::read8(addr);
    case Window::Video: return Video::io_read8(addr);
    case Window::LoopyIO: return LoopyIO::read8(addr);
    case Window::Ocpm: return OCPM::read8(addr);
    case Window::Sound: return Sound::read8(addr);
    case Window::Unmapped: break;
    }
    log("unmapped read8 %08X\n", addr);
    return 0;
}

uint16_t read16_slow(uint32_t addr) {
    count_slow_read();
    // An access that runs past the end of a page is served one byte at a time, each byte
    // translated and decoded on its own, so it never touches host memory outside a page.
    if (crosses_page(addr, 2)) {
        addr = translate(addr);
        return static_cast<uint16_t>((read8(addr) << 8) | read8(addr + 1));
    }
    if (const uint8_t* p = mapped_read(addr, 2))
        return load_be16(p);
    addr = translate(addr);
    switch (decode(addr)) {
    case Window::OnChipRam: return OnChipRAM::read16(addr);
    case Window::Video: return Video::io_read16(addr);
    case Window::LoopyIO: return LoopyIO::read16(addr);
    case Window::Ocpm: return OCPM::read16(addr);
    case Window::Sound: return Sound::read16(addr);
    case Window::Unmapped: break;
    }
    log("unmapped read16 %08X\n", addr);
    return 0;
}

uint32_t read32_slow(uint32_t addr) {
    count_slow_read();
    if (crosses_page(addr, 4)) {
        addr = translate(addr);
        uint32_t value = 0;
        for (uint32_t i = 0; i < 4; i++)
            value = (value << 8) | read8(addr + i);
        return value;
    }
    if (const uint8_t* p = mapped_read(addr, 4))
        return load_be32(p);
    addr = translate(addr);
    switch (decode(addr)) {
    case Window::OnChipRam: return OnChipRAM::read32(addr);
    case Window::Video: return Video::io_read32(addr);
    case Window::LoopyIO: return LoopyIO::read32(addr);
    case Window::Ocpm: return OCPM::read32(addr);
    case Window::Sound: return Sound::read32(addr);
    case Window::Unmapped: break;
    }
    log("unmapped read32 %08X\n", addr);
    return 0;
}

void write8_slow(uint32_t addr, uint8_t value) {
    if (uint8_t* p = mapped_write(addr, 1)) {
        *p = value;
        return;
    }
    addr = translate(addr);
    switch (decode(addr)) {
    case Window::OnChipRam: return OnChipRAM::write8(addr, value);
    case Window::Video: return Video::io_write8(addr, value);
    case Window::LoopyIO: return LoopyIO::write8(addr, value);
    case Window::Ocpm: return OCPM::write8(addr, value);
    case Window::Sound: return Sound::write8(addr, value);
    case Window::Unmapped: break;
    }
    log("unmapped write8 %08X: %02X\n", addr, value);
}

void write16_slow(uint32_t addr, uint16_t value) {
    if (crosses_page(addr, 2)) {
        addr = translate(addr);
        write8(addr, static_cast<uint8_t>(value >> 8));
        write8(addr + 1, static_cast<uint8_t>(value));
        return;
    }
    if (uint8_t* p = mapped_write(addr, 2))
        return store_be16(p, value);
    addr = translate(addr);
    switch (decode(addr)) {
    case Window::OnChipRam: return OnChipRAM::write16(addr, value);
    case Window::Video: return Video::io_write16(addr, value);
    case Window::LoopyIO: return LoopyIO::write16(addr, value);
    case Window::Ocpm: return OCPM::write16(addr, value);
    case Window::Sound: return Sound::write16(addr, value);
    case Window::Unmapped: break;
    }
    log("unmapped write16 %08X: %04X\n", addr, value);
}

void write32_slow(uint32_t addr, uint32_t value) {
    if (crosses_page(addr, 4)) {
        addr = translate(addr);
        for (uint32_t i = 0; i < 4; i++)
            write8(addr + i, static_cast<uint8_t>(value >> (24 - 8 * i)));
        return;
    }
    if (uint8_t* p = mapped_write(addr, 4))
        return store_be32(p, value);
    addr = translate(addr);
    switch (decode(addr)) {
    case Window::OnChipRam: return OnChipRAM::write32(addr, value);
    case Window::Video: return Video::io_write32(addr, value);
    case Window::LoopyIO: return LoopyIO::write32(addr, value);
    case Window::Ocpm: return OCPM::write32(addr, value);
    case Window::Sound: return Sound::write32(addr, value);
    case Window::Unmapped: break;
    }
    log("unmapped write32 %08X: %08X\n", addr, value);
}

bool peek8(uint32_t addr, uint8_t& value) {
    addr = translate(addr);
    if (uint8_t* page = Memory::state->pages[Memory::page_index(addr)]) {
        value = page[addr & (Memory::PAGE_SIZE - 1)];
        return true;
    }
    if (decode(addr) != Window::OnChipRam)
        return false;
    value = OnChipRAM::read8(addr);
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
    if (decode(addr) != Window::OnChipRam)
        return false;
    OnChipRAM::write8(addr, value);
    return true;
}

} // namespace Bus
