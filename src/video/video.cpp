// Placeholder for the video chip: a blank frame, and register windows that read 0.
#include "video/video.h"

namespace Video {

namespace {
uint16_t frame[FRAME_WIDTH * FRAME_HEIGHT];
bool frame_done = false;
} // namespace

void initialize() { frame_done = false; }
void shutdown() {}
void start_frame() { frame_done = false; }
bool is_frame_done() { return frame_done; }
const uint16_t* get_frame() { return frame; }
void set_frame_image_enabled(bool) {}

uint8_t io_read8(uint32_t) { return 0; }
uint16_t io_read16(uint32_t) { return 0; }
uint32_t io_read32(uint32_t) { return 0; }
void io_write8(uint32_t, uint8_t) {}
void io_write16(uint32_t, uint16_t) {}
void io_write32(uint32_t, uint32_t) {}

} // namespace Video
