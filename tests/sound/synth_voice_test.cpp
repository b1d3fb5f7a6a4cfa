/*
 * Drives the synthesiser one tick, generate call or modulation update at a time on a fixture
 * image, and checks the voice fields it exposes: sample position and phase, interpolated and
 * scaled output, envelope segments and levels, pitch modulation and bend. A test edits the image
 * that SetUp prepares and then calls build, which constructs the Synth from the bytes as edited so
 * far. Several tests loop over cases by editing the image and building again.
 */
#include <gtest/gtest.h>

#include <memory>

#include "devices/sound/synth.h"
#include "sound/synth_fixture.h"

namespace {

using Sound::Synth;
using SynthFixture::FALLING;
using SynthFixture::IMMEDIATE;

// This is 255 x 0x101, the top of the fixture's level table and the full-level amplitude.
constexpr int LEVEL_255 = 0xFFFF; // level n of the fixture is n x 0x101
constexpr int TICKS_PER_UPDATE = Synth::ENV_UPDATE_TICKS;

// Program 0 plays, for every key, two voices with envelope 0, pitch modulation 0 and sample 0
// (no root key, so pitch index 512), and program 1 the same with sample 1. Envelope 0 jumps to
// full level. Sample 0 is 256 words at 0x3000, looping whole.
struct SynthVoiceTest : ::testing::Test {
    SynthFixture::Image img;
    std::unique_ptr<Synth> synth;

    void SetUp() override {
        for (int key = 36; key <= 96; key++)
            img.key_zone(0, key, 0);
        // Tones are three 16-bit words, so the tones at words 0 and 3 give the two voices of
        // program 0, whose zeroed entry has tone base 0.
        img.tone(0, 0, 0, 0);
        img.tone(3, 0, 0, 0);
        img.program(1, 6, 0, false);
        img.tone(6, 0, 0, 1);
        // Tone word 9, the second voice of program 1, uses sample 2, which only the left/right
        // test defines.
        img.tone(9, 0, 0, 2);
        img.sample(0, 0, 0x3000, 0x30FF, 0x3000);
        img.env(0, 0, IMMEDIATE, 255);
        // An increment of 0x8000 advances one word per tick.
        img.all_pitches(0x8000);
    }
    void build() { synth = std::make_unique<Synth>(img.bytes, Synth::SYNTH_RATE); }
    Synth::Voice& voice(int i) { return synth->voices[i]; }
    void ticks(int n) {
        for (int i = 0; i < n; i++)
            synth->tick();
    }
    std::array<int32_t, 2> generate() {
        int32_t out[2];
        synth->generate(out);
        return {out[0], out[1]};
    }
    void fill_sample(int first_word, int count, int value) {
        for (int w = first_word; w < first_word + count; w++)
            img.word(w, value);
    }
};

TEST_F(SynthVoiceTest, PitchIncrementSetsTheWordRate) {
    struct Case {
        int increment, ticks, words;
    };
    // Phase gains the increment each tick and a word passes per 0x8000: 0x2001 x 100 = 819300 is
    // just over 25 words, and 0x100 x 1000 = 256000 is 7.8 words, truncated to 7.
    const Case cases[] = {{0x8000, 100, 100}, {0x4000, 100, 50}, {0x2001, 100, 25}, {0x0100, 1000, 7}};
    for (const Case& c : cases) {
        img.all_pitches(c.increment);
        build();
        synth->note_on(0, 60);
        ticks(c.ticks);
        EXPECT_EQ(voice(0).position - 0x3000, c.words) << std::hex << c.increment;
    }
}

TEST_F(SynthVoiceTest, IncrementsAboveOneWordPerTickStepOnceAndKeepPhaseInRange) {
    // Increments above 0x8000 still move exactly one word per tick with the phase within
    // 0..0x7FFF, and the neighbouring words 2047 and -2048 check that the interpolated output
    // stays between them.
    for (int increment : {0x8001, 0xC000, 0xFFFF}) {
        img.all_pitches(increment);
        fill_sample(0x3000, 256, 0);
        img.word(0x3000 + 40, 2047);
        img.word(0x3000 + 41, -2048);
        build();
        synth->note_on(0, 60);
        for (int t = 1; t <= 300; t++) {
            const auto out = generate();
            ASSERT_LE(voice(0).phase, 0x7FFF) << std::hex << increment;
            ASSERT_GE(voice(0).phase, 0);
            ASSERT_EQ(voice(0).position, 0x3000 + t % 256) << "one word per tick";
            ASSERT_LE(std::abs(out[0]), 2047) << "interpolation never leaves the two neighbours' range";
        }
    }
}

TEST_F(SynthVoiceTest, PositionEqualToLoopEndPlaysBeforeWrapping) {
    // End 0x3003 is inclusive and the loop restarts at 0x3001, so the words play 100, 200, 300,
    // 400 and then 200, 300, 400 repeatedly.
    img.sample(0, 0, 0x3000, 0x3003, 0x3001);
    const int words[] = {100, 200, 300, 400};
    for (int i = 0; i < 4; i++)
        img.word(0x3000 + i, words[i]);
    build();
    synth->note_on(0, 60);
    const int expect[] = {100, 200, 300, 400, 200, 300, 400, 200, 300};
    for (int e : expect) {
        synth->tick();
        EXPECT_EQ(voice(0).last_sample, e);
        EXPECT_LE(voice(0).position, 0x3003);
    }
}

TEST_F(SynthVoiceTest, MixInterpolatesBetweenNeighbouringWords) {
    img.all_pitches(0x2000); // a quarter word per tick
    img.word(0x3000, 1000);
    img.word(0x3001, -1000);
    build();
    synth->note_on(0, 60);
    // The voice starts from 0 towards the first word; amp is 0xFFFF, so x 65535/65536, truncated.
    const int expect[] = {249, 499, 749, 999, 499, 0, -499, -999};
    for (int e : expect) {
        const auto out = generate();
        EXPECT_EQ(out[0], e);
        EXPECT_EQ(out[1], e) << "the note's second voice sounds on the right";
    }
}

TEST_F(SynthVoiceTest, PartLevelsScaleChannelsOneToThree) {
    struct Case {
        int channel, level_group0, level_group1, sample, out;
    };
    // Channels 1 and 2 follow group 0's level: level 4 leaves the sample at 1000 x 65535/65536 =
    // 999, level 0 silences it, and levels 1, 3 and 2 give 499, 792 and 629.
    const Case cases[] = {
        {0, 0, 0, 1000, 999}, // channel 0 is never scaled
        {1, 0, 4, 1000, 0},   {1, 1, 4, 1000, 499},
        {2, 3, 4, 1000, 792}, {3, 0, 2, 1000, 629},   // channel 3 follows group 1 only
        {3, 0, 4, 1000, 999}, {1, 2, 4, -1000, -629}, // divisions truncate toward zero
        {1, 4, 0, 1000, 999},
    };
    for (const Case& c : cases) {
        fill_sample(0x3000, 256, c.sample);
        build();
        synth->set_layout(true, true);
        synth->set_level(0, c.level_group0);
        synth->set_level(1, c.level_group1);
        synth->note_on(c.channel, 60);
        const auto out = generate();
        EXPECT_EQ(out[0], c.out) << "channel " << c.channel;
        EXPECT_EQ(out[1], c.out) << "channel " << c.channel;
    }
}

TEST_F(SynthVoiceTest, EvenVoicesMixLeftOddVoicesRightAtFullScale) {
    // Sixteen voices a side on the extreme sample values: 16 x 2046 and 16 x -2047, inside the
    // symmetric output range.
    img.sample(1, 0, 0x3100, 0x3107, 0x3100);
    img.sample(2, 0, 0x3200, 0x3207, 0x3200);
    fill_sample(0x3100, 8, 2047);
    fill_sample(0x3200, 8, -2048);
    build();
    synth->set_layout(true, true);
    // 6 + 4 + 2 + 4 = 16 notes of two voices each.
    const int notes[4] = {6, 4, 2, 4}; // fills channels 0-3: 32 voices
    for (int ch = 0; ch < 4; ch++) {
        synth->program_change(ch, 1);
        for (int n = 0; n < notes[ch]; n++)
            synth->note_on(ch, 40 + n);
    }
    auto out = generate();
    EXPECT_EQ(out[0], 16 * 2046);
    EXPECT_EQ(out[1], 16 * -2047);
    // Odd voices are silenced by zeroing both amp and env_target, leaving only the even, left-hand
    // voices.
    for (int v = 1; v < 32; v += 2)
        voice(v).amp = voice(v).env_target = 0;
    out = generate();
    EXPECT_EQ(out[0], 16 * 2046);
    EXPECT_EQ(out[1], 0) << "silent voices are not mixed";
}

TEST_F(SynthVoiceTest, EnvelopeStepsEveryPeriodTowardsItsTarget) {
    // Rate 5 is a step of 1000 every 4 ticks, so amp is 1000 after tick 4 and 10000 after tick 40;
    // after 280 ticks, 70 steps would give 70000, but amp stops at 0xFFFF.
    img.rate(5, 1000, 4);
    img.env(0, 0, 5, 255);
    build();
    synth->note_on(0, 60);
    ticks(3);
    EXPECT_EQ(voice(0).amp, 0);
    ticks(1);
    EXPECT_EQ(voice(0).amp, 1000);
    ticks(36);
    EXPECT_EQ(voice(0).amp, 10000);
    ticks(4 * 60);
    EXPECT_EQ(voice(0).amp, LEVEL_255) << "the step stops at the target";
}

TEST_F(SynthVoiceTest, EnvelopeHoldCountsEverySecondUpdate) {
    img.env(0, 0, 2, 0); // a hold of 3 before segment 1
    img.env(0, 1, IMMEDIATE, 255);
    img.env(0, 2, FALLING | 0, 255);
    struct Case {
        int updates_before, starts_at;
    };
    // With 0 or 2 updates before note_on, full level appears on the sixth update after it; with 1
    // update, on the fifth. The hold's count therefore depends on the updates run since build.
    for (const Case c : {Case{0, 6}, Case{1, 5}, Case{2, 6}}) {
        build();
        ticks(c.updates_before * TICKS_PER_UPDATE);
        synth->note_on(0, 60);
        for (int u = 1; u <= 8; u++) {
            ticks(TICKS_PER_UPDATE);
            EXPECT_EQ(voice(0).amp, u < c.starts_at ? 0 : LEVEL_255) << "update " << u << " after " << c.updates_before;
        }
    }
    build();
    synth->note_on(0, 60);
    synth->note_off(0, 60);
    ticks(20 * TICKS_PER_UPDATE);
    EXPECT_EQ(voice(0).amp, 0) << "a key released during the hold never sounds";
}

TEST_F(SynthVoiceTest, FallingSegmentOfRateZeroHoldsUntilRelease) {
    img.env(0, 0, IMMEDIATE, 200);
    img.env(0, 1, FALLING | 0, 100);
    img.env(0, 2, FALLING | IMMEDIATE, 50); // never reached
    img.env(0, 17, FALLING | IMMEDIATE, 0);
    build();
    synth->note_on(0, 60);
    ticks(30 * TICKS_PER_UPDATE);
    EXPECT_EQ(voice(0).env_segment, 1);
    EXPECT_EQ(voice(0).amp, 200 * 0x101);
    // Release goes to segment 17, that is 16 + 1, the release part starting at segment 16, and its
    // immediate fall to 0 completes within one update.
    synth->note_off(0, 60);
    ticks(TICKS_PER_UPDATE);
    EXPECT_EQ(voice(0).env_segment, 17) << "release continues at the same position of the release part";
    EXPECT_EQ(voice(0).amp, 0);
}

TEST_F(SynthVoiceTest, SegmentWithTargetZeroEndsTheEnvelope) {
    img.env(0, 0, IMMEDIATE, 255);
    img.env(0, 1, FALLING | IMMEDIATE, 0);
    img.env(0, 2, IMMEDIATE, 255); // never reached
    build();
    synth->note_on(0, 60);
    ticks(10 * TICKS_PER_UPDATE);
    EXPECT_EQ(voice(0).env_segment, 1);
    EXPECT_EQ(voice(0).amp, 0);
    EXPECT_TRUE(voice(0).gate) << "silent while the key is still held";
}

TEST_F(SynthVoiceTest, LoopMarkerReturnsToTheFirstSegmentOfItsPart) {
    img.env(0, 0, IMMEDIATE, 255);
    img.env(0, 1, FALLING | IMMEDIATE, 128);
    // A first byte of 1 with target 0 marks a loop: back to segment 0 here, and to segment 16 for
    // segment 18; each immediate segment takes one update.
    img.env(0, 2, 1, 0); // loop marker
    img.env(0, 16, FALLING | IMMEDIATE, 100);
    img.env(0, 17, IMMEDIATE, 200);
    img.env(0, 18, 1, 0); // loop marker of the release part
    build();
    synth->note_on(0, 60);
    struct Step {
        int segment, amp;
    };
    const Step held[] = {{0, 255}, {1, 128}, {0, 255}, {1, 128}, {0, 255}, {1, 128}};
    for (const Step s : held) {
        ticks(TICKS_PER_UPDATE);
        EXPECT_EQ(voice(0).env_segment, s.segment);
        EXPECT_EQ(voice(0).amp, s.amp * 0x101);
    }
    synth->note_off(0, 60); // released in segment 1: continues at 17
    const Step released[] = {{17, 200}, {16, 100}, {17, 200}, {16, 100}};
    for (const Step s : released) {
        ticks(TICKS_PER_UPDATE);
        EXPECT_EQ(voice(0).env_segment, s.segment);
        EXPECT_EQ(voice(0).amp, s.amp * 0x101);
    }
}

TEST_F(SynthVoiceTest, PitchModulationRunsItsSegments) {
    img.pm(0, 0, 5, 1);           // start 5/32 semitone up (80 in 1/512), two updates of delay
    img.pm(0, 1, 10, 2);          // up at 10 per update, target + 32
    img.pm(0, 2, 0x1000 | 20, 4); // down at 20, target - 64
    img.pm(0, 3, 0x2001, 0);      // jump to segment 1
    build();
    synth->note_on(0, 60);
    synth->tick(); // the envelope raises amp: a silent voice's modulation stands still
    struct Step {
        int value, segment;
    };
    // Two updates of delay at 80, then up by 10 to 110 and capped at the target 80 + 32 = 112.
    // Segment 2 aims at 112 - 64 = 48 and falls by 20 to 52, then to 48. The jump reloads segment
    // 1, aiming at 48 + 32 = 80.
    const Step steps[] = {{80, 1}, {80, 1}, {90, 1}, {100, 1}, {110, 1}, {112, 2}, {92, 2},
                          {72, 2}, {52, 2}, {48, 1}, {58, 1},  {68, 1},  {78, 1},  {80, 2}};
    for (const Step s : steps) {
        synth->update_pitch_mod();
        EXPECT_EQ(voice(0).pm_value, s.value);
        EXPECT_EQ(voice(0).pm_segment, s.segment);
    }
    EXPECT_EQ(voice(0).pm_target, 16) << "targets accumulate from the previous target";
}

TEST_F(SynthVoiceTest, PitchModulationStartsAtItsOffsetInSixteenths) {
    struct Case {
        int w0, w1, value, delay;
    };
    // Start offsets are in sixteenths, and bit 0x1000 or 0x2000 makes them negative; the delay is
    // w1 + 1, so 9 gives 10 and 0xFFFF gives 0x10000 without wrapping to 0.
    const Case cases[] = {{5, 0, 80, 1}, {0x1005, 9, -80, 10}, {0x2005, 0, -80, 1}, {0x0FFF, 0xFFFF, 0xFFF0, 0x10000}};
    for (const Case& c : cases) {
        img.pm(0, 0, c.w0, c.w1);
        build();
        synth->note_on(0, 60);
        EXPECT_EQ(voice(0).pm_value, c.value) << std::hex << c.w0;
        EXPECT_EQ(voice(0).pm_target, c.value) << std::hex << c.w0;
        EXPECT_EQ(voice(0).pm_delay, c.delay) << std::hex << c.w0;
        EXPECT_EQ(voice(0).pm_segment, 1);
    }
}

TEST_F(SynthVoiceTest, PitchModulationWrapsFromSegmentSevenToOne) {
    img.pm(0, 0, 0, 0);
    for (int s = 1; s < 8; s++)
        img.pm(0, s, 0xFFF, s); // each segment reached on its first update
    build();
    synth->note_on(0, 60);
    synth->tick();
    const int segments[] = {1, 2, 3, 4, 5, 6, 7, 1, 2};
    for (int s : segments) {
        synth->update_pitch_mod();
        EXPECT_EQ(voice(0).pm_segment, s);
    }
}

TEST_F(SynthVoiceTest, PitchIndexAddsModulationAndBend) {
    for (int i = 0; i < 1536; i++)
        img.pitch(i, 100 + i);
    img.pm(0, 0, 0, 0);
    img.pm(0, 1, 0x1000 | 24, 10); // down 24 per update toward -160
    img.bend(200, -3);
    build();
    synth->note_on(0, 60);
    synth->tick();
    // Phase starts at 0 and gains entry 512, the index used without a root key, in one tick.
    EXPECT_EQ(voice(0).phase, 100 + 512);
    synth->update_pitch_mod(); // loads segment 1
    synth->update_pitch_mod(); // pm_value -24: index offset -1 (truncated toward zero)
    ASSERT_EQ(voice(0).pm_value, -24);
    synth->pitch_bend(0, 200);
    const int before = voice(0).phase;
    synth->tick();
    // Index 512, minus 1 for the modulation and 3 for bend value 200, gives entry 508, which is
    // 608.
    EXPECT_EQ(voice(0).phase, before + 100 + 512 - 1 - 3);
}

TEST_F(SynthVoiceTest, PitchModulationClockRunsAbout122TimesASecond) {
    img.pm(0, 0, 0, 4); // five updates of delay
    build();
    synth->note_on(0, 60);
    // After 695 ticks the counter has 695 x 15625 = 10859375, still 3217 short of 10862592.
    ticks(695);
    EXPECT_EQ(voice(0).pm_delay, 5);
    ticks(1); // 696 x 15625 passes 84864 x 128
    EXPECT_EQ(voice(0).pm_delay, 4);
    // Four updates need 4 x 10862592 / 15625 = 2780.8 ticks, so the fourth comes at tick 2781 =
    // 696 + 3 x 695; without the remainder it would need 2784.
    ticks(3 * 695);
    EXPECT_EQ(voice(0).pm_delay, 1) << "the fractional clock keeps its remainder";
}

TEST_F(SynthVoiceTest, SilentVoicesKeepTheirModulation) {
    img.env(0, 0, 2, 0); // a hold: silent for several updates
    img.env(0, 1, IMMEDIATE, 255);
    // The delay is w1 + 1 = 4 and is unchanged after three updates, because the hold keeps amp at
    // 0.
    img.pm(0, 0, 0, 3);
    build();
    synth->note_on(0, 60);
    for (int i = 0; i < 3; i++)
        synth->update_pitch_mod();
    EXPECT_EQ(voice(0).pm_delay, 4);
}

TEST_F(SynthVoiceTest, EndlesslyClimbingModulationStaysBounded) {
    img.pm(0, 0, 0, 0);
    // Each pass through segment 1 adds 0xFFFF x 16 = 1048560 to the target, and the jump in
    // segment 2 repeats the pass.
    img.pm(0, 1, 0xFFF, 0xFFFF); // + 1048560 per segment, for ever
    img.pm(0, 2, 0x2001, 0);
    build();
    synth->note_on(0, 60);
    synth->tick();
    for (int i = 0; i < 200000; i++)
        synth->update_pitch_mod();
    // After 200000 updates the value is over 2^20 but no more than 2^24, and the voice still
    // advances with so large a modulation.
    EXPECT_GT(voice(0).pm_value, 1 << 20);
    EXPECT_LE(voice(0).pm_value, 1 << 24);
    EXPECT_LE(voice(0).pm_target, 1 << 24);
    const int before = voice(0).position;
    ticks(10);
    EXPECT_NE(voice(0).position, before) << "the voice still plays";
}

} // namespace
