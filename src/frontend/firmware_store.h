#pragma once
// The firmware the player chose once in the window, kept in Tavo's data folder so that every
// cartridge opened later starts with it: the checks a candidate must pass, and where it is kept.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace FirmwareStore {

enum class Kind : uint8_t { Processor, Sound };

// "processor firmware", "sound firmware"
const char* name(Kind kind);

// Why `bytes` cannot be this kind of firmware, as a phrase that follows the file's name ("is
// empty", "is 6060 bytes; the processor firmware is 32768", "is a cartridge, not firmware"), or
// nothing when it can. The processor firmware must fill its 32 KiB: the command line runs a short
// one with the rest read as zero, but the copy kept for every game is the real thing.
std::optional<std::string> check(Kind kind, std::span<const uint8_t> bytes);

// The copy's path in the data folder: <data>/firmware/bios.bin or <data>/firmware/sound.bin.
std::string stored_path(const std::string& data_folder, Kind kind);

// Reads `source`, checks it and copies it into the data folder the safe way. The line for the
// player when it is refused or cannot be written ("<source> is empty"), or nothing.
std::optional<std::string> install(const std::string& data_folder, Kind kind, const std::string& source);

// The stored copy's path when there is one, else "".
std::string find(const std::string& data_folder, Kind kind);

} // namespace FirmwareStore
