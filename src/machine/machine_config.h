#pragma once
// The loaded images a machine is built from, and the cartridge header's layout.

#include <cstdint>
#include <vector>

#include "machine/machine.h"

using MachineConfig = Machine::Images;

namespace Cartridge {

constexpr size_t HEADER_SIZE = 24;
constexpr size_t SRAM_START_OFFSET = 16;       // big-endian first save RAM address
constexpr size_t SRAM_END_OFFSET = 20;         // big-endian last save RAM address (inclusive)
constexpr uint64_t MAX_SRAM_SIZE = Machine::MAX_SRAM_SIZE;
constexpr uint64_t MAX_ROM_SIZE = Machine::MAX_ROM_SIZE;
constexpr size_t BIOS_SIZE = Machine::BIOS_SIZE;

// Save RAM size from the header words (end - start + 1, modulo 2^32).
uint32_t sram_size(const std::vector<uint8_t>& rom);

} // namespace Cartridge
