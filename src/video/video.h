#pragma once
// The video chip. (Placeholder until the chip is modelled: only the bus-facing entry points
// and the lifecycle the system core calls.)

#include <cstdint>

namespace Video {

constexpr int FRAME_WIDTH = 256;
constexpr int FRAME_HEIGHT = 240;

void initialize();
void shutdown();
void start_frame();
bool is_frame_done();
const uint16_t* get_frame();

// Whether a vertical sync start writes the frame image file (on by default).
void set_frame_image_enabled(bool enabled);

// Every access the bus routes to the chip: the object table, palette and capture windows and
// the register windows at 0x04058000-0x0405FFFF except the console I/O window.
uint8_t io_read8(uint32_t addr);
uint16_t io_read16(uint32_t addr);
uint32_t io_read32(uint32_t addr);
void io_write8(uint32_t addr, uint8_t value);
void io_write16(uint32_t addr, uint16_t value);
void io_write32(uint32_t addr, uint32_t value);

} // namespace Video
