#pragma once
// The machine's picture and sound in the forms a libretro front end takes.

#include <cstddef>
#include <cstdint>
#include <span>

namespace CoreOutput {

// The whole frame, `count` pixels, as XRGB8888 with the desktop's colours (a front end's
// screenshot equals the desktop's).
void convert_frame(const uint16_t* frame, size_t count, uint32_t* out);

// Float samples to 16-bit ones, as the desktop player's WAV recording rounds them.
void convert_samples(std::span<const float> in, int16_t* out);

// How many stereo frames of silence stand for frame `frame` (counted from 0) when the machine
// renders no sound: the frame's share of the output rate, so that over any run the count adds up
// to the rate exactly and a front end that paces itself by the sound keeps the console's speed.
// It depends on the frame number only, so a restored state goes on with the same counts.
size_t silent_frames(int64_t frame, int rate, int64_t clock_hz, int frame_cycles);

} // namespace CoreOutput
