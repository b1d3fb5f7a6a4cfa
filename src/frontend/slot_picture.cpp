#include "frontend/slot_picture.h"

#include <charconv>
#include <chrono>
#include <filesystem>

#include "frontend/files.h"
#include "frontend/host_formats.h"
#include "frontend/png_image.h"
#include "frontend/slots.h"
#include "machine/machine.h"

namespace SlotPicture {

namespace {

// The time goes in the picture itself rather than in the file's time, which copies and backups
// reset; the state file's time stands in when the picture is missing or damaged.
constexpr const char* SAVED_AT_KEY = "Saved at";
// A picture is one frame; anything larger is not ours. A frame's PNG is well under this.
constexpr size_t MAX_PICTURE_BYTES = 1 << 20;

std::optional<int64_t> parse_seconds(const std::string& text) {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v <= 0)
        return std::nullopt;
    return v;
}

int64_t file_time(const std::string& path) {
    std::error_code ec;
    std::filesystem::file_time_type t = std::filesystem::last_write_time(path, ec);
    if (ec)
        return 0;
    auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

} // namespace

std::string path(const std::string& cartridge_path, int slot) { return Slots::path(cartridge_path, slot) + ".png"; }

std::optional<std::string> write(const std::string& cartridge_path, int slot, const uint16_t* frame, int64_t saved_at) {
    const std::vector<uint8_t> rgb = HostFormats::to_rgb888({frame, Machine::FRAME_PIXELS});
    std::vector<uint8_t> png;
    if (std::optional<std::string> error = PngImage::encode_rgb(Machine::FRAME_WIDTH, Machine::FRAME_HEIGHT, rgb, png,
                                                                {{SAVED_AT_KEY, std::to_string(saved_at)}}))
        return error;
    return Files::write_atomic(path(cartridge_path, slot), png);
}

Info read(const std::string& cartridge_path, int slot) {
    Info info;
    std::string state = Slots::path(cartridge_path, slot);
    std::error_code ec;
    info.exists = std::filesystem::is_regular_file(state, ec);
    if (!info.exists)
        return info; // a picture without its state shows nothing
    std::vector<uint8_t> bytes;
    std::optional<PngImage::Image> image;
    if (!Files::read_whole(path(cartridge_path, slot), bytes, MAX_PICTURE_BYTES))
        image = PngImage::decode(bytes, Machine::FRAME_WIDTH, Machine::FRAME_HEIGHT);
    if (image) {
        info.width = image->width;
        info.height = image->height;
        info.pixels = std::move(image->pixels);
        for (const auto& [key, text] : image->text)
            if (key == SAVED_AT_KEY)
                info.saved_at = parse_seconds(text).value_or(0);
    }
    if (info.saved_at == 0)
        info.saved_at = file_time(state);
    return info;
}

} // namespace SlotPicture
