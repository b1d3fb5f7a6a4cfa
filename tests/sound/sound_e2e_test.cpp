// A cartridge plays a note the way a game does (control word, serial port 1 fed by DMA), in a
// headless run of the tavo program that records its audio output; the recording is checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "base/endian.h"
#include "temp_dir.h"

namespace {

constexpr double RATE = 48000.0;

uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t le24(const std::vector<uint8_t>& b, size_t at) { return le16(b, at) | (b[at + 2] << 16); }

// The note's fundamental as the firmware image defines it: the pitch table's increment for the
// key, in sample words per second, over the loop's words per period (the loop's periods counted
// as its upward zero crossings). Program 0, channel 0, no bend, no pitch modulation offset.
double expected_frequency(const std::vector<uint8_t>& fw, int key) {
    auto rd16 = [&](uint32_t a) { return le16(fw, a); };
    const uint32_t tone_table = rd16(0) * 32, sample_table = rd16(6) * 32;
    const uint32_t tone_base = rd16(0x2200), key_map = fw[0x2202];
    const bool four = fw[0x2203] & 0x10;
    const uint32_t zone_byte = fw[0x3DA0 + 32 * key_map + (key - 36) / 2];
    const uint32_t zone = ((key - 36) & 1) ? zone_byte >> 4 : zone_byte & 0xF;
    const uint32_t tone = tone_table + (zone * (four ? 4 : 2) * 3 + tone_base) * 2;
    const uint32_t pm = rd16(tone), sample = rd16(tone + 4);
    const uint32_t pm_offset = rd16(rd16(2) * 32 + 32 * pm);
    EXPECT_EQ(pm_offset & 0xFFF, 0u) << "the program should start without a pitch offset";
    const uint32_t entry = sample_table + 10 * sample;
    const int root = fw[entry];
    const uint32_t loop_start = le24(fw, entry + 7), loop_end = le24(fw, entry + 4);
    const int index = root > 0 ? (key - root) * 32 : 512;
    const double words_per_second = rd16(0x1600 + 2 * index) / 32768.0 * 84864.0;
    int periods = 0;
    for (uint32_t w = loop_start; w <= loop_end; w++) {
        int a = static_cast<int>(rd16(2 * w) >> 4) - 2048;
        int b = static_cast<int>(rd16(2 * (w == loop_end ? loop_start : w + 1)) >> 4) - 2048;
        periods += a < 0 && b >= 0;
    }
    return words_per_second * periods / (loop_end - loop_start + 1);
}

// Power of the windowed signal `x` at `f` Hz (Goertzel).
double power_at(const std::vector<double>& x, double f) {
    const double c = 2 * std::cos(2 * M_PI * f / RATE);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s = v + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The strongest frequency between `from` and `to` Hz: a 2 Hz scan, refined to 0.05 Hz.
double spectrum_peak(std::vector<double> x, double from, double to) {
    for (size_t i = 0; i < x.size(); i++) // Hann window against leakage
        x[i] *= 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(x.size() - 1));
    double best_f = from, best = -1;
    for (double f = from; f <= to; f += 2.0) {
        double p = power_at(x, f);
        if (p > best)
            best = p, best_f = f;
    }
    for (double f = best_f - 2.0; f <= best_f + 2.0; f += 0.05) {
        double p = power_at(x, f);
        if (p > best)
            best = p, best_f = f;
    }
    return best_f;
}

struct SoundCartridge : testing::Test {
    TempDir dir;

    std::string run(const std::string& wav) {
        ProgramRun r = run_tavo(dir.root(), "--headless --frames 80 --no-frame-image --log serial --wav " + wav +
                                                " game.bin bios.bin sound.bin");
        EXPECT_EQ(r.status, 0) << r.out;
        return r.out;
    }
};

TEST_F(SoundCartridge, MidiStreamedByDmaPlaysTheNoteAtItsPitchAndTheRecordingRepeats) {
    write_file(dir.path("game.bin"), read_file(std::string(TAVO_CART_DIR) + "/sound_midi_dma.bin"));
    write_file(dir.path("bios.bin"), std::vector<uint8_t>(0x8000, 0));
    const std::vector<uint8_t> fw = read_file(TAVO_SOUND_FW);
    write_file(dir.path("sound.bin"), fw);

    std::string log = run("one.wav");
    EXPECT_NE(log.find("[Serial] port1 tx 90"), std::string::npos) << log;
    run("two.wav");
    const std::vector<uint8_t> one = read_file(dir.path("one.wav")), two = read_file(dir.path("two.wav"));
    ASSERT_GT(one.size(), 44u);
    EXPECT_TRUE(one == two) << "two headless runs recorded different audio";
    const std::vector<uint8_t> sav = read_file(dir.path("game.sav"));
    ASSERT_GE(sav.size(), 8u);
    EXPECT_EQ(load_be32(&sav[0]), 0x600DF00Du) << "the cartridge did not finish";

    // 80 video frames of about 16.7 ms each: about 800 output frames per video frame.
    const size_t frames = (one.size() - 44) / 4;
    EXPECT_NEAR(static_cast<double>(frames), 80 * 263 * 1013 * RATE / 16e6, 800);
    std::vector<double> left(frames);
    for (size_t i = 0; i < frames; i++)
        left[i] = static_cast<int16_t>(le16(one, 44 + 4 * i)) / 32768.0;

    // Silence until the note: the first sound comes after the 0.2 s the cartridge waits, within
    // the MIDI latency of about one frame plus the 10 ms steps of the time reference.
    size_t onset = 0;
    while (onset < frames && left[onset] == 0.0)
        onset++;
    EXPECT_GT(onset / RATE, 0.2);
    EXPECT_LT(onset / RATE, 0.26);

    // The held note's fundamental.
    const size_t from = onset + static_cast<size_t>(0.05 * RATE), to = onset + static_cast<size_t>(0.45 * RATE);
    std::vector<double> held(left.begin() + static_cast<long>(from), left.begin() + static_cast<long>(to));
    const double expected = expected_frequency(fw, 69);
    EXPECT_NEAR(expected, 440.0, 440.0 * 0.01) << "the test firmware tunes key 69 to A4";
    const double peak = spectrum_peak(held, 50.0, 4000.0);
    EXPECT_NEAR(peak, expected, expected * 0.01);
    std::printf("note from %.3f s, spectrum peak %.2f Hz, pitch table %.2f Hz\n", onset / RATE, peak, expected);

    // Silent again after the release (note-off at about 0.7 s; the release takes tens of ms).
    for (size_t i = static_cast<size_t>(0.9 * RATE); i < frames; i++)
        ASSERT_EQ(left[i], 0.0) << i / RATE << " s";
}

} // namespace
