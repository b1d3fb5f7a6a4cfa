/*
 * Tests for the synth engine: how the image becomes a wrapped, power-of-two ROM buffer; that
 * random images and messages keep every voice and output inside its range; and, on an image built
 * by SynthFixture::Image, how notes fold into zones, take and release voices, and follow sustain,
 * layouts, programs, bend and levels. SynthCoreTest fills the image in SetUp and build() makes a
 * new Synth from it. Edits to `img` therefore need another build() before they take effect, and
 * tests call build() in loops to start each case from a fresh engine.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "devices/sound/synth.h"
#include "sound/synth_fixture.h"

namespace {

using Sound::Synth;
using SynthFixture::FALLING;
using SynthFixture::IMMEDIATE;

// The buffer is the image size rounded up to a power of two, with at least one byte: 5 bytes give
// 8 and rom_mask 7, and 0x10001 bytes give 0x20000 and mask 0x1FFFF.
TEST(SynthRomTest, ImageBufferIsAZeroFilledPowerOfTwo) {
    struct Case {
        size_t image, buffer;
    };
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{3, 4}, Case{4, 4}, Case{5, 8}, Case{0x10001, 0x20000}}) {
        // Filling with 0xAB means a zero read at the end must come from padding, not from the
        // image.
        std::vector<uint8_t> image(c.image, 0xAB);
        const Synth s(image, Synth::SYNTH_RATE);
        EXPECT_EQ(s.rom.size(), c.buffer) << c.image;
        EXPECT_EQ(s.rom_mask, c.buffer - 1) << c.image;
        // Only padded cases check the last byte, since in an exact fit that byte is 0xAB.
        if (c.image < c.buffer) {
            EXPECT_EQ(s.read8(static_cast<int32_t>(c.buffer - 1)), 0u) << "padding reads as zero";
        }
    }
}

TEST(SynthRomTest, ReadsAreLittleEndianAndEveryByteWraps) {
    const std::vector<uint8_t> image = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    const Synth s(image, Synth::SYNTH_RATE);
    // Reads take the low byte first: bytes 0x22 and 0x33 at offsets 1 and 2 give 0x3322.
    EXPECT_EQ(s.read16(1), 0x3322u);
    EXPECT_EQ(s.read24(2), 0x554433u);
    // Each byte address is masked with rom_mask 7, so offset 8 reads offset 0 and gives 0x88 |
    // 0x11 << 8.
    EXPECT_EQ(s.read16(7), 0x1188u) << "the high byte wraps to offset 0";
    EXPECT_EQ(s.read24(6), 0x118877u);
    // -1 & 7 is 7, the last byte.
    EXPECT_EQ(s.read8(-1), 0x88u) << "negative addresses wrap too";
    EXPECT_EQ(s.read16(-2), 0x8877u);
    // INT32_MAX & 7 is also 7, so this matches read16(7).
    EXPECT_EQ(s.read16(INT32_MAX), 0x1188u);
    // 0x1000003 & 7 is 3, the byte 0x44.
    EXPECT_EQ(s.read8(0x1000003), 0x44u);
    // Word w is the 16-bit read at byte 2w, including for negative and large w.
    for (int32_t w : {0, 3, 4, -1, 0x123457})
        EXPECT_EQ(s.read_word(w), s.read16(2 * w)) << "the word view agrees at " << w;
    // With a one-byte image the mask is 0 and every address reads that byte, so both halves of a
    // word are 0x5A.
    const std::vector<uint8_t> one = {0x5A};
    const Synth tiny(one, Synth::SYNTH_RATE);
    EXPECT_EQ(tiny.read16(0), 0x5A5Au);
    EXPECT_EQ(tiny.read_word(7), 0x5A5Au);
}

// Whatever the image and the messages say, the engine stays inside its buffer (the sanitizer
// builds check every access) and its state inside its ranges.
TEST(SynthRobustnessTest, ArbitraryImagesAndMessagesStayInRange) {
    // A fixed seed makes any failing sequence repeat.
    std::mt19937 rng(937);
    // The sizes include non-powers of two and images far smaller than the table offsets the engine
    // reads.
    for (size_t size : {1u, 7u, 300u, 0x4000u, 0x12345u}) {
        std::vector<uint8_t> image(size);
        for (uint8_t& b : image)
            b = static_cast<uint8_t>(rng());
        Synth s(image, Synth::SYNTH_RATE);
        for (int step = 0; step < 400; step++) {
            // Channels 0 to 5 include two that the engine ignores, and values cover the whole byte
            // range.
            const int ch = static_cast<int>(rng() % 6), value = static_cast<int>(rng() % 256);
            switch (rng() % 8) {
            case 0:
            case 1:
            case 2: s.note_on(ch, value); break;
            case 3: s.note_off(ch, value); break;
            // The range reaches numbers from 110 up, which the program-change test below shows is
            // no program.
            case 4: s.program_change(ch, value % 130); break;
            case 5: s.pitch_bend(ch, value); break;
            case 6: s.sustain(ch, value & 1); break;
            case 7: s.set_layout(value & 1, value & 2), s.set_level(value % 3, value % 6); break;
            }
            // 500 frames after each message let envelopes and phases move before the next one.
            for (int t = 0; t < 500; t++) {
                int32_t out[2];
                s.generate(out);
                for (int side = 0; side < 2; side++)
                    ASSERT_LE(std::abs(out[side]), 32767);
            }
            // After each step: amplitude stays in 0..0xFFFF, phase in 15 bits and the last sample
            // in the 12-bit signed range.
            for (const Synth::Voice& v : s.voices) {
                ASSERT_GE(v.amp, 0);
                ASSERT_LE(v.amp, 0xFFFF);
                ASSERT_GE(v.phase, 0);
                ASSERT_LE(v.phase, 0x7FFF);
                ASSERT_GE(v.last_sample, -2048);
                ASSERT_LE(v.last_sample, 2047);
            }
        }
    }
}

// Program 0: one zone per folded key ((key - 36) mod 16), two voices per note; zone z plays
// sample z, whose root key is 30 + z and which starts at word 0x3000 + 16z.
struct SynthCoreTest : ::testing::Test {
    SynthFixture::Image img;
    std::unique_ptr<Synth> synth;

    void SetUp() override {
        for (int key = 36; key <= 96; key++)
            img.key_zone(0, key, (key - 36) % 16);
        for (int z = 0; z < 16; z++) {
            // Arguments after the index give the voice's pm program, envelope program and sample.
            // Zone z's two tones sit at 6z and 6z + 3, so a two-voice zone spans two three-word
            // tones.
            img.tone(z * 6, 0, 0, z);
            img.tone(z * 6 + 3, 1, 1, z);
            // The third argument is the word where playback starts; the note-on test checks
            // `position` against it.
            img.sample(z, 30 + z, 0x3000 + 16 * z, 0x3000 + 16 * z + 7, 0x3000 + 16 * z);
        }
        // Both envelope programs used by the tones; a note reaches amplitude 0xFFFF within four
        // ticks, which the program-change test relies on.
        img.env(0, 0, IMMEDIATE, 255);
        img.env(1, 0, IMMEDIATE, 255);
        // Program 1 uses four voices per note and the zone of sample 3 for every key.
        img.program(1, 200, 1, true);
        for (int v = 0; v < 4; v++)
            img.tone(200 + 3 * v, 10 + v, 20 + v, 3);
        build();
    }
    void build() { synth = std::make_unique<Synth>(img.bytes, Synth::SYNTH_RATE); }
    Synth::Voice& voice(int i) { return synth->voices[i]; }
};

TEST_F(SynthCoreTest, KeysFoldByOctavesIntoTheKeyMapRange) {
    struct Case {
        int key, folded;
    };
    // Keys below 36 rise and keys above 96 fall by octaves until inside 36..96: 23 becomes 35 then
    // 47, and 127 becomes 115, 103, then 91.
    const Case cases[] = {{12, 36}, {24, 36}, {23, 47}, {35, 47},  {0, 36},   {36, 36},
                          {60, 60}, {96, 96}, {97, 85}, {109, 85}, {120, 96}, {127, 91}};
    for (const Case& c : cases) {
        build();
        synth->note_on(0, c.key);
        // For key 97: folded 85, zone (85 - 36) % 16 = 1, sample 1 with root 31, so pitch (85 -
        // 31) * 32 = 1728 and position 0x3010.
        const int zone = (c.folded - 36) % 16;
        for (int v = 0; v < 2; v++) {
            SCOPED_TRACE(testing::Message() << "key " << c.key << " voice " << v);
            EXPECT_EQ(voice(v).key, c.key) << "the received key is kept";
            EXPECT_EQ(voice(v).position, 0x3000 + 16 * zone);
            // Pitch is the folded key's semitones above the sample root, times 32.
            EXPECT_EQ(voice(v).pitch, (c.folded - (30 + zone)) * 32);
            EXPECT_TRUE(voice(v).gate);
        }
        EXPECT_EQ(voice(0).pm_program, 0);
        EXPECT_EQ(voice(1).pm_program, 1) << "the second voice takes the zone's second tone";
    }
    build();
    // 0x80 + 60 is 188, which the engine treats as 60.
    synth->note_on(0, 0x80 + 60);
    EXPECT_EQ(voice(0).key, 60) << "keys are masked to 7 bits";
}

TEST_F(SynthCoreTest, SampleWithoutRootKeyPlaysAtAFixedPitch) {
    // A root key of 0 gives pitch 512 for every key.
    img.sample(4, 0, 0x3100, 0x3107, 0x3100);
    build();
    for (int key : {40, 56, 72, 88}) { // all zone 4
        synth->note_on(0, key);
        // The cursor points past the note's last voice, so cursor - 1 is a voice this note took.
        EXPECT_EQ(voice(synth->channels[0].cursor - 1).pitch, 512) << key;
    }
}

TEST_F(SynthCoreTest, FourVoiceNotesTakeConsecutiveTones) {
    // Program 1's tones are at 200 + 3v, so voice v gets pm 10 + v and envelope 20 + v.
    synth->program_change(0, 1);
    synth->note_on(0, 60);
    for (int v = 0; v < 4; v++) {
        EXPECT_EQ(voice(v).pm_program, 10 + v);
        EXPECT_EQ(voice(v).env_program, 20 + v);
        EXPECT_TRUE(voice(v).gate);
    }
    EXPECT_FALSE(voice(4).gate);
    synth->note_off(0, 60);
    for (int v = 0; v < 4; v++)
        EXPECT_FALSE(voice(v).gate) << "the whole group is released";
}

TEST_F(SynthCoreTest, NoteOffReleasesTheFirstHeldGroupOfTheKey) {
    synth->note_on(0, 60); // voices 0-1
    synth->note_on(0, 62); // voices 2-3
    synth->note_on(0, 60); // voices 4-5
    // Only the lowest group holding key 60 is released; the later group of the same key stays
    // gated.
    synth->note_off(0, 60);
    const bool after_first[6] = {false, false, true, true, true, true};
    for (int v = 0; v < 6; v++)
        EXPECT_EQ(voice(v).gate, after_first[v]) << v;
    synth->note_off(0, 60);
    EXPECT_FALSE(voice(4).gate);
    EXPECT_FALSE(voice(5).gate);
    // Note-offs with no held group of their key change nothing.
    synth->note_off(0, 60); // nothing left to release
    synth->note_off(0, 61);
    EXPECT_TRUE(voice(2).gate && voice(3).gate);
    synth->note_off(0, 62 + 0x80);
    EXPECT_FALSE(voice(2).gate || voice(3).gate) << "note-off keys are masked to 7 bits";
}

TEST_F(SynthCoreTest, SustainPedalDefersReleaseUntilItComesUp) {
    synth->note_on(0, 60);
    synth->sustain(0, true);
    synth->note_off(0, 60);
    EXPECT_TRUE(voice(0).gate && voice(1).gate);
    EXPECT_TRUE(voice(0).sustained && voice(1).sustained);
    synth->note_on(0, 60);  // a second note of the key, voices 2-3
    // The first group is already marked sustained, so the search passes it and marks the new
    // group.
    synth->note_off(0, 60); // skips the sustained group, marks the new one
    EXPECT_TRUE(voice(2).sustained && voice(3).sustained);
    synth->note_off(0, 60); // finds nothing
    synth->note_on(0, 64);  // held normally, voices 4-5
    // Lifting the pedal releases only the sustained groups: 0-3 but not 4-5.
    synth->sustain(0, false);
    for (int v = 0; v < 4; v++) {
        EXPECT_FALSE(voice(v).gate) << v;
        EXPECT_FALSE(voice(v).sustained) << v;
    }
    EXPECT_TRUE(voice(4).gate && voice(5).gate) << "a held key is not released by the pedal";
    synth->note_off(0, 64);
    EXPECT_FALSE(voice(4).gate) << "pedal up: note-off releases at once again";
}

TEST_F(SynthCoreTest, AllocationTakesFreeVoicesRoundRobinAndTakesOverWhenAllAreHeld) {
    // Twelve two-voice notes use all 24 voices of the single layout, so the cursor wraps back to
    // 0.
    for (int n = 0; n < 12; n++) // fills all 24 voices of the single layout
        synth->note_on(0, 40 + n);
    EXPECT_EQ(synth->channels[0].cursor, 0);
    // 43 is the fourth note, so it held voices 6-7.
    synth->note_off(0, 43); // frees voices 6-7
    synth->note_on(0, 70);
    // The search runs from cursor 0, skipping held voices 0-5, and leaves the cursor after the
    // pair at 8.
    EXPECT_EQ(voice(6).key, 70) << "the search skips held voices up to the free pair";
    EXPECT_EQ(voice(7).key, 70);
    EXPECT_EQ(synth->channels[0].cursor, 8);
    // Nothing is free, so the pair at the cursor (8-9) is taken while voice 10 keeps key 45 from
    // the sixth note.
    synth->note_on(0, 71); // every voice held: the voices at the cursor are taken over
    EXPECT_EQ(voice(8).key, 71);
    EXPECT_EQ(voice(9).key, 71);
    EXPECT_EQ(voice(9).gate, true);
    EXPECT_EQ(synth->channels[0].cursor, 10);
    EXPECT_EQ(voice(10).key, 45);
}

TEST_F(SynthCoreTest, LayoutsAssignVoiceRanges) {
    struct Range {
        bool enabled;
        int first, count;
    };
    synth->set_layout(true, true);
    // The split layout gives ranges of 12, 8, 4 and 8 voices, covering all 32.
    const Range split[4] = {{true, 0, 12}, {true, 12, 8}, {true, 20, 4}, {true, 24, 8}};
    for (int ch = 0; ch < 4; ch++) {
        EXPECT_EQ(synth->channels[ch].enabled, split[ch].enabled) << ch;
        EXPECT_EQ(synth->channels[ch].first_voice, split[ch].first) << ch;
        EXPECT_EQ(synth->channels[ch].voice_count, split[ch].count) << ch;
        for (int v = split[ch].first; v < split[ch].first + split[ch].count; v++)
            EXPECT_EQ(voice(v).channel, ch) << v;
    }
    // Disabling channel 3 keeps its range and the voices' channel tags.
    synth->set_layout(true, false);
    EXPECT_FALSE(synth->channels[3].enabled);
    EXPECT_EQ(synth->channels[3].voice_count, 8);
    EXPECT_EQ(voice(30).channel, 3);

    // In the split layout channel 3 starts at voice 24.
    synth->note_on(3, 60); // voices 24-25 sound on
    synth->set_layout(false, false);
    const Range single[4] = {{false, 0, 24}, {false, 12, 0}, {false, 20, 0}, {false, 24, 0}};
    EXPECT_TRUE(synth->channels[0].enabled);
    EXPECT_EQ(synth->channels[0].voice_count, 24);
    for (int ch = 1; ch < 4; ch++) {
        EXPECT_FALSE(synth->channels[ch].enabled) << ch;
        EXPECT_EQ(synth->channels[ch].first_voice, single[ch].first) << "an empty range keeps its start";
        EXPECT_EQ(synth->channels[ch].voice_count, 0) << ch;
    }
    // In the single layout every voice is tagged channel 0, including 24-31, which lie outside its
    // 24-voice range.
    for (int v = 0; v < 32; v++)
        EXPECT_EQ(voice(v).channel, 0) << v;
    EXPECT_TRUE(voice(24).gate) << "a layout change leaves sounding voices alone";
    // Channel 3 now has no voices, so its note-off has no group to search.
    synth->note_off(3, 60);
    EXPECT_TRUE(voice(24).gate) << "voices outside every range cannot be released";
}

TEST_F(SynthCoreTest, ChannelWithoutVoicesStartsNothing) {
    synth->set_layout(true, false);
    synth->set_layout(false, false); // channel 1's empty range still starts at voice 12
    // Channel 1's range starts at voice 12 but has a count of 0, so no voice is gated.
    synth->note_on(1, 60);
    for (int v = 0; v < 32; v++)
        EXPECT_FALSE(voice(v).gate) << v;
}

TEST_F(SynthCoreTest, ChannelsAboveThreeAreIgnored) {
    synth->set_layout(true, true);
    // Negative channels and channels from 4 up fall outside the four that own voice ranges.
    for (int ch : {4, 9, 15, -1, 16}) {
        synth->note_on(ch, 60);
        synth->program_change(ch, 1);
        synth->pitch_bend(ch, 0);
        synth->sustain(ch, true);
    }
    for (int v = 0; v < 32; v++)
        EXPECT_FALSE(voice(v).gate) << v;
    // The channel array is read up to index 15, so it has at least 16 entries.
    for (int ch = 0; ch < 16; ch++) {
        EXPECT_EQ(synth->channels[ch].bend, 0) << ch;
        EXPECT_FALSE(synth->channels[ch].sustain) << ch;
    }
}

TEST_F(SynthCoreTest, ProgramChangeFadesTheChannelAndLoadsItsEntry) {
    synth->note_on(0, 60);
    for (int t = 0; t < 4; t++)
        synth->tick();
    // The note is at full amplitude, so the fade below starts from 0xFFFF.
    ASSERT_EQ(voice(0).amp, 0xFFFF);
    synth->program_change(0, 1);
    EXPECT_FALSE(voice(0).gate);
    // The program change moves the voice into envelope segment 16 and loads the new entry.
    EXPECT_EQ(voice(0).env_segment, 16);
    EXPECT_EQ(synth->channels[0].cursor, 0);
    EXPECT_EQ(synth->channels[0].tone_base, 200);
    EXPECT_EQ(synth->channels[0].key_map, 1);
    EXPECT_TRUE(synth->channels[0].four_voices);
    // After 511 ticks some amplitude remains, and the 512th tick reaches 0.
    for (int t = 0; t < 511; t++)
        synth->tick();
    EXPECT_GT(voice(0).amp, 0);
    synth->tick();
    EXPECT_EQ(voice(0).amp, 0) << "a fade ends within 512 ticks";

    synth->note_on(0, 60);
    synth->program_change(0, 110); // no such program: fades, resets the cursor, keeps the data
    EXPECT_FALSE(voice(0).gate);
    EXPECT_EQ(synth->channels[0].cursor, 0);
    EXPECT_EQ(synth->channels[0].tone_base, 200);
    EXPECT_TRUE(synth->channels[0].four_voices);
}

TEST_F(SynthCoreTest, ResetChannelsLoadsProgramZeroOrOnlyFades) {
    synth->set_layout(true, true);
    for (int ch = 0; ch < 4; ch++)
        synth->program_change(ch, 1);
    // Without loading, the channels keep program 1's tone base 200.
    synth->reset_channels(false);
    for (int ch = 0; ch < 4; ch++)
        EXPECT_EQ(synth->channels[ch].tone_base, 200) << ch;
    // Loading program 0 gives tone base 0, which the fixture leaves at its default.
    synth->reset_channels(true);
    for (int ch = 0; ch < 4; ch++)
        EXPECT_EQ(synth->channels[ch].tone_base, 0) << ch;
}

TEST_F(SynthCoreTest, PitchBendReadsTheBendTable) {
    // Table entries 0, 129 and 255 are set; the others are left as the image has them.
    img.bend(0, -64);
    img.bend(129, 0);
    img.bend(255, 63);
    build();
    struct Case {
        int value, bend;
    };
    // Value 7 is an unset entry and reads -128.
    for (const Case c : {Case{0, -64}, Case{129, 0}, Case{255, 63}, Case{7, -128}}) {
        synth->pitch_bend(2, c.value);
        EXPECT_EQ(synth->channels[2].bend, c.bend) << c.value;
    }
}

TEST_F(SynthCoreTest, PartLevelsAreClamped) {
    struct Case {
        int group, level;
        std::array<int, 2> expect;
    };
    // A fresh synth's levels read {4, 4}. Groups clamp to 0..1 and levels to 0..4: group 5 with
    // level 1 gives {4, 1}, and level -1 becomes 0. Group -3 with level 9 leaves {4, 4} whichever
    // group it clamps to.
    const Case cases[] = {{0, 2, {2, 4}}, {1, 3, {4, 3}}, {5, 1, {4, 1}}, {-3, 9, {4, 4}}, {0, -1, {0, 4}}};
    for (const Case& c : cases) {
        build();
        synth->set_level(c.group, c.level);
        EXPECT_EQ(synth->level_select, c.expect) << c.group << " " << c.level;
    }
}

} // namespace
