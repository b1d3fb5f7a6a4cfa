// The demo cartridge end to end: the tavo program runs build/demo/demo.bin with the minimal
// firmware and Tavo's sound firmware, headless, for a fixed number of frames.
//
// The frame image and the recording are compared with golden files. After a deliberate change
// to the demo or to the machine, regenerate them with
//     TAVO_UPDATE_GOLDEN=1 build/tests/tavo_tests --gtest_filter='DemoTest.*'
// and look at tests/demo/demo_frame.bmp before committing it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "base/endian.h"
#include "temp_dir.h"

namespace {

constexpr int FRAMES = 240;          // four seconds: twenty music steps, two blinks of the hint
constexpr int FRAME_W = 256;
constexpr int FRAME_H = 240;
constexpr size_t BMP_PIXELS = 54;    // offset of the pixel rows in the frame image
// Where the start counter's digits are drawn: bitmap columns 72-103 on line 206 of the
// 224-line picture, which sits 8 rows down in the 240-row frame.
constexpr int COUNTER_X0 = 72, COUNTER_X1 = 104;
constexpr int COUNTER_Y0 = 206 + 8, COUNTER_Y1 = 214 + 8;

const std::string GOLDEN_DIR = std::string(TAVO_SOURCE_DIR) + "/tests/demo/";
const std::string GOLDEN_FRAME = GOLDEN_DIR + "demo_frame.bmp";
const std::string GOLDEN_AUDIO = GOLDEN_DIR + "demo_audio.txt";

bool updating_golden() {
    const char* v = std::getenv("TAVO_UPDATE_GOLDEN");
    return v && std::string(v) == "1";
}

uint64_t fnv1a(const uint8_t* p, size_t n) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// The 16-bit stereo samples of a WAV file.
struct Wav {
    int rate = 0, channels = 0, bits = 0;
    std::vector<uint8_t> data;
};

Wav parse_wav(const std::vector<uint8_t>& f) {
    Wav w;
    if (f.size() < 12 || std::string(f.begin(), f.begin() + 4) != "RIFF" ||
        std::string(f.begin() + 8, f.begin() + 12) != "WAVE")
        return w;
    size_t pos = 12;
    while (pos + 8 <= f.size()) {
        std::string id(f.begin() + pos, f.begin() + pos + 4);
        uint32_t size = f[pos + 4] | f[pos + 5] << 8 | f[pos + 6] << 16 | uint32_t(f[pos + 7]) << 24;
        size_t body = pos + 8;
        if (id == "fmt " && body + 16 <= f.size()) {
            w.channels = f[body + 2] | f[body + 3] << 8;
            w.rate = f[body + 4] | f[body + 5] << 8 | f[body + 6] << 16 | f[body + 7] << 24;
            w.bits = f[body + 14] | f[body + 15] << 8;
        } else if (id == "data") {
            size_t end = std::min(f.size(), body + size);
            w.data.assign(f.begin() + body, f.begin() + end);
        }
        pos = body + size + (size & 1);
    }
    return w;
}

struct DemoTest : ::testing::Test {
    TempDir dir;

    void SetUp() override {
        // Plain names without dots in the folder: the save file is named after the cartridge
        // path up to its first '.'.
        for (auto [from, to] : {std::pair{std::string(TAVO_BUILD_DIR) + "/demo/demo.bin", "demo.bin"},
                                std::pair{std::string(TAVO_BUILD_DIR) + "/demo/bios.bin", "bios.bin"},
                                std::pair{std::string(TAVO_BUILD_DIR) + "/tools/soundfw/tavo_sound.bin", "sound.bin"}}) {
            std::vector<uint8_t> image = read_file(from);
            ASSERT_FALSE(image.empty()) << from << " was not built";
            write_file(dir.path(to), image);
        }
    }

    ProgramRun tavo(const std::string& args) {
        return run_tavo(dir.root(), "--headless " + args + " demo.bin bios.bin sound.bin");
    }

    uint32_t start_counter() {
        std::vector<uint8_t> save = read_file(dir.path("demo.sav"));
        if (save.size() < 8 || std::string(save.begin(), save.begin() + 4) != "TAVO")
            return 0;
        return load_be32(&save[4]);
    }
};

uint16_t pixel(const std::vector<uint8_t>& bmp, int x, int y) {
    size_t at = BMP_PIXELS + (size_t(FRAME_H - 1 - y) * FRAME_W + x) * 2;
    return uint16_t(bmp[at] | bmp[at + 1] << 8);
}

TEST_F(DemoTest, ShowsThePictureAndPlaysTheMusicOfTheGoldenRun) {
    ProgramRun r = tavo("-v --frames " + std::to_string(FRAMES) + " --wav demo.wav");
    ASSERT_EQ(r.status, 0) << r.out;
    // The demo touches only what the machine models (-v: unmapped accesses are trace lines).
    for (const char* trouble : {"unrecognized instr", "notice:", "unmapped"})
        EXPECT_EQ(r.out.find(trouble), std::string::npos) << trouble;
    EXPECT_EQ(start_counter(), 1u) << "a fresh save RAM counts its first start";

    std::vector<uint8_t> frame = read_file(dir.path("output_display.bmp"));
    ASSERT_EQ(frame.size(), 122934u);
    Wav wav = parse_wav(read_file(dir.path("demo.wav")));
    ASSERT_EQ(wav.bits, 16);
    ASSERT_EQ(wav.channels, 2);
    ASSERT_GT(wav.rate, 0);
    // All four seconds were recorded, and the music is there from the first second on.
    size_t frame_bytes = 4;
    size_t frames = wav.data.size() / frame_bytes;
    EXPECT_GE(frames, size_t(wav.rate) * FRAMES / 61) << "recording too short";
    int peak_late = 0;
    for (size_t i = size_t(wav.rate) * 2 * 2; i + 1 < wav.data.size(); i += 2)
        peak_late = std::max(peak_late, std::abs(int(int16_t(wav.data[i] | wav.data[i + 1] << 8))));
    EXPECT_GT(peak_late, 1000) << "the recording is silent after its first second";
    char hash[32];
    std::snprintf(hash, sizeof hash, "%016llx", (unsigned long long)fnv1a(wav.data.data(), wav.data.size()));

    if (updating_golden()) {
        write_file(GOLDEN_FRAME, frame);
        std::ofstream(GOLDEN_AUDIO) << hash << "\n";
        GTEST_SKIP() << "golden files written to " << GOLDEN_DIR;
    }
    std::vector<uint8_t> golden = read_file(GOLDEN_FRAME);
    ASSERT_EQ(golden.size(), frame.size()) << GOLDEN_FRAME;
    int differing = 0;
    for (int y = 0; y < FRAME_H; y++)
        for (int x = 0; x < FRAME_W; x++)
            differing += pixel(frame, x, y) != pixel(golden, x, y);
    EXPECT_EQ(differing, 0) << "pixels that differ from " << GOLDEN_FRAME;
    std::string golden_hash;
    std::ifstream(GOLDEN_AUDIO) >> golden_hash;
    EXPECT_EQ(hash, golden_hash) << "the recording differs from the golden run";
}

TEST_F(DemoTest, TheNextStartCountsOneMoreAndShowsIt) {
    const std::string args = "--frames 30";
    ASSERT_EQ(tavo(args).status, 0);
    ASSERT_EQ(start_counter(), 1u);
    std::vector<uint8_t> first = read_file(dir.path("output_display.bmp"));

    ProgramRun r = tavo(args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Successfully found SRAM"), std::string::npos);
    EXPECT_EQ(start_counter(), 2u);
    std::vector<uint8_t> second = read_file(dir.path("output_display.bmp"));
    ASSERT_EQ(first.size(), 122934u);
    ASSERT_EQ(second.size(), first.size());

    // The same picture but for the counter's digits, which changed.
    int inside = 0, outside = 0;
    for (int y = 0; y < FRAME_H; y++)
        for (int x = 0; x < FRAME_W; x++) {
            if (pixel(first, x, y) == pixel(second, x, y))
                continue;
            bool in_counter = x >= COUNTER_X0 && x < COUNTER_X1 && y >= COUNTER_Y0 && y < COUNTER_Y1;
            (in_counter ? inside : outside)++;
        }
    EXPECT_GT(inside, 0) << "the start counter on screen did not change";
    EXPECT_EQ(outside, 0) << "pixels outside the counter changed between two starts";
}

// Ten seconds of the demo: by default only the start-up lines; with -v every designed trace line,
// none of them held back as a repeat.
TEST_F(DemoTest, PrintsAHandfulOfLinesByDefaultAndEveryTraceLineWithVerbose) {
    auto count = [](const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    };
    constexpr int TEN_SECONDS = 600;
    ProgramRun quiet = tavo("--frames " + std::to_string(TEN_SECONDS) + " --no-frame-image");
    ASSERT_EQ(quiet.status, 0) << quiet.out;
    EXPECT_LE(count(quiet.out, "\n"), 5) << quiet.out;
    EXPECT_NE(quiet.out.find("Warning: SRAM not found\n"), std::string::npos);

    ProgramRun verbose = tavo("-v --frames " + std::to_string(TEN_SECONDS) + " --no-frame-image");
    ASSERT_EQ(verbose.status, 0);
    EXPECT_EQ(count(verbose.out, "[Video] VSYNC start\n"), TEN_SECONDS);
    EXPECT_GT(count(verbose.out, "[Serial] port1 tx "), 100) << "the music's MIDI bytes";
    EXPECT_GT(count(verbose.out, "[Timer] write timer0 "), 100);
    EXPECT_EQ(count(verbose.out, "..."), 0) << "nothing in the demo is a flood";
}

} // namespace
