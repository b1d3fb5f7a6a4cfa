#pragma once
// What a front end does with a finished frame besides showing it: the frame image file written
// after every frame and the video memory dump, both for outside tools.

#include <cstdint>
#include <string>
#include <vector>

namespace FrameOutput {

constexpr const char* FRAME_IMAGE_FILE = "output_display.bmp";
constexpr const char* DUMP_FILE = "emudump.bin";

// Writes `frame` (Machine::FRAME_PIXELS, the machine's 16-bit layout) as a 16-bit bottom-up Windows
// bitmap to `path`. A file that cannot be written is skipped quietly; the next frame tries again.
void write_bmp(const std::string& path, const uint16_t* frame);

// Writes the video memory dump's bytes to `path`; a file that cannot be written leaves the dump
// incomplete and reports nothing.
void write_dump(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace FrameOutput
