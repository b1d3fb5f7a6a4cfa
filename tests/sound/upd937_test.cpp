#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "devices/sound/upd937.h"
#include "sound_test_image.h"

namespace {

using Sound::Upd937;

std::unique_ptr<Upd937> make_chip(std::vector<uint8_t> image = SoundTestImage::constant(1000, -1000)) {
    return std::make_unique<Upd937>(image, 48000.0f, 2048);
}

void render(Upd937& chip, int frames) {
    float f[2];
    for (int i = 0; i < frames; i++)
        chip.render_frame(f);
}

struct CtrlCase {
    std::vector<uint16_t> words;
    int state;
    bool input_off;
    unsigned enabled; // channels 0-3 acting on MIDI
    int level0, level1;
};

const CtrlCase CTRL_CASES[] = {
    {{}, 0, false, 0b0001, 4, 4},                               // power-on: single layout, MIDI ignored
    {{0x0020}, 1, false, 0b0001, 4, 4},                         // start
    {{0x0020, 0x0022}, 3, false, 0b0111, 4, 4},                 // split without channel 3
    {{0x0020, 0x0022, 0x0026}, 4, false, 0b1111, 4, 4},         // channel 3 added
    {{0x0020, 0x0024}, 4, false, 0b1111, 4, 4},                 // straight to split with channel 3
    {{0x0020, 0x0024, 0x0020, 0x0022}, 4, false, 0b1111, 4, 4}, // state 4 is left only by reset
    {{0x0020, 0x0022, 0x0020, 0x0022}, 3, false, 0b0111, 4, 4}, // bit 1 acts only in state 1
    {{0x0021}, 1, true, 0b0001, 4, 4},                          // input off and started together
    {{0x0021, 0x0020, 0x0021}, 1, false, 0b0001, 4, 4},         // input toggles on each rising edge
    {{0x0020, 0x0024, 0x0010}, 0, false, 0b0001, 4, 4},         // reset: back to state 0, single layout
    {{0x0020, 0x0010, 0x0030}, 1, false, 0b0001, 4, 4},         // bit 5 rises again, bit 4 stays high
    {{0x0020, 0x0010, 0x0030, 0x0010}, 1, false, 0b0001, 4, 4}, // bit 4 never fell: no reset
    {{0x0030}, 1, false, 0b0001, 4, 4},                         // reset, then start, in one word
    {{0x0022}, 3, false, 0b0111, 4, 4},                         // start, then split, in one word
    {{0x0024}, 4, false, 0b1111, 4, 4},
    {{0x0022, 0x0010}, 0, false, 0b0001, 4, 4},
    {{0x0002}, 0, false, 0b0001, 4, 4}, // split needs state 1
    {{0x00C0}, 0, false, 0b0001, 2, 4}, // bit 6 wins over bit 7
    {{0x0180}, 0, false, 0b0001, 3, 4},
    {{0x0100, 0x0000}, 0, false, 0b0001, 4, 4}, // no level bit: unchanged
    {{0x0080, 0x0000}, 0, false, 0b0001, 3, 4},
    {{0x0E00}, 0, false, 0b0001, 4, 2},
    {{0x0C00, 0x0800}, 0, false, 0b0001, 4, 4},
    {{0x0C40}, 0, false, 0b0001, 2, 3},
};

TEST(ControlWordTest, StateMachineFollowsRisingEdgesTable) {
    for (const CtrlCase& c : CTRL_CASES) {
        auto chip = make_chip();
        std::string seq;
        for (uint16_t w : c.words) {
            chip->write_ctrl(w);
            seq += std::to_string(w) + " ";
        }
        EXPECT_EQ(chip->ctrl_state, c.state) << seq;
        EXPECT_EQ(chip->input_off, c.input_off) << seq;
        unsigned enabled = 0;
        for (int ch = 0; ch < 16; ch++)
            enabled |= chip->synth->channels[static_cast<size_t>(ch)].enabled << ch;
        EXPECT_EQ(enabled, c.enabled) << seq;
        EXPECT_EQ(chip->synth->level_select[0], c.level0) << seq;
        EXPECT_EQ(chip->synth->level_select[1], c.level1) << seq;

        // MIDI is taken only in a started state with input on.
        bool accepted = c.state != 0 && !c.input_off;
        EXPECT_TRUE(chip->push_midi(0x90));
        EXPECT_EQ(chip->midi_queue.write_pos.load() == 1, accepted) << seq;
    }
}

// The number of voices that hold a key.
int gated_voices(const Upd937& chip) {
    int n = 0;
    for (const auto& v : chip.synth->voices)
        n += v.gate;
    return n;
}

TEST(ControlWordTest, ResetAndInputOffFadeTheSoundingVoices) {
    struct Case {
        uint16_t word;
        bool program0_loaded;
    };
    for (Case c : {Case{0x0021, false}, Case{0x0010, true}}) {
        auto chip = make_chip();
        chip->write_ctrl(0x0020);
        for (uint8_t b : {0x90, 0x3C, 0x40})
            chip->push_midi(b);
        render(*chip, 2);
        ASSERT_EQ(gated_voices(*chip), 2);
        ASSERT_EQ(chip->synth->voices[0].amp, 0xFFFF);
        chip->synth->channels[0].tone_base = 77; // marks whether program 0 is loaded again
        chip->write_ctrl(c.word);
        EXPECT_EQ(gated_voices(*chip), 0) << c.word;
        render(*chip, 512 * 48000 / 84864 + 2); // the fade lasts at most 512 synth ticks
        EXPECT_EQ(chip->synth->voices[0].amp, 0) << c.word;
        EXPECT_EQ(chip->synth->channels[0].tone_base == 0, c.program0_loaded) << c.word;
    }
}

TEST(TimeReferenceTest, SettlesNearOneBufferAheadWhenOutputKeepsPace) {
    for (int32_t start : {0, INT32_MAX - 100000}) { // also across the wrap of the frame counter
        auto chip = make_chip();
        chip->sample_count = start;
        chip->timeref_target = start;
        for (int i = 0; i < 3000; i++) {
            chip->advance_timeref(0.01f);
            chip->sample_count = static_cast<int32_t>(static_cast<uint32_t>(chip->sample_count.load()) + 480);
        }
        int32_t ahead = static_cast<int32_t>(static_cast<uint32_t>(chip->timeref_target) -
                                             static_cast<uint32_t>(chip->sample_count.load()));
        EXPECT_NEAR(ahead + 480, 2048, 64) << start;
    }
}

TEST(TimeReferenceTest, StaysBetweenTheOutputAndTwoBuffersAhead) {
    struct Case {
        int32_t target, count;
        float seconds;
        int32_t expected;
    };
    const Case cases[] = {
        {1000, 0, 0.01f, 1489},       // +480, then pulled up by (2048 - 1480 + 32) / 64
        {3000, 0, 0.01f, 3458},       // pulled down: -1400 / 64 rounds toward minus infinity
        {4000, 0, 0.01f, 4064},       // capped at two buffers ahead, then pulled down by 32
        {500, 100000, 0.01f, 100032}, // a stall: restarts at the output plus 32
        {INT32_MAX - 10, INT32_MAX - 200, 0.01f, INT32_MIN + 491}, // across the wrap of the counter
        {1000, 0, 0.0f, 1016},                                     // no time passed: only the pull
    };
    for (const Case& c : cases) {
        auto chip = make_chip();
        chip->timeref_target = c.target;
        chip->sample_count = c.count;
        chip->advance_timeref(c.seconds);
        EXPECT_EQ(chip->timeref_target, c.expected) << c.target << " " << c.count;
        EXPECT_TRUE(chip->timeref_running);
    }
}

TEST(MidiDrainTest, BytesWaitForTheirStampOnceTheReferenceRuns) {
    // Before the reference runs, queued bytes go at the next drain (the first frame).
    auto chip = make_chip();
    chip->write_ctrl(0x0020);
    for (uint8_t b : {0x90, 0x3C, 0x40})
        chip->push_midi(b);
    render(*chip, 1);
    EXPECT_EQ(gated_voices(*chip), 2);

    // Afterwards: stamped 505 (480 plus the pull toward one buffer ahead), the note waits for
    // the drain before frame 512, the first multiple of 64 not before the stamp.
    chip = make_chip();
    chip->write_ctrl(0x0020);
    chip->advance_timeref(0.01f);
    ASSERT_EQ(chip->timeref_target, 505);
    for (uint8_t b : {0x90, 0x3C, 0x40})
        chip->push_midi(b);
    render(*chip, 512);
    EXPECT_EQ(gated_voices(*chip), 0);
    render(*chip, 1);
    EXPECT_EQ(gated_voices(*chip), 2);
}

TEST(MidiDrainTest, ABytesStampPastTheWrapOfTheOutputCounterIsKeptThenPlayed) {
    // The 32-bit output counter wraps after 12 hours at 48000 Hz; a start just below the wrap
    // puts the stamp (start + 505, as above) past it.
    const int32_t start = INT32_MAX - 200;
    auto chip = make_chip();
    chip->sample_count = start;
    chip->timeref_target = start;
    chip->write_ctrl(0x0020);
    chip->advance_timeref(0.01f);
    ASSERT_EQ(chip->timeref_target, INT32_MIN + 304);
    for (uint8_t b : {0x90, 0x3C, 0x40})
        chip->push_midi(b);
    render(*chip, 505 - 64);
    EXPECT_EQ(gated_voices(*chip), 0) << "played before its stamp";
    render(*chip, 128);
    EXPECT_EQ(gated_voices(*chip), 2) << "held back past its stamp";
    EXPECT_EQ(chip->sample_count, INT32_MIN + 368);
}

TEST(RenderTest, FullScaleMixIsClippedToOne) {
    // All 32 voices at the extremes: left 16 x 2046, right 16 x -2047 (x 65535/65536, truncated).
    auto chip = make_chip(SoundTestImage::constant(2047, -2048));
    chip->write_ctrl(0x0020);
    chip->write_ctrl(0x0024);
    const int notes[4] = {6, 4, 2, 4}; // two-voice notes per channel range
    for (int ch = 0; ch < 4; ch++)
        for (int n = 0; n < notes[ch]; n++)
            for (int b : {0x90 | ch, 0x30 + n, 0x40})
                chip->push_midi(static_cast<uint8_t>(b));
    float f[2];
    for (int i = 0; i < 100; i++) {
        chip->render_frame(f);
        if (i < 2)
            continue; // the attack takes a tick
        ASSERT_EQ(chip->raw[0], 16 * 2046);
        ASSERT_EQ(chip->raw[1], -16 * 2047);
        ASSERT_GT(chip->output[0], 1.0f);
        ASSERT_LT(chip->output[1], -1.0f);
        ASSERT_EQ(f[0], 1.0f);
        ASSERT_EQ(f[1], -1.0f);
    }
}

TEST(RenderTest, ResamplesAt84864TicksPerSecond) {
    auto chip = make_chip();
    render(*chip, 48000);
    EXPECT_NEAR(static_cast<double>(chip->synth->tick_count), 84864, 1);
    EXPECT_EQ(chip->sample_count, 48000);
}

} // namespace
