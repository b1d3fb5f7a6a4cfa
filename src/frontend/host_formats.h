#pragma once
// The machine's pixels and samples in the forms hosts take, in one place so that every front end
// (the desktop's screenshots and recordings, the libretro core, the browser, the debugger views)
// shows and records exactly the same values, and the little-endian fields of the files it writes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace HostFormats {

// 5 bits to 8 with the top bits repeated below: 0 stays 0 and 31 becomes 255.
constexpr uint32_t widen5(uint32_t v) { return (v << 3) | (v >> 2); }

// A pixel of the machine's frame (bits 14-10 red, 9-5 green, 4-0 blue) as 0x00RRGGBB.
constexpr uint32_t to_xrgb8888(uint16_t p) {
    return widen5((p >> 10) & 0x1F) << 16 | widen5((p >> 5) & 0x1F) << 8 | widen5(p & 0x1F);
}

// Pixels of the machine's frame as 8-bit R, G, B bytes, the rows of a picture file.
inline std::vector<uint8_t> to_rgb888(std::span<const uint16_t> pixels) {
    std::vector<uint8_t> rgb(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); i++) {
        uint32_t p = to_xrgb8888(pixels[i]);
        rgb[3 * i] = static_cast<uint8_t>(p >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(p >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(p);
    }
    return rgb;
}

// A sample in -1..1 as 16 bits, symmetric (-32768 is never produced); a NaN is silence.
inline int16_t to_pcm16(float x) {
    if (std::isnan(x))
        return 0;
    return static_cast<int16_t>(std::lrint(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
}

inline void put_le16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void put_le32(uint8_t* p, uint32_t v) {
    put_le16(p, static_cast<uint16_t>(v));
    put_le16(p + 2, static_cast<uint16_t>(v >> 16));
}

} // namespace HostFormats
