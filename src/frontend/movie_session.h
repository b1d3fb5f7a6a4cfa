#pragma once
// A run's movies, as every front end drives them: the one being recorded, the one being played,
// which pad bits each frame runs with, and where a replay's save RAM goes. Above Movie (the file,
// the recorder and the player), below the front ends' options and keys.

#include <cstdint>
#include <optional>
#include <string>

#include "frontend/movie.h"

namespace MovieSession {

// A replay whose hashes differed from its recording ends the run with this status (the run
// control's are 1 and 2).
constexpr int STATUS_MISMATCH = 3;

struct State {
    Movie::Identity images;          // what the running machine was built from
    std::string cartridge_save_path; // the player's own save file

    std::string record_path; // where the recording is written ("" : none yet)
    Movie::Recorder recorder;

    std::string play_path; // the movie played last ("" : none)
    Movie::Player player;
    // A movie has been played in this run: the save RAM is the movie's, and goes to
    // Movie::save_path(play_path), never to the cartridge's save file.
    bool replayed = false;

    int exit_status = 0; // STATUS_MISMATCH once a replay's hash differed
};

void initialize(State& s, const Movie::Identity& images, const std::string& cartridge_save_path);

// Reads a movie and checks it against the images: the line to print when it is refused
// ("Cannot play movie <path>: <reason>"), or nothing.
std::optional<std::string> load(const std::string& path, const Movie::Identity& images, Movie::File& out);

// Starts playing a loaded movie on the machine. A power-on movie needs a machine just powered on
// with its save RAM (or `reset_first`, as the window's hot key does: the player's save RAM is
// written to the save file, then the machine is reset and given the movie's); a state movie
// restores its state. The line to print when the machine refuses its start, or nothing.
std::optional<std::string> play(State& s, const std::string& path, Movie::File movie, bool reset_first);

// Starts recording to `path`: from power-on when the machine has just been powered on and has
// run no frame (`power_on`), else from its state now.
void record(State& s, const std::string& path, bool power_on);
// Stops recording and writes the movie; false (with the line printed) when it cannot be written.
bool stop_recording(State& s);
bool recording(const State& s);
bool playing(const State& s);

// The pad bits the next frame runs with: the movie's while it has input, else the player's.
uint16_t pad(const State& s, uint16_t player_pad);
// After each frame the machine finished (not one replayed for rewind), with the pad bits it ran
// with: checks the replay's hash (printing one line when it first differs) and records the frame.
void frame_done(State& s, uint16_t pad);

// A state slot was saved / the machine was put back by a state load (`on_movie` false) or by
// rewind (`on_movie` true): the recording continues from there (see Movie::rewound).
void slot_saved(State& s);
void rewound(State& s, bool on_movie);

// Where the save RAM goes: the cartridge's save file, or after a replay the movie's.
std::string save_path(const State& s);

// The window title's words for the movies: "(recording) 1234", "(playing) 120/3600", or "".
std::string title(const State& s);

} // namespace MovieSession
