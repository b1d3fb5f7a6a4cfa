#include "sdl/screenshot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <png.h>

#include "frontend/host_formats.h"
#include "frontend/report.h"
#include "machine/machine.h"

namespace FrameOutput {

namespace {

constexpr int PNG_BYTES_PER_PIXEL = 3;

// 5 bits to 8 with the top bits repeated below, so 0 stays 0 and 31 becomes 255.

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    ~PngWriter() {
        png_destroy_write_struct(&png, &info);
        if (file)
            std::fclose(file);
    }
};

void png_error_to_exception(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

void png_warning_ignored(png_structp, png_const_charp) {}

// libpng reports failures by long-jumping; nothing with a destructor lives in this frame.
bool encode(PngWriter& w, const std::vector<png_bytep>& rows, std::string& error) {
    if (setjmp(png_jmpbuf(w.png)))
        return false;
    png_init_io(w.png, w.file);
    png_set_IHDR(w.png, w.info, Machine::FRAME_WIDTH, Machine::FRAME_HEIGHT, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    png_write_image(w.png, const_cast<png_bytepp>(rows.data()));
    png_write_end(w.png, nullptr);
    (void)error;
    return true;
}

} // namespace

bool write_png(const std::string& path, const uint16_t* frame, std::string& error) {
    std::vector<uint8_t> pixels(size_t{Machine::FRAME_PIXELS} * PNG_BYTES_PER_PIXEL);
    for (size_t i = 0; i < Machine::FRAME_PIXELS; i++) {
        uint32_t rgb = HostFormats::to_xrgb8888(frame[i]);
        pixels[3 * i] = static_cast<uint8_t>(rgb >> 16);
        pixels[3 * i + 1] = static_cast<uint8_t>(rgb >> 8);
        pixels[3 * i + 2] = static_cast<uint8_t>(rgb);
    }
    std::vector<png_bytep> rows(Machine::FRAME_HEIGHT);
    for (int y = 0; y < Machine::FRAME_HEIGHT; y++)
        rows[y] = &pixels[size_t(y) * Machine::FRAME_WIDTH * PNG_BYTES_PER_PIXEL];

    bool ok = false;
    {
        PngWriter w;
        w.file = std::fopen(path.c_str(), "wbx"); // never over an existing file
        if (!w.file) {
            error = std::strerror(errno);
            return false;
        }
        w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, png_error_to_exception, png_warning_ignored);
        w.info = w.png ? png_create_info_struct(w.png) : nullptr;
        if (!w.info)
            error = "out of memory";
        else
            ok = encode(w, rows, error);
        if (ok && (std::fflush(w.file) != 0 || std::ferror(w.file))) {
            error = std::strerror(errno);
            ok = false;
        }
        if (std::fclose(w.file) != 0 && ok) {
            error = std::strerror(errno);
            ok = false;
        }
        w.file = nullptr;
    }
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
        if (!std::filesystem::exists(std::filesystem::symlink_status(p, ec)))
            return p.string();
    }
}

std::string take_screenshot(const uint16_t* frame, const std::string& cartridge_path, const std::string& folder) {
    std::filesystem::path cart(cartridge_path);
    std::filesystem::path dir = folder.empty() ? cart.parent_path() : std::filesystem::path(folder);
    if (dir.empty())
        dir = std::filesystem::path(".");
    std::error_code ec;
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
