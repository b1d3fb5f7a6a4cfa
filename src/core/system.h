#pragma once
// Sets up every component of the console in a fixed order, drives the machine one video
// frame at a time on the scheduler, and tears the components down again.

#include <cstdint>

#include "core/machine_config.h"

namespace System {

void initialize(const MachineConfig& config);
void run_frame();
// The finished frame after run_frame: Video::FRAME_WIDTH x FRAME_HEIGHT pixels, row-major,
// bits 14-10 red, 9-5 green, 4-0 blue.
const uint16_t* get_framebuffer();
// The console pad's buttons held from now on (LoopyIO::PAD_* bits).
void set_pad(uint16_t bits);
void shutdown();

} // namespace System
