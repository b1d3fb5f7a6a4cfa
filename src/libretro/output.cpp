#include "libretro/output.h"

#include "frontend/host_formats.h"

namespace CoreOutput {

void convert_frame(const uint16_t* frame, size_t count, uint32_t* out) {
    for (size_t i = 0; i < count; i++)
        out[i] = HostFormats::to_xrgb8888(frame[i]);
}

void convert_samples(std::span<const float> in, int16_t* out) {
    for (size_t i = 0; i < in.size(); i++)
        out[i] = HostFormats::to_pcm16(in[i]);
}

size_t silent_frames(int64_t frame, int rate, int64_t clock_hz, int frame_cycles) {
    // Output frames up to the end of frame n: floor((n + 1) * rate * frame_cycles / clock_hz).
    auto until = [&](int64_t n) { return n * rate * frame_cycles / clock_hz; };
    return static_cast<size_t>(until(frame + 1) - until(frame));
}

} // namespace CoreOutput
