#pragma once
// What a file holds, told from its first bytes and its size: what a file dropped on the window is
// opened as, and what the firmware checks refuse.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace FileKinds {

// The bytes looked at: the magic words and the cartridge header.
constexpr size_t HEAD_SIZE = 32;

enum class Kind : uint8_t {
    Empty,
    State,             // a state file (its magic word)
    Movie,             // an input movie (its magic word)
    Save,              // a save file: named *.sav (save RAM has no header to tell it by)
    Cartridge,         // the header's save RAM range lies in the save RAM window
    ProcessorFirmware, // exactly the firmware's 32 KiB and no cartridge header
    Unsure,            // none of these for certain: the player is asked
};

// `head` is the file's first bytes (up to HEAD_SIZE), `size` its whole length.
Kind classify(const std::string& path, std::span<const uint8_t> head, uint64_t size);

// Whether the bytes start with a cartridge header: the save RAM's first and last addresses (the
// big-endian words at 16 and 20) inside the save RAM window, in order.
bool has_cartridge_header(std::span<const uint8_t> head);

// Reads the first HEAD_SIZE bytes and the size of a file; false when it cannot be read.
bool read_head(const std::string& path, std::vector<uint8_t>& head, uint64_t& size);

} // namespace FileKinds
