/*
 * Answers the pad registers from one held-button word and logs every other access to the register
 * window. It also holds the cartridge's ROM and save RAM, which are mapped straight into the
 * address space. The host calls load_cartridge before running, set_pad with the buttons, and
 * end_frame after each frame, then reads save_due to know when to write the save RAM out.
 */
#include "devices/io/loopy_io.h"

#include "base/log.h"
#include "base/memory.h"

namespace LoopyIO {

State state;

namespace {

template <class... A> void log(const char* fmt, A... args) { Log::trace(Log::IO, "[IO] ", fmt, args...); }

// Addresses are folded into the 4 KiB window, so 0x0405D010 reads as PAD_DATA0.
constexpr uint32_t WINDOW_MASK = IO_SIZE - 1;

void pad_to_pages(std::vector<uint8_t>& buffer) {
    // An empty buffer stays empty; a buffer one byte over a page grows to two full pages, with
    // 0xFF filling the rest.
    size_t rem = buffer.size() % Memory::PAGE_SIZE;
    if (rem != 0)
        buffer.resize(buffer.size() + Memory::PAGE_SIZE - rem, 0xFF);
}

} // namespace

void initialize() { state.pad_state = PAD_ALWAYS; }

void shutdown() {}

void set_pad(uint16_t bits) { state.pad_state = bits | PAD_ALWAYS; }

uint16_t read16(uint32_t addr) {
    uint32_t offset = addr & WINDOW_MASK;
    switch (offset) {
    // Pad bits 4-7 move up to bits 8-11: A and D held, 0x0031 with the always-set bit, read as
    // 0x0301.
    case PAD_DATA0: return static_cast<uint16_t>(((state.pad_state & 0x00F0) << 4) | (state.pad_state & 0x000F));
    case PAD_DATA1: return static_cast<uint16_t>(state.pad_state >> 8);
    case PAD_DATA2: return 0;
    default: log("unmapped read16 %08X\n", offset); return 0;
    }
}

void write16(uint32_t addr, uint16_t value) { log("unmapped write16 %08X: %04X\n", addr & WINDOW_MASK, value); }

// The pad registers are 16 bits wide; other widths are answered like unassigned registers.
uint8_t read8(uint32_t addr) {
    log("unmapped read8 %08X\n", addr & WINDOW_MASK);
    return 0;
}

uint32_t read32(uint32_t addr) {
    log("unmapped read32 %08X\n", addr & WINDOW_MASK);
    return 0;
}

void write8(uint32_t addr, uint8_t value) { log("unmapped write8 %08X: %02X\n", addr & WINDOW_MASK, value); }

void write32(uint32_t addr, uint32_t value) { log("unmapped write32 %08X: %08X\n", addr & WINDOW_MASK, value); }

void load_cartridge(const std::vector<uint8_t>& rom, const std::vector<uint8_t>& sram) {
    state.rom = rom;
    state.sram = sram;
    // Loading a cartridge starts a fresh save period with no save pending.
    state.frame_counter = 0;
    state.save_due = false;
    pad_to_pages(state.rom);
    pad_to_pages(state.sram);
    Memory::map(state.rom.data(), ROM_START, state.rom.size());
    Memory::map(state.sram.data(), SRAM_START, state.sram.size());
}

void end_frame() {
    // Replayed frames still count towards the period, but only a frame running for the first time
    // sets the flag.
    if (++state.frame_counter >= SAVE_INTERVAL_FRAMES) {
        state.frame_counter = 0;
        // A replayed frame's save was due the first time the frame ran.
        if (!Log::silenced.load(std::memory_order_relaxed))
            state.save_due = true;
    }
}

} // namespace LoopyIO
