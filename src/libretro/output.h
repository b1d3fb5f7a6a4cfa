#pragma once
// The machine's picture and sound in the forms a libretro front end takes.

#include <cstddef>
#include <cstdint>
#include <span>

namespace CoreOutput {

// 5 bits to 8 with the top bits repeated below, as the desktop player's screenshots widen them:
// 0 stays 0 and 31 becomes 255, so a front end's screenshot equals the desktop's.
constexpr uint32_t widen5(uint32_t v) { return (v << 3) | (v >> 2); }

// One pixel of the machine's frame (bits 14-10 red, 9-5 green, 4-0 blue) as XRGB8888.
constexpr uint32_t to_xrgb8888(uint16_t p) {
    return widen5((p >> 10) & 0x1F) << 16 | widen5((p >> 5) & 0x1F) << 8 | widen5(p & 0x1F);
}

// The whole frame, `count` pixels.
void convert_frame(const uint16_t* frame, size_t count, uint32_t* out);

// Float samples to 16-bit ones, as the desktop player's WAV recording rounds them.
int16_t to_pcm16(float x);
void convert_samples(std::span<const float> in, int16_t* out);

// How many stereo frames of silence stand for frame `frame` (counted from 0) when the machine
// renders no sound: the frame's share of the output rate, so that over any run the count adds up
// to the rate exactly and a front end that paces itself by the sound keeps the console's speed.
// It depends on the frame number only, so a restored state goes on with the same counts.
size_t silent_frames(int64_t frame, int rate, int64_t clock_hz, int frame_cycles);

} // namespace CoreOutput
