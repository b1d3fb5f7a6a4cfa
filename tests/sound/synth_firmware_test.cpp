// The generated sound firmware (tools/soundfw) played by the synthesiser: its programs, key
// maps, tones, envelopes and pitch table decoded back into sound.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "devices/sound/synth.h"

namespace {

using Sound::Synth;

// Output ticks per second: render makes seconds x RATE generate calls, and frequency converts tick
// spans back to hertz with it.
constexpr int RATE = 84864;
enum Program { SINE, SQUARE, SAW, NOISE, VIBRATO, PAD, SINE_AGAIN };

// Reads the whole file as bytes; a missing file gives an empty vector, which the size check in
// SetUp rejects.
std::vector<uint8_t> load_firmware() {
    std::ifstream f(TAVO_SOUND_FW, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Equal-tempered, with key 69 at 440 Hz: key 60 gives 440 x 2^(-9/12), about 261.63 Hz.
double key_frequency(int key) {
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

struct SynthFirmwareTest : ::testing::Test {
    std::unique_ptr<Synth> synth;

    void SetUp() override {
        const std::vector<uint8_t> image = load_firmware();
        ASSERT_GT(image.size(), 0x4000u) << TAVO_SOUND_FW;
        synth = std::make_unique<Synth>(image, Synth::SYNTH_RATE);
    }

    // Renders `seconds` of output and returns the left side.
    std::vector<int> render(double seconds) {
        // The length is truncated, so 0.05 s is 4243 ticks; only the left sample of each generated
        // frame is kept.
        std::vector<int> left(static_cast<size_t>(seconds * RATE));
        for (int& l : left) {
            int32_t out[2];
            synth->generate(out);
            l = out[0];
        }
        return left;
    }

    // Fundamental frequency from the rising crossings of a threshold (with hysteresis, and
    // interpolated between ticks).
    static double frequency(const std::vector<int>& s) {
        int peak = 1;
        for (int v : s)
            peak = std::max(peak, std::abs(v));
        const double high = 0.3 * peak, low = -0.3 * peak;
        // A crossing of +30% counts only after the signal has dipped below -30% since the last
        // one, so ripple near the threshold is not counted twice.
        bool armed = false;
        double first = -1, last = -1;
        int crossings = 0;
        for (size_t i = 1; i < s.size(); i++) {
            if (s[i] < low)
                armed = true;
            if (armed && s[i - 1] < high && s[i] >= high) {
                // Linear interpolation of the crossing time: with s[i-1] = 100, s[i] = 300 and
                // high = 200, t is (i - 1) + 0.5.
                const double t = (i - 1) + (high - s[i - 1]) / double(s[i] - s[i - 1]);
                if (first < 0)
                    first = t;
                last = t;
                crossings++;
                armed = false;
            }
        }
        // Crossings minus one whole periods over their span: 131 crossings spread over 42432 ticks
        // give 130 x 84864 / 42432 = 260 Hz.
        return crossings < 2 ? 0.0 : (crossings - 1) * RATE / (last - first);
    }

    // The first 0.05 s is rendered and dropped so that the attack does not set the peak that the
    // thresholds in frequency scale with.
    double play_and_measure(int program, int key) {
        synth->program_change(0, program);
        synth->note_on(0, key);
        render(0.05); // past the attack
        return frequency(render(0.5));
    }
};

TEST_F(SynthFirmwareTest, HeaderPlacesItsTablesBeyondTheFixedOnes) {
    for (int32_t table : {synth->tone_table, synth->pm_table, synth->env_table, synth->sample_table}) {
        // Each table address from the header must lie past the key maps, which start at 0x3DA0 and
        // take 32 bytes each, two of them here, and inside the ROM.
        EXPECT_GE(table, 0x3DA0 + 32 * 2);
        EXPECT_LT(static_cast<uint32_t>(table), synth->rom.size());
    }
}

TEST_F(SynthFirmwareTest, MelodicProgramsPlayEqualTemperedPitches) {
    struct Case {
        int key, folded;
    };
    // Pairs of played key and expected key: keys within 36..96 sound as themselves, 24 is expected
    // an octave up at 36, and 108 an octave down at 96.
    const Case keys[] = {{36, 36}, {45, 45}, {57, 57}, {60, 60}, {66, 66}, {67, 67},
                         {69, 69}, {81, 81}, {96, 96}, {24, 36}, {108, 96}};
    for (int program : {SINE, SQUARE, SAW, SINE_AGAIN}) { // programs beyond the set repeat it
        for (const Case& k : keys) {
            // SetUp runs again so that each case starts on a freshly built synth, with no note or
            // program left from the previous case.
            SetUp();
            const double expect = key_frequency(k.folded);
            EXPECT_NEAR(play_and_measure(program, k.key), expect, expect * 0.005)
                << "program " << program << " key " << k.key;
        }
    }
}

TEST_F(SynthFirmwareTest, PitchBendSpansTwoSemitones) {
    struct Case {
        int value;
        double semitones;
    };
    // Bend 0 and 255 are the full two semitones down and up; the centre is 129, not 128, so the
    // cases expect keys 58, 60 and 62.
    for (const Case c : {Case{0, -2}, Case{129, 0}, Case{255, 2}}) {
        SetUp();
        synth->pitch_bend(0, c.value);
        const double expect = key_frequency(60 + c.semitones);
        EXPECT_NEAR(play_and_measure(SINE, 60), expect, expect * 0.005) << c.value;
    }
}

TEST_F(SynthFirmwareTest, PercussionIsNoiseThatDiesAwayWhileHeld) {
    synth->program_change(0, NOISE);
    synth->note_on(0, 38);
    EXPECT_EQ(synth->voices[0].position, synth->voices[1].position);
    const std::vector<int> hit = render(0.1);
    int sign_changes = 0;
    for (size_t i = 1; i < hit.size(); i++)
        sign_changes += (hit[i - 1] < 0) != (hit[i] < 0);
    EXPECT_GT(sign_changes, 300) << "a noise-like hit";
    render(1.5);
    // After 1.6 s the key is still held, yet the amplitude has reached 0 and the output is exactly
    // silent.
    EXPECT_TRUE(synth->voices[0].gate);
    EXPECT_EQ(synth->voices[0].amp, 0);
    for (int v : render(0.01))
        ASSERT_EQ(v, 0);
}

TEST_F(SynthFirmwareTest, SustainedNoteFadesAfterRelease) {
    synth->program_change(0, SINE);
    synth->note_on(0, 60);
    render(0.5);
    const int sustain = synth->voices[0].amp;
    EXPECT_GT(sustain, 0x4000);
    render(0.5);
    EXPECT_EQ(synth->voices[0].amp, sustain) << "held at the sustain level";
    synth->note_off(0, 60);
    render(0.2);
    EXPECT_EQ(synth->voices[0].amp, 0);
    EXPECT_EQ(synth->voices[1].amp, 0);
}

TEST_F(SynthFirmwareTest, VibratoStartsLateAndSwingsBothWays) {
    synth->program_change(0, VIBRATO);
    synth->note_on(0, 60);
    int low = 0, high = 0;
    for (int ms = 0; ms < 1500; ms++) {
        render(0.001);
        const int pm = synth->voices[0].pm_value;
        // pm_value is read once per millisecond of output; it must stay 0 for the first 200 ms,
        // and its extremes must be exactly 16 x 16 = 256 either way.
        if (ms < 200) {
            ASSERT_EQ(pm, 0) << "still in the vibrato's delay at " << ms << " ms";
        }
        low = std::min(low, pm), high = std::max(high, pm);
    }
    EXPECT_EQ(high, 16 * 16) << "half a semitone up";
    EXPECT_EQ(low, -16 * 16) << "half a semitone down";
    synth->note_off(0, 60);
    render(0.3);
    EXPECT_GT(synth->voices[0].amp, 0) << "a long release";
    render(1.0);
    EXPECT_EQ(synth->voices[0].amp, 0);
}

TEST_F(SynthFirmwareTest, PadSoundsOnFourDetunedVoicesWithALateSecondPair) {
    synth->program_change(0, PAD);
    synth->note_on(0, 60);
    for (int v = 0; v < 4; v++)
        EXPECT_TRUE(synth->voices[v].gate) << v;
    EXPECT_FALSE(synth->voices[4].gate);
    render(0.1);
    EXPECT_GT(synth->voices[0].amp, 0);
    EXPECT_GT(synth->voices[1].amp, 0);
    // At 0.1 s only the first pair sounds; by 0.4 s the third voice has started too, and the two
    // pairs' modulation has moved in opposite directions.
    EXPECT_EQ(synth->voices[2].amp, 0) << "the second pair waits";
    EXPECT_EQ(synth->voices[3].amp, 0);
    render(0.3);
    EXPECT_GT(synth->voices[2].amp, 0);
    EXPECT_GT(synth->voices[0].pm_value, 0) << "detuned up";
    EXPECT_LT(synth->voices[2].pm_value, 0) << "detuned down";
    synth->note_off(0, 60);
    for (int v = 0; v < 4; v++)
        EXPECT_FALSE(synth->voices[v].gate) << v;
}

} // namespace
