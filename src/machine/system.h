#pragma once
// Sets up every component of the console in a fixed order, drives the machine one video
// frame at a time on the scheduler, and tears the components down again.

#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include "machine/machine_config.h"

namespace System {

void initialize(const MachineConfig& config);
// Wires the devices to each other and to the memory pages through the callbacks they offer
// (nothing below the machine includes anything above it). initialize does it; a test or a
// benchmark that builds part of the machine by hand calls it first.
void connect_devices();
// Runs the machine to the end of the current video frame and returns true; returns false at
// once, with the frame unfinished, when a debugger stops the machine (the next call continues it).
bool run_frame();
// Runs one frame again for rewind, from a state restored between frames: the machine does exactly
// what it did the first time with the same pad bits, but nothing reaches the host (no save due,
// no recorded sound, no log or trace line) and an attached debugger neither sees nor stops it.
void replay_frame();
// The finished frame after run_frame: Video::FRAME_WIDTH x FRAME_HEIGHT pixels, row-major,
// bits 14-10 red, 9-5 green, 4-0 blue.
const uint16_t* get_framebuffer();
// The console pad's buttons held from now on (LoopyIO::PAD_* bits).
void set_pad(uint16_t bits);
void shutdown();

// Frames run since the machine was built (or the frame of the state last loaded).
int64_t frame_number();

// Save states, between frames: the whole machine as bytes (compressed with the host's codec when
// asked), and back; a refused state changes nothing and returns the reason.
std::vector<uint8_t> capture_state();
void capture_state(std::vector<uint8_t>& out, bool compressed = false); // reusing the buffer
std::optional<std::string> restore_state(std::span<const uint8_t> bytes);

} // namespace System
