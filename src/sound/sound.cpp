// Placeholder for the sound path: silent, and its window ignores everything.
#include "sound/sound.h"

#include <cstdio>

namespace Sound {

void initialize(const std::vector<uint8_t>&) {}
void shutdown() {}
void set_mute(bool muted) { std::printf("[Sound] %s output\n", muted ? "Muted" : "Unmuted"); }
void midi_in(uint8_t) {}

uint8_t read8(uint32_t) { return 0; }
uint16_t read16(uint32_t) { return 0; }
uint32_t read32(uint32_t) { return 0; }
void write8(uint32_t, uint8_t) {}
void write16(uint32_t, uint16_t) {}
void write32(uint32_t, uint32_t) {}

} // namespace Sound
