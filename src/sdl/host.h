#pragma once
// The window, renderer and frame texture on the host.

#include <cstdint>

#include "sdl/input.h"

namespace Host {

constexpr int WINDOW_WIDTH = 512;
constexpr int WINDOW_HEIGHT = 480;

// Sets up SDL2 video and the window; on failure prints why and ends the process with status 1.
void initialize();
void present(const uint16_t* frame);
void shutdown();

// Runs frames until the user quits (or max_frames have run, when it is 0 or more): emulate, hand
// the frame on (present, frame image file when `frame_image`), drain events into `input`.
void frame_loop(int64_t max_frames, Input::State& input, bool frame_image);

} // namespace Host
