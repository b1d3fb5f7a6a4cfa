#pragma once
// The player's window: the event loop, the paced frame loop, presenting, the hot keys, the
// gamepad and the window title.

#include <cstdint>
#include <string>

#include "sdl/config.h"
#include "sdl/input.h"
#include "sdl/pacer.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct _SDL_GameController;

namespace Host {

constexpr int WINDOW_WIDTH = 512;
constexpr int WINDOW_HEIGHT = 480;

// What the session needs besides the settings.
struct Session {
    std::string cartridge_path; // as typed: the title shows its file name, screenshots are named after it
    bool frame_image = true;    // write the frame image file after every frame
    int64_t max_frames = -1;    // stop after this many frames; -1: until the player quits
};

struct State {
    Config::Settings settings;
    Session session;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    _SDL_GameController* pad = nullptr; // the first connected controller drives the pad
    int32_t pad_instance = -1;          // its joystick instance id; -1 for none
    Input::State input;
    Pacer::State pacer;
    bool quit = false;
    bool paused = false;
    bool fast_forward = false;
    bool hidden = false;       // minimised or hidden: the output is muted
    bool focus_paused = false; // paused because the window lost focus
    bool muted = false;        // what the sound path was last told
    bool vsync = true;         // presents may wait for the display (off when the environment says so)
    std::string title;         // what the title bar shows now
    int64_t frames_run = 0;
};

// Sets up SDL2 video and the window; on failure prints why and ends the process with status 1.
void initialize(State& s, const Config::Settings& settings, const Session& session);
void shutdown(State& s);

// Handles every waiting event: keys, gamepad buttons and sticks, hot-plugging, window changes.
void pump_events(State& s);

// Runs frames until the player quits (or max_frames have run), paced at the console's rate.
void frame_loop(State& s);

// Where the picture goes in a window (or screen) of out_w x out_h pixels: the largest rectangle
// of the console's shape that fits, centred (letterbox), in whole multiples only with integer
// scaling (never smaller than one).
struct Rect {
    int x, y, w, h;
};
Rect picture_rect(int out_w, int out_h, bool integer_scaling);

// The window title for the current state: "Tavo - <cartridge file name>" plus "(paused)" or
// "(fast-forward)".
std::string title_for(const std::string& cartridge_path, bool paused, bool fast_forward);

} // namespace Host
