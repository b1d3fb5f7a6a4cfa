#pragma once
// Rewind: the machine's recent past, one state per frame, to step back through a frame at a time.
//
// The newest state is kept whole; each older one is kept as its difference from the state after
// it (runs of equal bytes skipped, differing bytes XORed) compressed with zstd, so consecutive
// frames, which differ in a few kilobytes, cost little. Going back undoes one difference at a time. When the buffer
// passes its byte budget the oldest frames are dropped.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace Rewind {

constexpr size_t DEFAULT_BUDGET = size_t{64} << 20; // 64 MiB

struct Delta {
    std::vector<uint8_t> packed; // zstd frame of the difference (both states zero-padded to the longer)
    uint32_t older_size = 0;     // length of the older state
    uint32_t newer_size = 0;     // length of the state after it
    uint32_t diff_size = 0;      // length of the difference before compression
};

struct Contexts; // the compressor's and decompressor's working memory, reused every frame

struct State {
    std::vector<uint8_t> newest; // the state of the latest frame pushed; empty before the first
    std::deque<Delta> deltas;    // deltas.back() turns `newest` into the frame before it
    size_t bytes = 0;            // newest + every packed delta
    size_t budget = DEFAULT_BUDGET;
    // Working buffers, kept between frames so that recording allocates only the packed delta.
    std::vector<uint8_t> current, scratch, packed;
    std::shared_ptr<Contexts> contexts;
};

extern State state;

// Empties the buffer (after a machine is built or a state file is loaded).
void initialize(size_t budget = DEFAULT_BUDGET);
void shutdown();

// Records the machine as it is now, between frames: call once after each frame.
void push();
// Puts the machine back one recorded frame; false when nothing older is left.
bool step_back();

// Frames that step_back can still go back.
size_t frames();
// Bytes the buffer holds.
size_t bytes();

} // namespace Rewind
