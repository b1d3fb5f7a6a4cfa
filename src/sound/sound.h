#pragma once
// The sound path. (Placeholder until it is modelled: the entry points the rest of the machine uses.)

#include <cstdint>
#include <vector>

namespace Sound {

void initialize(const std::vector<uint8_t>& sound_bios);
void shutdown();
void set_mute(bool muted);

// Serial port 1's transmit callback: one MIDI byte.
void midi_in(uint8_t byte);

// The sound chip's window, 0x04080000-0x0409FFFF.
uint8_t read8(uint32_t addr);
uint16_t read16(uint32_t addr);
uint32_t read32(uint32_t addr);
void write8(uint32_t addr, uint8_t value);
void write16(uint32_t addr, uint16_t value);
void write32(uint32_t addr, uint32_t value);

} // namespace Sound
