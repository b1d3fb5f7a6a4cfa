// Input movies: the file keeps everything and refuses what is damaged or foreign with a reason; a
// replay of a recording gives the machine the recording ended with, and a replay that drifts is
// caught at the first hash after the frame that differs; re-recording keeps a movie that replays.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "frontend/movie.h"
#include "machine/machine.h"
#include "temp_dir.h"

namespace {

constexpr int RECORDED_FRAMES = 600;
constexpr int EDITED_FRAME = 500;
constexpr int FIRST_HASH_AFTER_EDIT = 540; // the first multiple of the hash interval at or after 500

// Pad bits for frame n: right held for a while, then A with left, then nothing, as a player would.
uint16_t pad_for(int n) {
    switch ((n / 25) % 4) {
    case 0: return Machine::PAD_RIGHT;
    case 1: return Machine::PAD_A | Machine::PAD_LEFT;
    case 2: return 0;
    default: return Machine::PAD_RIGHT | Machine::PAD_DOWN;
    }
}

Machine::Images pad_log_images() {
    Machine::Images images;
    images.rom = read_file(std::string(TAVO_CART_DIR) + "/pad_log.bin");
    images.bios.assign(Machine::BIOS_SIZE, 0);
    images.sound_bios = read_file(TAVO_SOUND_FW);
    return images;
}

Machine::Images demo_images() {
    Machine::Images images;
    images.rom = read_file(std::string(TAVO_DEMO_DIR) + "/demo.bin");
    images.bios = read_file(std::string(TAVO_DEMO_DIR) + "/bios.bin");
    images.sound_bios = read_file(TAVO_SOUND_FW);
    return images;
}

// A small movie with every field set: runs of many lengths, a hash for every full interval.
Movie::File sample_movie(bool state_start) {
    Movie::File m;
    m.emulator_version = "9.8.7";
    m.images = {0x1111, 0x2222, 0x3333};
    m.start_is_state = state_start;
    m.start.assign(8192, 0xFF);
    m.start[17] = 0x42;
    for (int n = 0; n < 250; n++)
        m.pads.push_back(n % 7 == 0 ? Machine::PAD_B : pad_for(n));
    for (int k = 1; k <= 250 / Movie::HASH_INTERVAL; k++)
        m.hashes.push_back(0x0123456789ABCDEFull * static_cast<uint64_t>(k));
    return m;
}

void expect_same(const Movie::File& a, const Movie::File& b) {
    EXPECT_EQ(a.emulator_version, b.emulator_version);
    EXPECT_EQ(a.images, b.images);
    EXPECT_EQ(a.start_is_state, b.start_is_state);
    EXPECT_EQ(a.start, b.start);
    EXPECT_EQ(a.pads, b.pads);
    EXPECT_EQ(a.hashes, b.hashes);
}

// The movie's checksum made right again after an edit, so that the edit reaches the checks behind it.
void mend(std::vector<uint8_t>& bytes) {
    uint64_t sum = Movie::fnv1a(std::span(bytes).first(bytes.size() - 8));
    for (int i = 0; i < 8; i++)
        bytes[bytes.size() - 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(sum >> (8 * i));
}

// Where the pad runs begin: after the fixed header, the version text and the start.
size_t runs_at(const std::vector<uint8_t>& bytes) {
    auto le32 = [&](size_t at) {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
    };
    size_t at = 8 + 4 + 4;
    at += 2 + (bytes[at] | bytes[at + 1] << 8);
    at += 3 * 8 + 8;
    at += 4;
    at += 4 + le32(at);
    return at + 4;
}

TEST(MovieFileTest, RoundTripKeepsEveryField) {
    for (bool state_start : {false, true}) {
        Movie::File m = sample_movie(state_start), back;
        ASSERT_EQ(Movie::decode(Movie::encode(m), back), std::nullopt);
        expect_same(m, back);
    }
    Movie::File empty, back; // a movie stopped before its first frame
    ASSERT_EQ(Movie::decode(Movie::encode(empty), back), std::nullopt);
    expect_same(empty, back);
}

TEST(MovieFileTest, DamagedMoviesAreRefusedWithTheirReason) {
    const std::vector<uint8_t> good = Movie::encode(sample_movie(false));
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"empty", [](auto& b) { b.clear(); }, "empty file"},
        {"another file", [](auto& b) { b[0] = 'X'; }, "not a Tavo movie"},
        {"cut in the header", [](auto& b) { b.resize(20); }, "truncated"},
        {"cut in the hashes", [](auto& b) { b.erase(b.end() - 12, b.end()); }, "truncated"},
        {"last byte missing", [](auto& b) { b.pop_back(); }, "truncated"},
        {"newer version", [](auto& b) { b[8] = 2; },
         "made by a newer Tavo (movie version 2; this one reads version 1)"},
        {"version 0", [](auto& b) { b[8] = 0; }, "movie version 0 is not one this Tavo reads"},
        {"bit flipped in a pad run", [](auto& b) { b[runs_at(b)] ^= 0x10; }, "damaged (checksum does not match)"},
        {"bit flipped in a hash", [](auto& b) { b[b.size() - 9] ^= 0x80; }, "damaged (checksum does not match)"},
        {"bytes after the end", [](auto& b) { b.push_back(0); }, "damaged (bytes after its end)"},
        {"pad bit outside the buttons",
         [](auto& b) {
             b[runs_at(b) + 1] |= 0x80;
             mend(b);
         },
         "damaged (pad bits 0x8"},
        {"run of no frames",
         [](auto& b) {
             b[runs_at(b) + 2] = 0;
             mend(b);
         },
         "damaged (pad runs)"},
        {"unknown flag",
         [](auto& b) {
             b[12] |= 0x04;
             mend(b);
         },
         "damaged (unknown flags)"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        Movie::File out;
        std::optional<std::string> reason = Movie::decode(bytes, out);
        ASSERT_TRUE(reason.has_value()) << c.name;
        EXPECT_EQ(reason->rfind(c.reason, 0), 0u) << c.name << ": " << *reason;
    }
    // Every cut and every single flipped bit is refused, none crashes.
    for (size_t n = 0; n < good.size(); n++) {
        Movie::File out;
        EXPECT_TRUE(Movie::decode(std::span(good).first(n), out)) << "cut to " << n;
    }
    for (size_t bit = 0; bit < 8 * good.size(); bit++) {
        std::vector<uint8_t> bytes = good;
        bytes[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
        Movie::File out;
        EXPECT_TRUE(Movie::decode(bytes, out)) << "bit " << bit;
    }
}

TEST(MovieFileTest, ForeignImagesAreNamed) {
    Movie::File m = sample_movie(false);
    EXPECT_EQ(Movie::check_images(m, {0x1111, 0x2222, 0x3333}), std::nullopt);
    EXPECT_EQ(Movie::check_images(m, {0x9999, 0x2222, 0x3333}), "made with another cartridge image");
    EXPECT_EQ(Movie::check_images(m, {0x1111, 0x9999, 0x3333}), "made with another firmware image");
    EXPECT_EQ(Movie::check_images(m, {0x1111, 0x2222, 0}), "made with another sound firmware image");
}

TEST(MovieFileTest, WrittenSafelyAndReadBack) {
    TempDir dir;
    Movie::File m = sample_movie(true), back;
    ASSERT_EQ(Movie::write(dir.path("run.tmv"), m), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(dir.path("run.tmv.tmp")));
    ASSERT_EQ(Movie::read(dir.path("run.tmv"), back), std::nullopt);
    expect_same(m, back);
    EXPECT_EQ(Movie::save_path(dir.path("run.tmv")), dir.path("run.tmv.sav"));
    EXPECT_TRUE(Movie::read(dir.path("none.tmv"), back).has_value());
    EXPECT_EQ(Movie::read(dir.path(""), back), "is a directory");
}

// ---- On the machine ----

struct Ending {
    std::vector<uint8_t> state, sram;
    std::vector<uint16_t> frame;
    static Ending take() {
        Ending e;
        e.state = Machine::capture_state();
        std::span<uint8_t> s = Machine::save_ram();
        e.sram.assign(s.begin(), s.end());
        e.frame.assign(Machine::frame(), Machine::frame() + Machine::FRAME_PIXELS);
        return e;
    }
    bool operator==(const Ending&) const = default;
};

// Runs a cartridge on the frame clock: the demo, or the cartridge that keeps the pad's history.
class MovieMachine : public ::testing::Test {
protected:
    void TearDown() override { Machine::power_off(); }

    std::string cart = "demo";
    Machine::Images images() { return cart == "demo" ? demo_images() : pad_log_images(); }

    // Powers on and records `frames` frames of pad_for from power-on.
    Movie::Recorder record(int frames) {
        Machine::Images im = images();
        Machine::power_on(im);
        Movie::Recorder r;
        Movie::start(r, Movie::identify(im), Machine::save_ram());
        run(r, 0, frames);
        return r;
    }
    static void run(Movie::Recorder& r, int from, int to, int pad_offset = 0) {
        for (int n = from; n < to; n++) {
            Machine::set_pad(pad_for(n + pad_offset));
            Machine::run_frame();
            Movie::record_frame(r, pad_for(n + pad_offset));
        }
    }

    // Powers on as a replay does and replays the whole movie; the first frame that differed, or -1.
    int64_t replay(const Movie::File& movie) {
        Machine::Images im = images();
        EXPECT_EQ(Movie::check_images(movie, Movie::identify(im)), std::nullopt);
        im.sram = movie.start_is_state ? std::vector<uint8_t>{} : movie.start;
        Machine::power_on(im);
        Movie::Player p;
        EXPECT_EQ(Movie::begin(p, movie), std::nullopt);
        while (std::optional<uint16_t> pad = Movie::next_pad(p)) {
            Machine::set_pad(*pad);
            Machine::run_frame();
            Movie::frame_done(p);
        }
        EXPECT_FALSE(p.active);
        return p.first_mismatch;
    }
};

class MovieMachineTest : public MovieMachine, public ::testing::WithParamInterface<const char*> {
    void SetUp() override { cart = GetParam(); }
};

TEST_P(MovieMachineTest, ReplayEndsWhereTheRecordingEnded) {
    Movie::Recorder r = record(RECORDED_FRAMES);
    Ending recorded = Ending::take();
    EXPECT_EQ(r.movie.hashes.size(), size_t{RECORDED_FRAMES / Movie::HASH_INTERVAL});
    Movie::File movie;
    ASSERT_EQ(Movie::decode(Movie::encode(r.movie), movie), std::nullopt);
    EXPECT_EQ(replay(movie), -1);
    EXPECT_TRUE(Ending::take() == recorded);
}

TEST_P(MovieMachineTest, OnePadBitEditedIsCaughtAtTheFirstHashAfterIt) {
    Movie::Recorder r = record(RECORDED_FRAMES);
    Movie::File movie = r.movie;
    movie.pads[EDITED_FRAME] ^= Machine::PAD_RIGHT;
    EXPECT_EQ(replay(movie), FIRST_HASH_AFTER_EDIT);
}

INSTANTIATE_TEST_SUITE_P(Carts, MovieMachineTest, ::testing::Values("pad_log", "demo"));

TEST_F(MovieMachine, StateStartReplaysFromThatState) {
    Machine::Images im = images();
    Machine::power_on(im);
    Movie::Recorder warm;
    Movie::start(warm, Movie::identify(im), Machine::save_ram());
    MovieMachine::run(warm, 0, 100);
    Movie::Recorder r;
    Movie::start(r, Movie::identify(im), std::nullopt);
    EXPECT_TRUE(r.movie.start_is_state);
    MovieMachine::run(r, 100, 300);
    Ending recorded = Ending::take();
    EXPECT_EQ(replay(r.movie), -1);
    EXPECT_TRUE(Ending::take() == recorded);
}

// Re-recording as a tool-assisted run is made: a slot saved at frame 150 and loaded at frame 300
// keeps the first 150 frames; a slot from frames since dropped, or from before the recording,
// starts the movie afresh from it. Either way the movie replays to the end of the run that made it.
TEST_F(MovieMachine, ReRecordingKeepsAMovieThatReplays) {
    Movie::Recorder r = record(150);
    std::vector<uint8_t> slot = Machine::capture_state();
    Movie::mark(r);
    MovieMachine::run(r, 150, 300);
    std::vector<uint8_t> dropped_slot = Machine::capture_state(); // frame 300 of this attempt

    ASSERT_EQ(Machine::restore_state(slot), std::nullopt);
    EXPECT_TRUE(Movie::rewound(r, false));
    EXPECT_EQ(Movie::frames(r), 150);
    EXPECT_EQ(r.movie.hashes.size(), 2u);
    MovieMachine::run(r, 150, 300, 7); // a second attempt, other pad bits
    Ending second = Ending::take();
    EXPECT_EQ(replay(r.movie), -1);
    EXPECT_TRUE(Ending::take() == second);

    // The first attempt's frame 300 is not on the movie any more (its frames after 150 were dropped).
    Movie::Recorder again = record(150);
    Movie::mark(again);
    MovieMachine::run(again, 150, 300, 7);
    ASSERT_EQ(Machine::restore_state(dropped_slot), std::nullopt);
    EXPECT_FALSE(Movie::rewound(again, false));
    EXPECT_TRUE(again.movie.start_is_state);
    EXPECT_EQ(Movie::frames(again), 0);
    MovieMachine::run(again, 300, 360);
    Ending third = Ending::take();
    EXPECT_EQ(replay(again.movie), -1);
    EXPECT_TRUE(Ending::take() == third);
}

// Rewind holds only frames the movie ran, so it continues the movie at any frame.
TEST_F(MovieMachine, RewindWhileRecordingKeepsTheFramesBeforeIt) {
    Movie::Recorder r = record(100);
    std::vector<uint8_t> at_100 = Machine::capture_state();
    MovieMachine::run(r, 100, 130);
    ASSERT_EQ(Machine::restore_state(at_100), std::nullopt);
    EXPECT_TRUE(Movie::rewound(r, true));
    EXPECT_EQ(Movie::frames(r), 100);
    MovieMachine::run(r, 100, 200, 3);
    Ending recorded = Ending::take();
    EXPECT_EQ(replay(r.movie), -1);
    EXPECT_TRUE(Ending::take() == recorded);
}

} // namespace
