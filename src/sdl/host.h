#pragma once
// The window, renderer and frame texture on the host.

#include <cstdint>
#include <functional>

namespace Host {

constexpr int WINDOW_WIDTH = 512;
constexpr int WINDOW_HEIGHT = 480;

// Sets up SDL2 video and the window; on failure prints why and ends the process with status 1.
void initialize();
void present(const uint16_t* frame);
void shutdown();

// Runs host frames until the user quits or after_frame (told whether the machine finished a frame;
// a debugger may hold it stopped) returns false: emulate, present, drain events.
void frame_loop(const std::function<bool(bool frame_done)>& after_frame);

} // namespace Host
