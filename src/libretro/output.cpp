#include "libretro/output.h"

#include <algorithm>
#include <cmath>

namespace CoreOutput {

namespace {

constexpr float PCM16_MAX = 32767.0f; // symmetric: -32768 is never produced

} // namespace

void convert_frame(const uint16_t* frame, size_t count, uint32_t* out) {
    for (size_t i = 0; i < count; i++)
        out[i] = to_xrgb8888(frame[i]);
}

int16_t to_pcm16(float x) {
    if (std::isnan(x))
        return 0;
    x = std::clamp(x, -1.0f, 1.0f);
    return static_cast<int16_t>(std::lrint(x * PCM16_MAX));
}

void convert_samples(std::span<const float> in, int16_t* out) {
    for (size_t i = 0; i < in.size(); i++)
        out[i] = to_pcm16(in[i]);
}

size_t silent_frames(int64_t frame, int rate, int64_t clock_hz, int frame_cycles) {
    // Output frames up to the end of frame n: floor((n + 1) * rate * frame_cycles / clock_hz).
    auto until = [&](int64_t n) { return n * rate * frame_cycles / clock_hz; };
    return static_cast<size_t>(until(frame + 1) - until(frame));
}

} // namespace CoreOutput
