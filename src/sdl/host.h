#pragma once
// The window, renderer and frame texture on the host.

#include <cstdint>

namespace Host {

constexpr int WINDOW_WIDTH = 512;
constexpr int WINDOW_HEIGHT = 480;

// Sets up SDL2 video and the window; on failure prints why and ends the process with status 1.
void initialize();
void present(const uint16_t* frame);
void shutdown();

// Runs frames until the user quits (or max_frames have run, when it is 0 or more): emulate, present, drain events.
void frame_loop(int64_t max_frames);

} // namespace Host
