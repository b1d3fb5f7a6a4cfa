// Input movies end to end: recorded in the window through its keys (the hot keys and the pad
// keys through the event loop, on SDL's dummy drivers), then replayed by the tavo program
// headless, which must end with the same save RAM, frame image, WAV and state and exit 0; and the
// command line's replays that drift, are refused, cut or stop on a save RAM word.
#include <gtest/gtest.h>

#include <SDL.h>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/cartridge_files.h"
#include "frontend/frame_output.h"
#include "frontend/movie.h"
#include "frontend/movie_session.h"
#include "frontend/rewind.h"
#include "frontend/state_file.h"
#include "frontend/wav.h"
#include "machine/machine.h"
#include "sdl/config.h"
#include "sdl/host.h"
#include "temp_dir.h"
#include "window_keys.h"

namespace {

namespace fs = std::filesystem;

struct MovieRun : ::testing::Test {
    TempDir dir;

    void SetUp() override {
        for (auto [from, to] : {std::pair{std::string(TAVO_DEMO_DIR) + "/demo.bin", "demo.bin"},
                                std::pair{std::string(TAVO_DEMO_DIR) + "/bios.bin", "bios.bin"},
                                std::pair{std::string(TAVO_SOUND_FW), "sound.bin"},
                                std::pair{std::string(TAVO_CART_DIR) + "/pad_log.bin", "pad_log.bin"}}) {
            std::vector<uint8_t> image = read_file(from);
            ASSERT_FALSE(image.empty()) << from << " was not built";
            write_file(dir.path(to), image);
        }
        write_file(dir.path("zero.bin"), std::vector<uint8_t>(Machine::BIOS_SIZE, 0));
    }

    ProgramRun tavo(const std::string& args, const std::string& images = "demo.bin bios.bin sound.bin") {
        return run_tavo(dir.root(), "--headless " + args + " " + images);
    }
    bool exists(const std::string& name) const { return fs::exists(dir.path(name)); }
};

// The window with the demo on the frame clock (no audio device, as a headless run has it), its
// movies and a WAV of what it plays.
struct WindowMovie : MovieRun {
    Host::State host;
    MovieSession::State movies;
    Sound::WavWriter wav;

    void SetUp() override {
        MovieRun::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        std::string cart = dir.path("demo.bin");
        Host::initialize(host, Config::defaults(), {cart, false, -1, {}});
        host.movies = &movies;
        host.record_path = dir.path("run.tmv");
        Machine::Images images;
        std::string sound = dir.path("sound.bin");
        ASSERT_FALSE(Cartridge::load(cart, dir.path("bios.bin"), &sound, images));
        MovieSession::initialize(movies, Movie::identify(images), Cartridge::derive_sram_path(cart));
        Machine::set_audio_recorder(
            [this](std::span<const float> s) { wav.write(s.data(), s.size() / Machine::AUDIO_CHANNELS); });
        Machine::power_on(images);
        StateFile::use_compression();
        Host::start_rewind(host);
    }
    void TearDown() override {
        Rewind::shutdown();
        Machine::set_audio_recorder({});
        Machine::power_off();
        Host::shutdown(host);
    }
    void tap(SDL_Keycode sym, uint16_t mod = KMOD_NONE) {
        push_key(host, sym, true, mod);
        push_key(host, sym, false, mod);
    }
    void run(int frames) {
        for (int i = 0; i < frames; i++)
            Host::step_frame(host, false);
    }
    // Plays like a player: right held, then z tapped, then left and x together.
    void play(int frames) {
        for (int i = 0; i < frames; i++) {
            if (i % 50 == 0)
                push_key(host, SDLK_RIGHT, true);
            if (i % 50 == 20)
                push_key(host, SDLK_RIGHT, false);
            if (i % 50 == 25)
                tap(SDLK_z);
            if (i % 50 == 30) {
                push_key(host, SDLK_LEFT, true);
                push_key(host, SDLK_x, true);
            }
            if (i % 50 == 45) {
                push_key(host, SDLK_LEFT, false);
                push_key(host, SDLK_x, false);
            }
            Host::step_frame(host, false);
        }
    }
    std::string title() const { return SDL_GetWindowTitle(host.window); }

    // What the window's run ended with, as the files a headless run writes.
    void write_ending() {
        FrameOutput::write_bmp(dir.path("window.bmp"), Machine::frame());
        ASSERT_TRUE(StateFile::save(dir.path("window.state")));
        std::span<uint8_t> sram = Machine::save_ram();
        write_file(dir.path("window.sav"), std::vector<uint8_t>(sram.begin(), sram.end()));
        wav.close();
    }
    // The headless replay ends with the same files, every hash matching.
    void expect_replay_matches() {
        ProgramRun r = tavo("--play run.tmv --wav replay.wav --save-state replay.state");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("differs"), std::string::npos) << r.out;
        EXPECT_EQ(read_file(dir.path("run.tmv.sav")), read_file(dir.path("window.sav")));
        EXPECT_EQ(read_file(dir.path("output_display.bmp")), read_file(dir.path("window.bmp")));
        EXPECT_EQ(read_file(dir.path("replay.wav")), read_file(dir.path("window.wav")));
        std::vector<uint8_t> state = read_file(dir.path("replay.state"));
        EXPECT_FALSE(state.empty());
        EXPECT_TRUE(state == read_file(dir.path("window.state")));
        EXPECT_FALSE(exists("demo.sav")) << "a replay never writes the player's save";
    }
};

TEST_F(WindowMovie, RecordedThroughTheKeysReplaysHeadlessToTheSameEnd) {
    run(10);
    tap(SDLK_r, KMOD_LCTRL); // record from here
    ASSERT_TRUE(wav.open(dir.path("window.wav"), Machine::recording_rate()));
    EXPECT_EQ(title(), "Tavo - demo.bin (recording) 0");
    play(600);
    EXPECT_EQ(title(), "Tavo - demo.bin (recording) 600");
    tap(SDLK_r, KMOD_LCTRL); // stop: written
    EXPECT_NE(title().find("movie written"), std::string::npos) << title();
    write_ending();
    Movie::File movie;
    ASSERT_EQ(Movie::read(dir.path("run.tmv"), movie), std::nullopt);
    EXPECT_EQ(movie.pads.size(), 600u);
    EXPECT_TRUE(movie.start_is_state);
    EXPECT_NE(std::count(movie.pads.begin(), movie.pads.end(), Machine::PAD_RIGHT), 0) << "the keys reached the pad";
    expect_replay_matches();
}

// Re-recording: a slot saved at frame 150 of the movie and loaded after frame 300 keeps the first
// 150 frames; the movie replays to the end of the run that made it.
TEST_F(WindowMovie, ReRecordingFromASlotLoadReplaysToTheSameEnd) {
    tap(SDLK_r, KMOD_LCTRL);
    ASSERT_TRUE(wav.open(dir.path("discarded.wav"), Machine::recording_rate()));
    play(150);
    tap(SDLK_F1, KMOD_LSHIFT);
    play(150);
    tap(SDLK_F1);
    EXPECT_EQ(Movie::frames(movies.recorder), 150);
    // The WAV of the replay starts at the movie's start; the window's from the slot on is compared
    // through the state and the save RAM only.
    wav.close();
    push_key(host, SDLK_DOWN, true);
    run(120);
    push_key(host, SDLK_DOWN, false);
    tap(SDLK_r, KMOD_LCTRL);
    FrameOutput::write_bmp(dir.path("window.bmp"), Machine::frame());
    ASSERT_TRUE(StateFile::save(dir.path("window.state")));
    std::span<uint8_t> sram = Machine::save_ram();
    std::vector<uint8_t> window_sram(sram.begin(), sram.end());

    ProgramRun r = tavo("--play run.tmv --save-state replay.state");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(dir.path("run.tmv.sav")), window_sram);
    EXPECT_EQ(read_file(dir.path("output_display.bmp")), read_file(dir.path("window.bmp")));
    EXPECT_TRUE(read_file(dir.path("replay.state")) == read_file(dir.path("window.state")));
}

// Ctrl+P plays the last recording from its start in the window.
TEST_F(WindowMovie, PlayKeyReplaysTheLastRecording) {
    tap(SDLK_r, KMOD_LCTRL);
    play(130);
    std::vector<uint8_t> end = Machine::capture_state();
    tap(SDLK_r, KMOD_LCTRL);
    tap(SDLK_p, KMOD_LCTRL);
    EXPECT_EQ(title().rfind("Tavo - demo.bin (playing) 0/130", 0), 0u) << title();
    push_key(host, SDLK_UP, true); // ignored while the movie has input
    run(130);
    EXPECT_TRUE(Machine::capture_state() == end);
    EXPECT_EQ(movies.exit_status, 0);
}

// Recorded headless from power-on on the pad cartridge (no keys: every pad word 0), edited by one
// bit at frame 500: the replay names frame 540, the first hashed frame at or after it, exit 3.
TEST_F(MovieRun, OnePadBitEditedAtFrame500ExitsWith3NamingFrame540) {
    const std::string pad_log = "pad_log.bin zero.bin sound.bin";
    ProgramRun rec = tavo("--no-frame-image --frames 600 --record base.tmv", pad_log);
    ASSERT_EQ(rec.status, 0) << rec.out;
    EXPECT_NE(rec.out.find("Movie recorded to base.tmv: 600 frames\n"), std::string::npos) << rec.out;
    ProgramRun same = tavo("--no-frame-image --play base.tmv", pad_log);
    EXPECT_EQ(same.status, 0) << same.out;

    Movie::File movie;
    ASSERT_EQ(Movie::read(dir.path("base.tmv"), movie), std::nullopt);
    movie.pads[500] ^= Machine::PAD_RIGHT;
    ASSERT_EQ(Movie::write(dir.path("edited.tmv"), movie), std::nullopt);
    ProgramRun edited = tavo("--no-frame-image --play edited.tmv", pad_log);
    EXPECT_EQ(edited.status, 3) << edited.out;
    EXPECT_NE(edited.out.find("Movie edited.tmv differs from its recording at frame 540\n"), std::string::npos)
        << edited.out;
    EXPECT_EQ(edited.out.find("differs", edited.out.find("differs") + 1), std::string::npos) << "one line";
}

TEST_F(MovieRun, DamagedOrForeignMoviesAreRefusedAndWriteNothing) {
    ASSERT_EQ(tavo("--no-frame-image --frames 130 --record demo.tmv").status, 0);
    ASSERT_EQ(tavo("--no-frame-image --frames 10 --record pad.tmv", "pad_log.bin zero.bin sound.bin").status, 0);
    fs::remove(dir.path("demo.sav"));
    const std::vector<uint8_t> good = read_file(dir.path("demo.tmv"));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    std::vector<uint8_t> flipped = good;
    flipped.at(good.size() - 12) ^= 0x04; // in the last hash
    std::vector<uint8_t> newer = good;
    newer.at(8) = 7; // the version
    const Case cases[] = {
        {"truncated", cut, "truncated"},
        {"bit flipped", flipped, "damaged (checksum does not match)"},
        {"foreign cartridge", read_file(dir.path("pad.tmv")), "made with another cartridge image"},
        {"newer version", newer, "made by a newer Tavo (movie version 7; this one reads version 1)"},
    };
    for (const Case& c : cases) {
        write_file(dir.path("bad.tmv"), c.bytes);
        ProgramRun r = tavo("--play bad.tmv --save-state out.state --wav out.wav");
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.out.find(std::string("Cannot play movie bad.tmv: ") + c.reason + "\n"), std::string::npos)
            << c.name << ": " << r.out;
        for (const char* file : {"bad.tmv.sav", "demo.sav", "output_display.bmp", "out.state", "out.wav"})
            EXPECT_FALSE(exists(file)) << c.name << " wrote " << file;
    }
}

// The player's own save is neither read nor written by a replay; recording writes it as usual.
TEST_F(MovieRun, AReplayLeavesThePlayersSaveAlone) {
    ASSERT_EQ(tavo("--no-frame-image --frames 120 --record run.tmv").status, 0);
    std::vector<uint8_t> players = read_file(dir.path("demo.sav"));
    ASSERT_FALSE(players.empty()) << "recording writes the save file";
    players[100] ^= 0xFF; // the player's save moves on; the movie keeps its own start
    write_file(dir.path("demo.sav"), players);
    ProgramRun r = tavo("--no-frame-image --play run.tmv");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(dir.path("demo.sav")), players);
    EXPECT_TRUE(exists("run.tmv.sav"));
}

// --play with --record cuts a movie; --frames past a movie's end goes on without input; --until-sram
// ends a replay on the cartridge's verdict.
TEST_F(MovieRun, CutExtendAndStopOnASaveRamWord) {
    const std::string pad_log = "pad_log.bin zero.bin sound.bin";
    ASSERT_EQ(tavo("--no-frame-image --frames 200 --record base.tmv", pad_log).status, 0);
    ProgramRun cut =
        tavo("--no-frame-image --play base.tmv --record cut.tmv --frames 120 --save-state cut.state", pad_log);
    EXPECT_EQ(cut.status, 0) << cut.out;
    Movie::File movie;
    ASSERT_EQ(Movie::read(dir.path("cut.tmv"), movie), std::nullopt);
    EXPECT_EQ(movie.pads.size(), 120u);
    ProgramRun again = tavo("--no-frame-image --play cut.tmv --save-state again.state", pad_log);
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_TRUE(read_file(dir.path("again.state")) == read_file(dir.path("cut.state")));

    ProgramRun longer = tavo("--no-frame-image --play cut.tmv --record long.tmv --frames 180", pad_log);
    EXPECT_EQ(longer.status, 0) << longer.out;
    ASSERT_EQ(Movie::read(dir.path("long.tmv"), movie), std::nullopt);
    EXPECT_EQ(movie.pads.size(), 180u);

    // Word 0 of the pad cartridge's save RAM counts its frames.
    ProgramRun until = tavo("--no-frame-image --play base.tmv --until-sram 0=100", pad_log);
    EXPECT_EQ(until.status, 0) << until.out;
    EXPECT_NE(until.out.find("Save RAM word at 0 is 0x00000064"), std::string::npos) << until.out;
}

} // namespace
