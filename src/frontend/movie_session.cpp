/*
 * Ties movies to the running front end. One State holds a Recorder, a Player, the paths in use and
 * the exit status. load reads and checks a movie; play puts the machine at the movie's start and
 * switches the save path to the movie's own; record starts a recording. Each frame the caller
 * takes pad() as input and then calls frame_done with the pad that ran, which checks replay hashes
 * and appends to any recording. slot_saved and rewound keep a recording in step with state slots
 * and rewind.
 */
#include "frontend/movie_session.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "frontend/files.h"
#include "frontend/report.h"

namespace MovieSession {

void initialize(State& s, const Movie::Identity& images, const std::string& cartridge_save_path) {
    s = State{};
    s.images = images;
    s.cartridge_save_path = cartridge_save_path;
}

std::optional<std::string> load(const std::string& path, const Movie::Identity& images, Movie::File& out) {
    std::optional<std::string> reason = Movie::read(path, out);
    if (!reason)
        reason = Movie::check_images(out, images);
    if (reason)
        return "Cannot play movie " + path + ": " + *reason;
    return std::nullopt;
}

std::optional<std::string> play(State& s, const std::string& path, Movie::File movie, bool reset_first) {
    // Only before the first replay does the save RAM hold the player's own progress. After a
    // replay it holds a movie's, and it is not written over the player's file.
    if (reset_first && !s.replayed)
        SaveFile::write(s.cartridge_save_path, Machine::save_ram()); // the player's progress, before the movie's
    // The save RAM is filled with 0xFF and the movie's bytes are copied over its start, so a
    // shorter movie save leaves 0xFF after it and a longer one is cut to fit.
    if (reset_first && !movie.start_is_state) {
        // The console switched off and on with the movie's battery in place of the player's.
        Machine::reset();
        std::span<uint8_t> sram = Machine::save_ram();
        std::fill(sram.begin(), sram.end(), uint8_t{0xFF});
        std::copy_n(movie.start.begin(), std::min(movie.start.size(), sram.size()), sram.begin());
    }
    if (std::optional<std::string> reason = Movie::begin(s.player, std::move(movie)))
        return "Cannot play movie " + path + ": " + *reason;
    s.play_path = path;
    s.replayed = true;
    return std::nullopt;
}

void record(State& s, const std::string& path, bool power_on) {
    std::optional<std::span<const uint8_t>> start;
    if (power_on)
        start = Machine::save_ram();
    Movie::start(s.recorder, s.images, start);
    s.record_path = path;
}

bool stop_recording(State& s) {
    if (!s.recorder.active)
        return true;
    // active is cleared before the write, so the recording stops even when the write fails.
    s.recorder.active = false;
    if (std::optional<std::string> error = Movie::write(s.record_path, s.recorder.movie)) {
        Frontend::report("Cannot write movie %s: %s\n", s.record_path.c_str(), error->c_str());
        return false;
    }
    Frontend::report("Movie recorded to %s: %" PRId64 " frames\n", s.record_path.c_str(), Movie::frames(s.recorder));
    return true;
}

bool recording(const State& s) { return s.recorder.active; }
bool playing(const State& s) { return s.player.active; }

uint16_t pad(const State& s, uint16_t player_pad) { return Movie::next_pad(s.player).value_or(player_pad); }

void frame_done(State& s, uint16_t pad) {
    if (s.player.active && Movie::frame_done(s.player)) {
        Frontend::report("Movie %s differs from its recording at frame %" PRId64 "\n", s.play_path.c_str(),
                         s.player.first_mismatch);
        // A mismatch is reported once and kept in exit_status, while the replay goes on.
        s.exit_status = STATUS_MISMATCH;
    }
    if (s.recorder.active)
        Movie::record_frame(s.recorder, pad);
}

void slot_saved(State& s) {
    if (s.recorder.active)
        Movie::mark(s.recorder);
}

void rewound(State& s, bool on_movie) {
    if (!s.recorder.active)
        return;
    if (!Movie::rewound(s.recorder, on_movie))
        Frontend::report("Movie %s starts afresh from this state: its frames do not lead to it\n",
                         s.record_path.c_str());
}

// After any replay the save goes beside the movie played last, for the rest of the session.
std::string save_path(const State& s) { return s.replayed ? Movie::save_path(s.play_path) : s.cartridge_save_path; }

std::string title(const State& s) {
    std::string t;
    if (s.player.active)
        t +=
            "(playing) " + std::to_string(Movie::position(s.player)) + "/" + std::to_string(s.player.movie.pads.size());
    if (s.recorder.active)
        t += std::string(t.empty() ? "" : " ") + "(recording) " + std::to_string(Movie::frames(s.recorder));
    return t;
}

} // namespace MovieSession
