// Tavo's entry: checks the command line and runs one game, headless or in the window, until it
// ends; or with --gui, the window in which games are opened one after another.

#include <csignal>
#include <cstdio>

#include "frontend/console_log.h"
#include "frontend/frame_output.h"
#include "frontend/movie_session.h"
#include "frontend/run_control.h"
#include "frontend/script.h"
#include "machine/machine.h"
#include "sdl/config.h"
#include "sdl/game_session.h"
#include "sdl/gui.h"
#include "sdl/host.h"
#include "sdl/options.h"
#include "sdl/script_host.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int) { stop_requested = 1; }

constexpr int GDB_WAIT_MS = 20; // headless and stopped: how long to wait for the debugger at a time

// Without a window there is no quit event: an interrupt or termination signal ends the run after
// the current frame, through the normal shutdown that writes the save file. Frames run back to
// back, as fast as the host allows.
void run_headless(GameSession::State& game, const Options::Settings& settings, Script::State& script) {
    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
    bool mid_frame = false; // a debugger holds the machine inside a frame
    while (!stop_requested && !Script::ends_run(script, true)) {
        uint16_t pad = MovieSession::pad(game.movies, 0);
        pad = Script::input(script, pad, MovieSession::playing(game.movies), !mid_frame);
        Machine::set_pad(pad);
        bool frame_done = Machine::run_frame(); // false: a debugger holds the machine
        mid_frame = !frame_done;
        if (frame_done && settings.frame_image)
            FrameOutput::write_bmp(FrameOutput::FRAME_IMAGE_FILE, Machine::frame());
        if (frame_done) {
            MovieSession::frame_done(game.movies, pad);
            Script::frame_done(script);
        }
        if (!RunControl::after_frame(game.run, frame_done, GDB_WAIT_MS))
            break;
    }
}

} // namespace

int main(int argc, char** argv) {
    ConsoleLog::use_stdout();
    Options::Settings settings;
    if (std::optional<int> status = Options::parse(argc, argv, settings))
        return *status;
    Machine::set_traces(settings.traces);
    Config::Settings config_settings = Config::defaults();
    bool named = !settings.config_path.empty();
    const std::string config_path = named ? settings.config_path : Config::default_path();
    if (std::optional<std::string> error = Config::load(config_path, named, config_settings)) {
        std::printf("%s\n", error->c_str());
        return 1;
    }
    // A script that cannot be read or compiled is refused before anything opens.
    ScriptHost::State script;
    if (std::optional<std::string> line = ScriptHost::load(script, settings)) {
        std::printf("%s\n", line->c_str());
        return 1;
    }
    if (settings.gui)
        return Gui::run(settings, config_settings, config_path, script);

    // The window exists before any file is read.
    Host::State host;
    GameSession::State game;
    if (!settings.headless) {
        Host::initialize(host, config_settings,
                         {settings.images[0], settings.frame_image, settings.frames, {}, settings.debug_ui});
        host.movies = &game.movies;
        host.record_path = settings.record_path;
    }
    GameSession::Files files{settings.images[0], settings.images[1],
                             settings.images.size() >= 3 ? settings.images[2] : "", ""};
    const float volume = config_settings.mute ? 0.0f : config_settings.volume / 100.0f;
    if (std::optional<int> status = GameSession::open(game, settings, files, !settings.headless, volume)) {
        if (!settings.headless)
            Host::shutdown(host);
        return *status;
    }

    // The script's body runs on the machine as the first frame will find it.
    ScriptHost::start(script, game.movies, settings.headless ? nullptr : &host);
    if (settings.headless) {
        run_headless(game, settings, script.script);
    } else {
        host.session.after_frame = [&game, &script](bool frame_done) {
            // A movie played from the window takes the save over.
            game.run.save_path = MovieSession::save_path(game.movies);
            return RunControl::after_frame(game.run, frame_done, 0) && !Script::ends_run(script.script, false);
        };
        Host::frame_loop(host);
    }
    ScriptHost::finish(script); // its exit callbacks see the machine as the run left it
    GameSession::close(game, settings);
    if (!settings.headless)
        Host::shutdown(host);
    if (std::optional<int> status = Script::exit_status(script.script, settings.headless))
        return *status;
    return GameSession::exit_status(game);
}
