#pragma once
// One game from the images to the machine switched off: reads the images and the save file, builds
// the machine with the run's options (a movie to play or record, a state to load, the frame limit,
// the debugger port, the recordings), and takes it down again writing the save. The command line
// runs one; the window runs one after another.

#include <cstdio>
#include <optional>
#include <string>

#include "frontend/movie_session.h"
#include "frontend/run_control.h"
#include "frontend/wav.h"
#include "sdl/audio.h"
#include "sdl/options.h"

namespace GameSession {

struct Files {
    std::string cartridge;
    std::string bios;
    std::string sound;     // "": the game runs silently
    std::string save_base; // the save, the slots and the movies are named from this path; "": the cartridge's
};

struct State {
    bool running = false;
    Files files;
    MovieSession::State movies;
    RunControl::State run;
    Audio::State audio;
    Sound::WavWriter wav;
    std::FILE* trace = nullptr;
};

// Builds the machine from `files` with the options `o` (their images are not looked at), printing
// the start-up lines. On failure returns the exit status, after printing why, with nothing left
// running and no file written. `audio_device`: open the host's sound device (the window).
std::optional<int> open(State& s, const Options::Settings& o, const Files& files, bool audio_device, float volume);

// Ends the run the way a console is switched off: the movie being recorded is written, the end
// files asked for (video dump, state) are written, the save RAM goes to the save file, and the
// machine is switched off. Nothing when no game runs.
void close(State& s, const Options::Settings& o);

// The status the run ends with: a replay's mismatch, else the run control's.
int exit_status(const State& s);

// The save base of `files`: its own, else the cartridge path.
const std::string& save_base(const Files& files);

} // namespace GameSession
