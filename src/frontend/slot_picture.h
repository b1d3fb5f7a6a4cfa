#pragma once
// A state slot's picture and time: the frame at the moment of saving, kept as a PNG file beside
// the slot's state file ("<stem>.ss<n>.png"), so the state file holds exactly what it always did.
// A missing or damaged picture is a slot without one.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace SlotPicture {

struct Info {
    bool exists = false;          // the slot's state file is there
    int64_t saved_at = 0;         // seconds since 1970 (UTC) when it was saved; 0: unknown
    int width = 0, height = 0;    // the picture; 0 x 0: none (missing or damaged)
    std::vector<uint32_t> pixels; // 0xAARRGGBB, row-major, width x height
};

std::string path(const std::string& cartridge_path, int slot); // the picture's file beside the slot
Info read(const std::string& cartridge_path, int slot);

// Writes the machine's frame (FRAME_PIXELS pixels as Machine::frame gives them) as the slot's
// picture, the safe way, with `saved_at` in the file. Returns the reason when it could not.
std::optional<std::string> write(const std::string& cartridge_path, int slot, const uint16_t* frame, int64_t saved_at);

} // namespace SlotPicture
