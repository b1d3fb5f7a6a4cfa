/*
 * Builds the console's memory map and serves the bus accesses that the inline fast path in
 * memory.h cannot. initialize allocates fresh buffers, fills the page table with the firmware and
 * 32 mirrors of work RAM, and points Bus::page_table at it. Reads and writes that miss a mapped
 * page, or run past a page end, reach the *_slow functions. These either split the access into
 * single bytes or decode the translated address into a device window and forward it. Unmapped
 * reads are logged and return 0; unmapped writes are logged and dropped.
 */
#include "core/memory.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "core/log.h"
#include "core/loopy_io.h"
#include "core/sh2/onchip.h"
#include "sound/sound.h"
#include "video/video.h"

namespace Memory {

State* state = nullptr;

void initialize(const std::vector<uint8_t>& bios) {
    // A second call discards the previous buffers and table; Bus::page_table is re-pointed at the
    // new table after the copy below.
    delete state;
    state = new State;
    // Every page starts unmapped (nullptr), so any address not mapped later falls to the slow
    // path's device decode.
    state->pages.assign(PAGE_COUNT, nullptr);
    state->bios.assign(BIOS_SIZE, 0);
    state->ram.assign(RAM_SIZE, 0);
    state->onchip_ram.assign(ONCHIP_RAM_SIZE, 0);
    // A firmware image shorter than 32 KiB leaves the rest of the copy zero (checked at start-up).
    std::copy_n(bios.begin(), std::min<size_t>(bios.size(), BIOS_SIZE), state->bios.begin());
    Bus::page_table = state->pages.data();

    map(state->bios.data(), BIOS_START, BIOS_SIZE);
    // 32 copies of 0x80000 bytes fill exactly 0x01000000-0x01FFFFFF; e.g. k = 1 maps pages
    // 0x1080-0x10FF onto the same RAM as k = 0.
    for (int k = 0; k < RAM_MIRRORS; k++)
        map(state->ram.data(), RAM_START + static_cast<uint32_t>(k) * RAM_SIZE, RAM_SIZE);
}

void shutdown() {
    delete state;
    state = nullptr;
    // Cleared so the inline bus accessors no longer index the freed table.
    Bus::page_table = nullptr;
}

void map(uint8_t* data, uint32_t addr, size_t count) {
    // The low bits of addr are dropped and count is rounded down to whole pages, so a 0x1800-byte
    // buffer maps one page and its last 0x800 bytes stay unmapped.
    size_t first = addr / PAGE_SIZE;
    size_t n = count / PAGE_SIZE;
    assert(first + n <= PAGE_COUNT && "mapping within the page table");
    for (size_t i = 0; i < n; i++)
        state->pages[first + i] = data + i * PAGE_SIZE;
}

// The vector is sized once in initialize, so this pointer stays valid until the next initialize or
// shutdown.
uint8_t** get_page_table() { return state->pages.data(); }

} // namespace Memory

namespace Bus {

uint8_t** page_table = nullptr;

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

// Takes an already translated address. The console I/O window lies inside the register range, so
// it is tested within that branch, and any other register address goes to video.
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

// True when the access would run past the page end: with width 2, offset 0xFFF gives 0xFFF >
// 0xFFE, while 0xFFE fits; with width 4 the last fitting offset is 0xFFC.
bool crosses_page(uint32_t addr, uint32_t width) {
    return (addr & (Memory::PAGE_SIZE - 1)) > Memory::PAGE_SIZE - width;
}

void log(const char* fmt, uint32_t addr) { Log::trace(Log::SH2, "[SH2] ", fmt, addr); }
void log(const char* fmt, uint32_t addr, uint32_t value) { Log::trace(Log::SH2, "[SH2] ", fmt, addr, value); }

} // namespace

// A single byte never crosses a page, so only the device decode is needed.
uint8_t read8_slow(uint32_t addr) {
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
    // An access that runs past the end of a page is served one byte at a time, each byte
    // translated and decoded on its own, so it never touches host memory outside a page.
    if (crosses_page(addr, 2))
        return static_cast<uint16_t>((read8(addr) << 8) | read8(addr + 1));
    // Reaching here unsplit means the page was unmapped, so the whole access goes to one device
    // handler.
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
    if (crosses_page(addr, 4)) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < 4; i++)
            value = (value << 8) | read8(addr + i);
        return value;
    }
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
    switch (decode(addr)) {
    case Window::OnChipRam: return OnChipRAM::write8(addr, value);
    case Window::Video: return Video::io_write8(addr, value);
    case Window::LoopyIO: return LoopyIO::write8(addr, value);
    case Window::Ocpm: return OCPM::write8(addr, value);
    case Window::Sound: return Sound::write8(addr, value);
    case Window::Unmapped: break;
    }
    // Nothing is stored for an unmapped write; it is only logged.
    log("unmapped write8 %08X: %02X\n", addr, value);
}

void write16_slow(uint32_t addr, uint16_t value) {
    if (crosses_page(addr, 2)) {
        write8(addr, static_cast<uint8_t>(value >> 8));
        write8(addr + 1, static_cast<uint8_t>(value));
        return;
    }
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
        for (uint32_t i = 0; i < 4; i++)
            write8(addr + i, static_cast<uint8_t>(value >> (24 - 8 * i)));
        return;
    }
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

} // namespace Bus
