#pragma once
// What the front end does with a finished frame besides showing it: the frame image file
// written after every frame and the video memory dump, both for outside tools, and the player's
// screenshots.

#include <cstdint>
#include <string>
#include <vector>

namespace FrameOutput {

constexpr const char* FRAME_IMAGE_FILE = "output_display.bmp";
constexpr const char* DUMP_FILE = "emudump.bin";

// Writes `frame` (Video::FRAME_PIXELS, the core's 16-bit layout) as a 16-bit bottom-up Windows
// bitmap to `path`. A file that cannot be written is skipped quietly; the next frame tries again.
void write_bmp(const std::string& path, const uint16_t* frame);

// Writes the video memory dump's bytes to `path`; a file that cannot be written leaves the dump
// incomplete and reports nothing.
void write_dump(const std::string& path, const std::vector<uint8_t>& bytes);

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
