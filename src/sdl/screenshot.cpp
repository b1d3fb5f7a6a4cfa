/*
 * Saves a frame of 16-bit pixels as a PNG named after the cartridge. take_screenshot picks the
 * folder, next_screenshot_path picks the first unused numbered name, and write_png converts and
 * encodes the frame in memory before creating the file.
 */
#include "sdl/screenshot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "frontend/host_formats.h"
#include "frontend/png_image.h"
#include "frontend/report.h"
#include "machine/machine.h"

namespace FrameOutput {

bool write_png(const std::string& path, const uint16_t* frame, std::string& error) {
    const std::vector<uint8_t> rgb = HostFormats::to_rgb888({frame, Machine::FRAME_PIXELS});
    std::vector<uint8_t> png;
    if (std::optional<std::string> why = PngImage::encode_rgb(Machine::FRAME_WIDTH, Machine::FRAME_HEIGHT, rgb, png)) {
        error = *why;
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wbx"); // never over an existing file
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    // fflush is checked so that a write error shows before fclose. fclose's own error is kept only
    // when nothing failed earlier.
    bool ok = std::fwrite(png.data(), 1, png.size(), file) == png.size() && std::fflush(file) == 0;
    if (!ok)
        error = std::strerror(errno);
    if (std::fclose(file) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    // A failed fopen has already returned, so only a file made here is removed.
    if (!ok)
        std::remove(path.c_str());
    return ok;
}

std::string next_screenshot_path(const std::string& folder, const std::string& stem) {
    for (int n = 1;; n++) {
        std::string name = stem;
        name.append("-").append(std::to_string(n)).append(".png");
        std::filesystem::path p = std::filesystem::path(folder) / name;
        std::error_code ec;
        // A dangling link counts as taken. With stem game and game-1.png and game-2.png present,
        // this returns game-3.png.
        if (!std::filesystem::exists(std::filesystem::symlink_status(p, ec)))
            return p.string();
    }
}

std::string take_screenshot(const uint16_t* frame, const std::string& cartridge_path, const std::string& folder) {
    std::filesystem::path cart(cartridge_path);
    // A bare cartridge name such as game.bin has an empty parent, hence ".".
    std::filesystem::path dir = folder.empty() ? cart.parent_path() : std::filesystem::path(folder);
    if (dir.empty())
        dir = std::filesystem::path(".");
    std::error_code ec;
    // Errors are ignored here; a missing folder then fails at fopen and is reported there.
    std::filesystem::create_directories(dir, ec);
    std::string path = next_screenshot_path(dir.string(), cart.stem().string());
    std::string error;
    if (!write_png(path, frame, error)) {
        Frontend::report("Warning: could not write screenshot %s: %s\n", path.c_str(), error.c_str());
        return {};
    }
    Frontend::report("Screenshot written to %s\n", path.c_str());
    return path;
}

} // namespace FrameOutput
