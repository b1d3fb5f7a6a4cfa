#pragma once
// A Lua script beside the desktop player's game: read and compiled before anything opens, its body
// run once the game's machine is built, its hooks wired into the window (the overlay, emu.pause,
// state loads) or left to the headless loop, and its exit callbacks run when the game ends.

#include <optional>
#include <string>

#include "frontend/movie_session.h"
#include "frontend/script.h"
#include "sdl/host.h"
#include "sdl/options.h"
#include "sdl/overlay.h"

namespace ScriptHost {

struct State {
    Script::State script;
    Overlay::State overlay;
    Host::State* host = nullptr; // the window it draws in; none headless
};

// Reads and compiles the --script file, if any: the line to print when it is refused.
std::optional<std::string> load(State& s, const Options::Settings& o);

// With the game's machine built: wires the window's hooks (`host`, none headless) and runs the
// script's body. Nothing without a script.
void start(State& s, MovieSession::State& movies, Host::State* host);

// The game ends: the exit callbacks run on the machine as the run left it, the window's hooks go.
void finish(State& s);

} // namespace ScriptHost
