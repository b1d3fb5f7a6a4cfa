#pragma once
// Writing the player's files so that none is ever half-written: a temporary file beside the
// target, written, flushed, synced and renamed over it. And reading a whole file.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Files {

// Writes `bytes` to `path` through "<path>.tmp", which takes the permissions of the file it
// replaces; the reason (strerror's text) when it could not, and then the old file is untouched and
// no temporary file is left.
std::optional<std::string> write_atomic(const std::string& path, std::span<const uint8_t> bytes);

// Reads a whole file; the reason when it cannot ("is a directory", strerror's text, "cannot be
// read", or "too large" past `max_size` bytes).
std::optional<std::string> read_whole(const std::string& path, std::vector<uint8_t>& out,
                                      size_t max_size = SIZE_MAX);

} // namespace Files

namespace SaveFile {

// Writes the save RAM to the save file the safe way. Returns false, after one line naming the
// file and the reason, when it could not: the old save is then intact, and the next try may work.
bool write(const std::string& path, std::span<const uint8_t> sram);

} // namespace SaveFile
