#pragma once
// The console's own I/O registers (the pad) at 0x0405D000-0x0405DFFF, and the cartridge's
// memories: ROM mapped at 0x06000000 and battery-backed save RAM at 0x02000000. The host keeps
// the save file: the module says when a save is due.

#include <cstdint>
#include <vector>

namespace LoopyIO {

constexpr uint32_t IO_ADDR = 0x0405D000; // the register window, between two of the video chip's
constexpr uint32_t IO_SIZE = 0x1000;
constexpr uint32_t ROM_START = 0x06000000;
constexpr uint32_t SRAM_START = 0x02000000;
constexpr int SAVE_INTERVAL_FRAMES = 60;

// Pad registers, offsets within the window.
constexpr uint32_t PAD_DATA0 = 0x010; // bits 0-3: pad bits 0-3, bits 8-11: pad bits 4-7
constexpr uint32_t PAD_DATA1 = 0x012; // bits 0-7: pad bits 8-15
constexpr uint32_t PAD_DATA2 = 0x014; // always 0

// Pad bits (set = pressed), as the pad registers carry them.
constexpr uint16_t PAD_ALWAYS = 0x0001; // no button; the pad always reports it set
constexpr uint16_t PAD_START = 0x0002;
constexpr uint16_t PAD_L1 = 0x0004;
constexpr uint16_t PAD_R1 = 0x0008;
constexpr uint16_t PAD_A = 0x0010;
constexpr uint16_t PAD_D = 0x0020;
constexpr uint16_t PAD_C = 0x0040;
constexpr uint16_t PAD_B = 0x0080;
constexpr uint16_t PAD_UP = 0x0100;
constexpr uint16_t PAD_DOWN = 0x0200;
constexpr uint16_t PAD_LEFT = 0x0400;
constexpr uint16_t PAD_RIGHT = 0x0800;

struct State {
    uint16_t pad_state = PAD_ALWAYS;
    std::vector<uint8_t> rom;  // the cartridge image, padded with 0xFF to whole pages
    std::vector<uint8_t> sram; // the save RAM, padded with 0xFF to whole pages
    int32_t frame_counter = 0; // frames since the last periodic save
    bool save_due = false;     // a periodic save is due and the host has not taken it yet
};

extern State state;

void initialize();
void shutdown();
// The buttons held now (pad bits); the always-set bit is added here.
void set_pad(uint16_t bits);

uint8_t read8(uint32_t addr);
uint16_t read16(uint32_t addr);
uint32_t read32(uint32_t addr);
void write8(uint32_t addr, uint8_t value);
void write16(uint32_t addr, uint16_t value);
void write32(uint32_t addr, uint32_t value);

// Maps the cartridge image and the save RAM (each padded with 0xFF to whole pages).
void load_cartridge(const std::vector<uint8_t>& rom, const std::vector<uint8_t>& sram);
// After every frame: counts towards the periodic save and marks it due every
// SAVE_INTERVAL_FRAMES frames.
void end_frame();

} // namespace LoopyIO
