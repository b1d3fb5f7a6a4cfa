#include "sdl/game_session.h"

#include <cerrno>
#include <cstring>

#include "frontend/cartridge_files.h"
#include "frontend/files.h"
#include "frontend/frame_output.h"
#include "frontend/report.h"
#include "frontend/state_file.h"
#include "machine/machine.h"

namespace GameSession {

namespace {

constexpr size_t TRACE_BUFFER = 1 << 20;

// Undoes what `open` set up before the machine was built.
void release_hooks(State& s) {
    Machine::set_instruction_trace({});
    Machine::set_audio_recorder({});
    if (s.trace)
        std::fclose(s.trace);
    s.trace = nullptr;
}

// The machine stops the way a console is switched off: the save RAM goes to the save file.
void power_off(State& s) {
    Audio::close(s.audio); // the audio thread stops before the sound path goes
    SaveFile::write(s.run.save_path, Machine::save_ram());
    Machine::power_off();
    s.wav.close();
}

} // namespace

const std::string& save_base(const Files& files) { return files.save_base.empty() ? files.cartridge : files.save_base; }

std::optional<int> open(State& s, const Options::Settings& o, const Files& files, bool audio_device, float volume) {
    s.running = false;
    s.files = files;
    const std::string save_file = Cartridge::derive_sram_path(save_base(files));

    // A replay brings its own save RAM: the player's save file is neither read nor written.
    const bool replay = !o.play_path.empty();
    Machine::Images images;
    if (std::optional<int> status = Cartridge::load(
            files.cartridge, files.bios, files.sound.empty() ? nullptr : &files.sound, images, !replay, &save_file))
        return status;

    // A movie is checked whole, against these images, before the machine starts: a refused one
    // leaves no file behind.
    MovieSession::initialize(s.movies, Movie::identify(images), save_file);
    Movie::File movie;
    if (replay) {
        if (std::optional<std::string> line = MovieSession::load(o.play_path, s.movies.images, movie)) {
            std::printf("%s\n", line->c_str());
            return 1;
        }
        images.sram = movie.start_is_state ? std::vector<uint8_t>{} : movie.start;
        images.sram.resize(Machine::sram_file_size(images.rom), 0xFF);
    }

    RunControl::initialize(s.run);
    s.run.max_frames = o.frames;
    if (replay && o.headless && o.frames < 0)
        s.run.max_frames = static_cast<int64_t>(movie.pads.size()); // a headless replay ends with its input
    s.run.save_path = MovieSession::save_path(s.movies);
    if (o.until_sram) {
        if (static_cast<uint64_t>(o.until_offset) + 4 > images.sram.size()) {
            std::printf("--until-sram: offset %u lies past the save RAM (%zu bytes)\n", o.until_offset,
                        images.sram.size());
            return 1;
        }
        s.run.until_sram = true;
        s.run.until_offset = o.until_offset;
        s.run.until_value = o.until_value;
    }
    if (!o.trace_path.empty()) {
        s.trace = std::fopen(o.trace_path.c_str(), "w");
        if (!s.trace) {
            std::printf("Cannot write the trace file %s: %s\n", o.trace_path.c_str(), std::strerror(errno));
            return 1;
        }
        std::setvbuf(s.trace, nullptr, _IOFBF, TRACE_BUFFER);
        std::FILE* trace = s.trace;
        Machine::set_instruction_trace(
            [trace](std::string_view line) { std::fwrite(line.data(), 1, line.size(), trace); });
    }

    // The device is opened before the machine is built: the sound path renders at its rate.
    if (audio_device && !images.sound_bios.empty())
        Audio::open(s.audio);
    Audio::set_volume(s.audio, volume);
    if (!o.wav_path.empty()) {
        Sound::WavWriter* wav = &s.wav;
        Machine::set_audio_recorder([wav](std::span<const float> samples) {
            wav->write(samples.data(), samples.size() / Machine::AUDIO_CHANNELS);
        });
    }
    Machine::power_on(images, {s.audio.rate, s.audio.buffer_frames});
    if (replay) {
        if (std::optional<std::string> line = MovieSession::play(s.movies, o.play_path, std::move(movie), false)) {
            // Its start state was refused: the machine goes without writing anything.
            std::printf("%s\n", line->c_str());
            Audio::close(s.audio);
            Machine::power_off();
            release_hooks(s);
            return 1;
        }
        s.run.save_path = MovieSession::save_path(s.movies);
    }
    if (!o.wav_path.empty()) {
        if (Machine::recording_rate() > 0)
            s.wav.open(o.wav_path, Machine::recording_rate());
        else
            Frontend::report("[Sound] No sound output to record to %s\n", o.wav_path.c_str());
    }
    if (!o.load_state_path.empty() && StateFile::load(o.load_state_path)) {
        power_off(s); // the refused state changed nothing; the save file is written as usual
        release_hooks(s);
        return 1;
    }
    // From power-on, or from the state loaded or the movie's start state.
    if (!o.record_path.empty())
        MovieSession::record(s.movies, o.record_path, Machine::frame_number() == 0 && o.load_state_path.empty());
    if (o.gdb_port >= 0) {
        s.run.gdb_on = GdbStub::open(s.run.gdb, o.gdb_port);
        if (!s.run.gdb_on) {
            power_off(s);
            release_hooks(s);
            return 1;
        }
    }
    Audio::start(s.audio);
    s.running = true;
    return std::nullopt;
}

void close(State& s, const Options::Settings& o) {
    if (!s.running)
        return;
    MovieSession::stop_recording(s.movies);
    if (o.dump_video)
        FrameOutput::write_dump(FrameOutput::DUMP_FILE, Machine::video_dump());
    if (!o.save_state_path.empty())
        StateFile::save(o.save_state_path);
    GdbStub::close(s.run.gdb);
    s.run.gdb_on = false;
    s.run.save_path = MovieSession::save_path(s.movies);
    power_off(s);
    release_hooks(s);
    s.running = false;
}

int exit_status(const State& s) { return s.movies.exit_status ? s.movies.exit_status : s.run.exit_status; }

} // namespace GameSession
