// Tavo's entry: checks the command line, opens the window, loads the images and the save
// file, builds the machine and runs frames until the player quits.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

#include "frontend/cartridge_files.h"
#include "frontend/console_log.h"
#include "frontend/files.h"
#include "frontend/frame_output.h"
#include "frontend/movie_session.h"
#include "frontend/report.h"
#include "frontend/run_control.h"
#include "frontend/script.h"
#include "frontend/state_file.h"
#include "frontend/wav.h"
#include "machine/machine.h"
#include "sdl/audio.h"
#include "sdl/config.h"
#include "sdl/host.h"
#include "sdl/options.h"
#include "sdl/overlay.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int) { stop_requested = 1; }

constexpr int GDB_WAIT_MS = 20; // headless and stopped: how long to wait for the debugger at a time
constexpr size_t TRACE_BUFFER = 1 << 20;

} // namespace

int main(int argc, char** argv) {
    ConsoleLog::use_stdout();
    Options::Settings settings;
    if (std::optional<int> status = Options::parse(argc, argv, settings))
        return *status;
    Machine::set_traces(settings.traces);
    Config::Settings config_settings = Config::defaults();
    bool named = !settings.config_path.empty();
    if (std::optional<std::string> error =
            Config::load(named ? settings.config_path : Config::default_path(), named, config_settings)) {
        std::printf("%s\n", error->c_str());
        return 1;
    }

    // A script that cannot be read or compiled is refused before anything opens.
    Script::State script;
    if (!settings.script_path.empty()) {
        const bool verbose = (settings.traces & Machine::LOG_VERBOSE) == Machine::LOG_VERBOSE;
        if (std::optional<std::string> line =
                Script::load(script, settings.script_path, {settings.script_io, verbose, !settings.headless})) {
            std::printf("%s\n", line->c_str());
            return 1;
        }
    }

    Host::State host;
    Overlay::State overlay;
    MovieSession::State movies;
    if (!settings.headless) {
        Host::initialize(host, config_settings,
                         {settings.images[0], settings.frame_image, settings.frames, {}, settings.debug_ui});
        host.movies = &movies;
        host.record_path = settings.record_path;
    }

    // A replay brings its own save RAM: the player's save file is neither read nor written.
    const bool replay = !settings.play_path.empty();
    Machine::Images images;
    const std::string* sound_path = settings.images.size() >= 3 ? &settings.images[2] : nullptr;
    if (std::optional<int> status =
            Cartridge::load(settings.images[0], settings.images[1], sound_path, images, !replay))
        return *status;

    // A movie is checked whole, against these images, before the machine starts: a refused one
    // leaves no file behind.
    MovieSession::initialize(movies, Movie::identify(images), Cartridge::derive_sram_path(settings.images[0]));
    Movie::File movie;
    if (replay) {
        if (std::optional<std::string> line = MovieSession::load(settings.play_path, movies.images, movie)) {
            std::printf("%s\n", line->c_str());
            if (!settings.headless)
                Host::shutdown(host);
            return 1;
        }
        images.sram = movie.start_is_state ? std::vector<uint8_t>{} : movie.start;
        images.sram.resize(Machine::sram_file_size(images.rom), 0xFF);
    }

    RunControl::State run;
    RunControl::initialize(run);
    run.max_frames = settings.frames;
    if (replay && settings.headless && settings.frames < 0)
        run.max_frames = static_cast<int64_t>(movie.pads.size()); // a headless replay ends with its input
    run.save_path = MovieSession::save_path(movies);
    if (settings.until_sram) {
        if (static_cast<uint64_t>(settings.until_offset) + 4 > images.sram.size()) {
            std::printf("--until-sram: offset %u lies past the save RAM (%zu bytes)\n", settings.until_offset,
                        images.sram.size());
            return 1;
        }
        run.until_sram = true;
        run.until_offset = settings.until_offset;
        run.until_value = settings.until_value;
    }
    std::FILE* trace = nullptr;
    if (!settings.trace_path.empty()) {
        trace = std::fopen(settings.trace_path.c_str(), "w");
        if (!trace) {
            std::printf("Cannot write the trace file %s: %s\n", settings.trace_path.c_str(), std::strerror(errno));
            return 1;
        }
        std::setvbuf(trace, nullptr, _IOFBF, TRACE_BUFFER);
        Machine::set_instruction_trace(
            [trace](std::string_view line) { std::fwrite(line.data(), 1, line.size(), trace); });
    }

    // The device is opened before the machine is built: the sound path renders at its rate.
    Audio::State audio;
    if (!settings.headless && !images.sound_bios.empty())
        Audio::open(audio);
    Audio::set_volume(audio, config_settings.mute ? 0.0f : config_settings.volume / 100.0f);
    Sound::WavWriter wav;
    if (!settings.wav_path.empty())
        Machine::set_audio_recorder([&wav](std::span<const float> samples) {
            wav.write(samples.data(), samples.size() / Machine::AUDIO_CHANNELS);
        });
    Machine::power_on(images, {audio.rate, audio.buffer_frames});
    if (replay) {
        if (std::optional<std::string> line = MovieSession::play(movies, settings.play_path, std::move(movie), false)) {
            // Its start state was refused: the machine goes without writing anything.
            std::printf("%s\n", line->c_str());
            Audio::close(audio);
            Machine::power_off();
            if (!settings.headless)
                Host::shutdown(host);
            return 1;
        }
        run.save_path = MovieSession::save_path(movies);
    }
    if (!settings.wav_path.empty()) {
        if (Machine::recording_rate() > 0)
            wav.open(settings.wav_path, Machine::recording_rate());
        else
            Frontend::report("[Sound] No sound output to record to %s\n", settings.wav_path.c_str());
    }
    // The machine stops the way a console is switched off: the save RAM goes to the save file.
    auto power_off = [&] {
        Audio::close(audio); // the audio thread stops before the sound path goes
        SaveFile::write(run.save_path, Machine::save_ram());
        Machine::power_off();
        wav.close();
    };
    if (!settings.load_state_path.empty() && StateFile::load(settings.load_state_path)) {
        power_off(); // the refused state changed nothing; the save file is written as usual
        if (!settings.headless)
            Host::shutdown(host);
        return 1;
    }
    // From power-on, or from the state loaded or the movie's start state.
    if (!settings.record_path.empty())
        MovieSession::record(movies, settings.record_path,
                             Machine::frame_number() == 0 && settings.load_state_path.empty());
    if (settings.gdb_port >= 0) {
        run.gdb_on = GdbStub::open(run.gdb, settings.gdb_port);
        if (!run.gdb_on) {
            power_off();
            return 1;
        }
    }
    // The script's body runs on the machine as the first frame will find it.
    if (!settings.script_path.empty()) {
        script.movie_playing = MovieSession::playing(movies);
        script.state_loaded = [&] {
            MovieSession::rewound(movies, false);
            if (!settings.headless)
                Host::start_rewind(host);
        };
        if (!settings.headless) {
            host.session.script_input = [&](uint16_t pad) {
                return Script::input(script, pad, MovieSession::playing(movies), !host.mid_frame);
            };
            host.session.script_frame = [&] {
                Script::frame_done(script);
                if (std::exchange(script.pause_requested, false))
                    Host::pause(host);
            };
            host.session.script_draw = [&](SDL_Renderer* renderer, const Host::Rect& picture) {
                Overlay::draw(overlay, renderer, picture, script.shapes, script.error);
            };
            host.session.script_machine_replaced = [&](bool reset) {
                Script::notify(script, reset ? Script::Event::Reset : Script::Event::StateLoad);
            };
        }
        Script::start(script);
    }
    Audio::start(audio);

    if (settings.headless) {
        // Without a window there is no quit event: an interrupt or termination signal ends the
        // run after the current frame, through the normal shutdown that writes the save file.
        // Frames run back to back, as fast as the host allows.
        std::signal(SIGINT, request_stop);
        std::signal(SIGTERM, request_stop);
        bool mid_frame = false; // a debugger holds the machine inside a frame
        while (!stop_requested && !Script::ends_run(script, true)) {
            uint16_t pad = MovieSession::pad(movies, 0);
            pad = Script::input(script, pad, MovieSession::playing(movies), !mid_frame);
            Machine::set_pad(pad);
            bool frame_done = Machine::run_frame(); // false: a debugger holds the machine
            mid_frame = !frame_done;
            if (frame_done && settings.frame_image)
                FrameOutput::write_bmp(FrameOutput::FRAME_IMAGE_FILE, Machine::frame());
            if (frame_done)
                MovieSession::frame_done(movies, pad);
            if (frame_done)
                Script::frame_done(script);
            if (!RunControl::after_frame(run, frame_done, GDB_WAIT_MS))
                break;
        }
    } else {
        host.session.after_frame = [&run, &movies, &script](bool frame_done) {
            run.save_path = MovieSession::save_path(movies); // a movie played from the window takes the save over
            return RunControl::after_frame(run, frame_done, 0) && !Script::ends_run(script, false);
        };
        Host::frame_loop(host);
        Overlay::shutdown(overlay);
    }
    Script::finish(script); // its exit callbacks see the machine as the run left it
    MovieSession::stop_recording(movies);
    if (settings.dump_video)
        FrameOutput::write_dump(FrameOutput::DUMP_FILE, Machine::video_dump());
    if (!settings.save_state_path.empty())
        StateFile::save(settings.save_state_path);
    GdbStub::close(run.gdb);
    power_off();
    Machine::set_instruction_trace({});
    Machine::set_audio_recorder({});
    if (trace)
        std::fclose(trace);
    if (!settings.headless)
        Host::shutdown(host);
    if (std::optional<int> status = Script::exit_status(script, settings.headless))
        return *status;
    return movies.exit_status ? movies.exit_status : run.exit_status;
}
