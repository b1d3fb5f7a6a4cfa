#pragma once
// A tiny sound firmware image for the output path's tests: every program plays, on each note,
// voices that hold one constant sample value at full amplitude while the key is down
// (immediate attack to 0xFFFF, hold, immediate release to 0). Even (left) voices play
// `left`, odd (right) voices `right`, as 12-bit signed values.

#include <cstdint>
#include <vector>

namespace SoundTestImage {

inline void put16(std::vector<uint8_t>& rom, int addr, int value) {
    rom[static_cast<size_t>(addr)] = static_cast<uint8_t>(value);
    rom[static_cast<size_t>(addr) + 1] = static_cast<uint8_t>(value >> 8);
}
inline void put24(std::vector<uint8_t>& rom, int addr, int value) {
    put16(rom, addr, value);
    rom[static_cast<size_t>(addr) + 2] = static_cast<uint8_t>(value >> 16);
}

inline std::vector<uint8_t> constant(int left, int right, bool four_voices = false) {
    constexpr int TONES = 0x4000, PM = 0x4100, ENV = 0x4200, SAMPLES = 0x4300;
    constexpr int DATA_WORD = 0x3000, DATA_WORDS = 16;
    std::vector<uint8_t> rom(0x8000);
    put16(rom, 0, TONES / 32);
    put16(rom, 2, PM / 32);
    put16(rom, 4, ENV / 32);
    put16(rom, 6, SAMPLES / 32);
    for (int v = 0; v < 256; v++)
        rom[static_cast<size_t>(0x1003 + 4 * v)] = 128; // no pitch bend
    put16(rom, 0x1400 + 2, 0xFFFF);                     // level 1: full amplitude
    put16(rom, 0x1600 + 2 * 512, 0x8000);               // rootless pitch: one word per tick
    for (int p = 0; p < 110; p++)                       // tone base 0, key map 0 (all zone 0)
        rom[static_cast<size_t>(0x2200 + 4 * p + 3)] = four_voices ? 0x10 : 0;
    for (int i = 0; i < 4; i++)
        put16(rom, TONES + 6 * i + 4, i % 2); // pm program 0, envelope 0, sample 0 or 1
    rom[ENV + 0] = 0x7F, rom[ENV + 1] = 1;    // attack at once to level 1
    rom[ENV + 2] = 0x80, rom[ENV + 3] = 1;    // falling at rate 0: hold
    rom[ENV + 32] = 0xFF, rom[ENV + 33] = 0;  // release at once to silence
    for (int s = 0; s < 2; s++) {
        int start = DATA_WORD + s * DATA_WORDS;
        put24(rom, SAMPLES + 10 * s + 1, start);
        put24(rom, SAMPLES + 10 * s + 4, start + DATA_WORDS - 1);
        put24(rom, SAMPLES + 10 * s + 7, start);
        for (int w = 0; w < DATA_WORDS; w++)
            put16(rom, 2 * (start + w), ((s == 0 ? left : right) + 2048) << 4);
    }
    return rom;
}

} // namespace SoundTestImage
