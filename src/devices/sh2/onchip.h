#pragma once
// The processor's 1 KiB on-chip RAM and the on-chip peripheral register block. The bus hands
// 0x0F000000-0x0F0003FF to OnChipRAM and 0x05000000-0x05FFFFFF to OCPM, which picks the
// peripheral by register offset (0xE00-0xFFF) and access width.

#include <cstdint>

namespace OnChipRAM {

constexpr uint32_t ADDR = 0x0F000000;
constexpr uint32_t SIZE = 0x400; // the memory module holds the bytes (Memory::State::onchip_ram)

uint8_t read8(uint32_t addr);
uint16_t read16(uint32_t addr);
uint32_t read32(uint32_t addr);
void write8(uint32_t addr, uint8_t value);
void write16(uint32_t addr, uint16_t value);
void write32(uint32_t addr, uint32_t value);

} // namespace OnChipRAM

namespace OCPM {

// The 16 MiB window repeats one 512-byte block: offset = (address AND 0x1FF) + 0xE00.
constexpr uint32_t ADDR = 0x05000000;
constexpr uint32_t WINDOW_SIZE = 0x01000000;
constexpr uint32_t offset_of(uint32_t addr) { return (addr & 0x1FF) + 0xE00; }

uint8_t read8(uint32_t addr);
uint16_t read16(uint32_t addr);
uint32_t read32(uint32_t addr);
void write8(uint32_t addr, uint8_t value);
void write16(uint32_t addr, uint16_t value);
void write32(uint32_t addr, uint32_t value);

} // namespace OCPM
