/*
 * Connects a compiled Lua script to the player. load compiles the file named in the settings,
 * start points the window's session hooks at the script and runs its body, and finish runs its
 * exit callbacks and unhooks it. start and finish do nothing when no script was compiled.
 */
#include "sdl/script_host.h"

#include <utility>

#include "machine/machine.h"

namespace ScriptHost {

std::optional<std::string> load(State& s, const Options::Settings& o) {
    if (o.script_path.empty())
        return std::nullopt;
    // Verbose only when every LOG_VERBOSE bit is set in traces.
    const bool verbose = (o.traces & Machine::LOG_VERBOSE) == Machine::LOG_VERBOSE;
    return Script::load(s.script, o.script_path, {o.script_io, verbose, !o.headless});
}

void start(State& s, MovieSession::State& movies, Host::State* host) {
    if (!s.script.L)
        return;
    Script::State& script = s.script;
    s.host = host;
    script.movie_playing = MovieSession::playing(movies);
    // The lambda captures movies by reference, so the movie session must outlive the script.
    script.state_loaded = [&movies, host] {
        MovieSession::rewound(movies, false);
        if (host)
            Host::start_rewind(*host);
    };
    if (host) {
        host->session.script_input = [&script, &movies, host](uint16_t pad) {
            return Script::input(script, pad, MovieSession::playing(movies), !host->mid_frame);
        };
        host->session.script_frame = [&script, host] {
            Script::frame_done(script);
            // The exchange clears the request, so one pause request pauses only once.
            if (std::exchange(script.pause_requested, false))
                Host::pause(*host);
        };
        host->session.script_draw = [&s](SDL_Renderer* renderer, const Host::Rect& picture) {
            Overlay::draw(s.overlay, renderer, picture, s.script.shapes, s.script.error);
        };
        host->session.script_machine_replaced = [&script](bool reset) {
            Script::notify(script, reset ? Script::Event::Reset : Script::Event::StateLoad);
        };
    }
    Script::start(script);
}

void finish(State& s) {
    if (!s.script.L)
        return;
    Script::finish(s.script);
    // Clearing the hooks stops the window calling into a finished script. The overlay is freed
    // only here, since only a window draws it.
    if (s.host) {
        s.host->session.script_input = nullptr;
        s.host->session.script_frame = nullptr;
        s.host->session.script_draw = nullptr;
        s.host->session.script_machine_replaced = nullptr;
        Overlay::shutdown(s.overlay);
    }
    s.host = nullptr;
}

} // namespace ScriptHost
