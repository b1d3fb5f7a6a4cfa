#pragma once
// The loaded images a machine is built from, and how they are read from disk.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct MachineConfig {
    std::vector<uint8_t> rom;        // the cartridge image, the whole file
    std::vector<uint8_t> sram;       // save RAM contents, exactly the size the cartridge header gives
    std::string sram_path;           // the save file it was loaded from and is written back to
    std::vector<uint8_t> bios;       // the processor firmware image, the whole file
    std::vector<uint8_t> sound_bios; // the sound firmware image; empty when none was given
};

namespace Cartridge {

constexpr size_t HEADER_SIZE = 24;
constexpr size_t SRAM_START_OFFSET = 16;       // big-endian first save RAM address
constexpr size_t SRAM_END_OFFSET = 20;         // big-endian last save RAM address (inclusive)
constexpr uint64_t MAX_SRAM_SIZE = 0x01000000; // the save RAM window, 0x02000000-0x02FFFFFF
constexpr uint64_t MAX_ROM_SIZE = 0x02000000;  // the cartridge window, 0x06000000-0x07FFFFFF
constexpr size_t BIOS_SIZE = 0x8000;

// The save file's path: the cartridge path with the extension of its file name replaced by
// ".sav" (only a '.' in the last path component counts); a name without one gets ".sav" appended.
std::string derive_sram_path(const std::string& rom_path);

// Reads a whole file as raw bytes; false if it cannot be opened or read.
bool read_file(const std::string& path, std::vector<uint8_t>& out);

// Save RAM size from the header words (end - start + 1, modulo 2^32).
uint32_t sram_size(const std::vector<uint8_t>& rom);

// Loads the images and the save file in start-up order, printing the start-up messages.
// Returns the exit status to use on failure (1), or nothing on success.
std::optional<int> load(const std::string& rom_path, const std::string& bios_path, const std::string* sound_bios_path,
                        MachineConfig& config);

} // namespace Cartridge
