#pragma once
// Reading a cartridge, its firmware and its save file from disk, with the start-up messages.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace Cartridge {

// The save file's path: the cartridge path with the extension of its file name replaced by
// ".sav" (only a '.' in the last path component counts); a name without one gets ".sav" appended.
std::string derive_sram_path(const std::string& rom_path);

// Reads a whole file as raw bytes; false if it cannot be opened or read.
bool read_file(const std::string& path, std::vector<uint8_t>& out);

// Loads the images and the save file in start-up order, printing the start-up messages.
// Returns the exit status to use on failure (1), or nothing on success. Without `read_save` (a
// replay, which brings its own) the save file is not looked for and the save RAM is all 0xFF.
// The save file is `save_path`, or without it the one derived from the cartridge path.
std::optional<int> load(const std::string& rom_path, const std::string& bios_path, const std::string* sound_bios_path,
                        Machine::Images& images, bool read_save = true, const std::string* save_path = nullptr);

} // namespace Cartridge
