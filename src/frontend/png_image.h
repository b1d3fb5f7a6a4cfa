#pragma once
// PNG files in memory: the screenshots' and the state slots' pictures are encoded here, and a
// slot's picture decoded back. Decoding takes any bytes: a damaged or hostile file is refused,
// never a crash, and never an image larger than the caller allows.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace PngImage {

using TextChunks = std::vector<std::pair<std::string, std::string>>; // keyword, Latin-1 text

// 8-bit RGB rows, `width` x `height`, to a PNG file's bytes, with `text` as tEXt chunks ahead of
// the pixels. The reason when libpng refused.
std::optional<std::string> encode_rgb(int width, int height, std::span<const uint8_t> rgb, std::vector<uint8_t>& out,
                                      const TextChunks& text = {});

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0xAARRGGBB, row-major
    TextChunks text;              // the tEXt chunks ahead of the pixels
};

// Any PNG (any bit depth, palette, grey or alpha, interlaced or not) to 0xAARRGGBB pixels.
// Nothing for bytes that are not a whole, valid PNG or that pass `max_width` x `max_height`.
std::optional<Image> decode(std::span<const uint8_t> bytes, int max_width, int max_height);

} // namespace PngImage
