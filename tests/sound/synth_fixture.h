/*
 * Builds a 64 KiB sound image in memory for the synthesiser tests. The constructor writes the four
 * table addresses into the header and fills the level table. Each helper turns a table, entry and
 * field number into byte offsets and writes little-endian values through put8, whose
 * bounds-checked at() throws on an address outside the image.
 */
#pragma once
// A hand-built sound firmware image for the synthesiser's tests: every table empty until a
// test fills in what it needs.

#include <cstdint>
#include <vector>

namespace SynthFixture {

constexpr int32_t TONE_TABLE = 0x4000;
constexpr int32_t PM_TABLE = 0x4400;
constexpr int32_t ENV_TABLE = 0x4800;
constexpr int32_t SAMPLE_TABLE = 0x5000;
constexpr int32_t SAMPLE_DATA = 0x6000; // byte address; word address 0x3000
constexpr int32_t IMAGE_SIZE = 0x10000;
constexpr uint8_t FALLING = 0x80;
constexpr uint8_t IMMEDIATE = 0x7F;

struct Image {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(IMAGE_SIZE, 0);

    Image() {
        // Header words hold each table address divided by 32, so TONE_TABLE 0x4000 is stored as
        // 0x200.
        put16(0, TONE_TABLE / 32);
        put16(2, PM_TABLE / 32);
        put16(4, ENV_TABLE / 32);
        put16(6, SAMPLE_TABLE / 32);
        // Level n is n x 0x101, so level 255 is 0xFFFF.
        for (int n = 0; n < 256; n++)
            level(n, n * 0x101);
    }

    void put8(int32_t a, uint32_t v) { bytes.at(a) = static_cast<uint8_t>(v); }
    void put16(int32_t a, uint32_t v) { put8(a, v & 0xFF), put8(a + 1, v >> 8); }
    void put24(int32_t a, uint32_t v) { put16(a, v & 0xFFFF), put8(a + 2, v >> 16); }

    // Rate r takes 8 bytes from 0x1008: a 16-bit step, then the period stored minus one.
    void rate(int r, int step, int period) { put16(0x1008 + 8 * r, step), put8(0x100A + 8 * r, period - 1); }
    void bend(int v, int offset) { put8(0x1003 + 4 * v, 128 + offset); }
    void level(int n, int value) { put16(0x1400 + 2 * n, value); }
    void pitch(int index, int increment) { put16(0x1600 + 2 * index, increment); }
    void all_pitches(int increment) {
        for (int i = 0; i < (0x2200 - 0x1600) / 2; i++)
            pitch(i, increment);
    }
    void program(int p, int tone_base, int key_map, bool four) {
        put16(0x2200 + 4 * p, tone_base), put8(0x2202 + 4 * p, key_map), put8(0x2203 + 4 * p, four ? 0x10 : 0);
    }
    void key_zone(int map, int key, int zone) {
        // Two keys per byte from key 36, even offsets in the low nibble: key 37 goes to the high
        // nibble of the map's first byte, and the other nibble is kept.
        const int32_t a = 0x3DA0 + 32 * map + (key - 36) / 2;
        const uint8_t old = bytes.at(a);
        put8(a, ((key - 36) & 1) ? (old & 0x0F) | (zone << 4) : (old & 0xF0) | zone);
    }
    void tone(int word, int pm, int env, int sample) {
        put16(TONE_TABLE + 2 * word, pm), put16(TONE_TABLE + 2 * word + 2, env),
            put16(TONE_TABLE + 2 * word + 4, sample);
    }
    void env(int e, int segment, int b0, int b1) {
        // Each envelope takes 64 bytes at 2 per segment, giving 32 segments.
        put8(ENV_TABLE + 64 * e + 2 * segment, b0), put8(ENV_TABLE + 64 * e + 2 * segment + 1, b1);
    }
    void pm(int m, int segment, int w0, int w1) {
        put16(PM_TABLE + 32 * m + 4 * segment, w0), put16(PM_TABLE + 32 * m + 4 * segment + 2, w1);
    }
    void sample(int s, int root, int start, int end, int loop) {
        // Each sample takes 10 bytes: root key, then 24-bit start, end and loop word addresses.
        put8(SAMPLE_TABLE + 10 * s, root);
        put24(SAMPLE_TABLE + 10 * s + 1, start), put24(SAMPLE_TABLE + 10 * s + 4, end);
        put24(SAMPLE_TABLE + 10 * s + 7, loop);
    }
    // A 12-bit sample value (-2048..2047) at a word address.
    void word(int word_addr, int value) { put16(2 * word_addr, static_cast<uint32_t>(value + 2048) << 4); }
};

} // namespace SynthFixture
