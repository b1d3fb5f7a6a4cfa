#pragma once
// Sets up every component of the console in a fixed order, drives the machine one video
// frame at a time on the scheduler, and tears the components down again.

#include <cstdint>

#include "core/machine_config.h"

namespace System {

struct State {
    bool in_frame; // a frame was started and is not finished yet (a debugger stopped it)
};

extern State state;

void initialize(const MachineConfig& config);
// Runs the machine to the end of the current video frame and returns true; returns false at
// once, with the frame unfinished, when a debugger stops the machine (the next call continues it).
bool run_frame();
// The finished frame after run_frame: Video::FRAME_WIDTH x FRAME_HEIGHT pixels, row-major,
// bits 14-10 red, 9-5 green, 4-0 blue.
const uint16_t* get_framebuffer();
// The console pad's buttons held from now on (LoopyIO::PAD_* bits).
void set_pad(uint16_t bits);
void shutdown();

} // namespace System
