#pragma once
// The player's screenshots: the frame as a PNG at the console's resolution.

#include <cstdint>
#include <string>

namespace FrameOutput {

// Writes `frame` as an 8-bit RGB PNG at the console's resolution (each 5-bit channel widened
// to 8 bits). Returns false and sets `error` when the file could not be written; no partial
// file is left behind.
bool write_png(const std::string& path, const uint16_t* frame, std::string& error);

// "<folder>/<stem>-<n>.png" with the lowest n from 1 that names no file yet.
std::string next_screenshot_path(const std::string& folder, const std::string& stem);

// Takes a screenshot of `frame` for the cartridge at `cartridge_path` into `folder` (the
// cartridge's folder when empty, created when missing) and prints one line naming the file, or
// one warning line when it could not be written. Returns the file's path, empty on failure.
std::string take_screenshot(const uint16_t* frame, const std::string& cartridge_path, const std::string& folder);

} // namespace FrameOutput
