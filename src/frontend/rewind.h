#pragma once
// Rewind: the machine's recent past, to step back through a frame at a time.
//
// Recording a whole state every frame costs too much (a state is about 1 MiB), so only every
// KEYFRAME_INTERVAL-th frame is a keyframe whose state is kept; every other frame keeps just the
// pad bits it ran with. The newest keyframe is kept whole; each older one as its difference from
// the keyframe after it (runs of equal bytes skipped, differing bytes XORed), compressed with
// zstd when it is long. Stepping back to a frame between keyframes restores the keyframe before it and runs the
// frames in between again with their recorded pad bits (System::replay_frame: the same machine,
// nothing reaching the host). When the buffer passes its byte budget the oldest keyframes go,
// with the frames that follow them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace Rewind {

constexpr size_t DEFAULT_BUDGET = size_t{64} << 20; // 64 MiB
// Frames from one keyframe to the next. Recording costs a state capture and difference once per
// interval (about 150 us, over a frame's emulation when the demo waits for the vertical sync);
// stepping back re-runs at most KEYFRAME_INTERVAL - 1 frames, a few milliseconds.
constexpr int KEYFRAME_INTERVAL = 16;

struct Keyframe {
    int64_t frame = 0; // the machine's frame number in this state
    // The pad bits of frames frame + 1 ... frame + pad_count, recorded after it.
    std::array<uint16_t, KEYFRAME_INTERVAL - 1> pads{};
    uint32_t pad_count = 0;
    uint32_t size = 0; // length of this keyframe's state
    // The difference to the next keyframe (none for the newest): `packed_size` bytes at `offset`
    // in the ring, a zstd frame of it when `compressed`, else the difference itself of
    // `diff_size` bytes.
    size_t offset = 0;
    uint32_t packed_size = 0;
    uint32_t diff_size = 0;
    bool compressed = false;
};

struct Contexts; // the compressor's and decompressor's working memory, reused every keyframe

// The keyframes' differences, oldest first, in one block of memory of the budget's size, taken and
// touched when the buffer first starts and kept from then on: recording never waits for the system
// to hand out fresh memory.
struct Ring {
    std::shared_ptr<uint8_t> memory;
    size_t capacity = 0;
    size_t head = 0; // where the next difference goes
};

struct State {
    std::vector<uint8_t> newest; // the state of the newest keyframe; empty before the first
    std::deque<Keyframe> keys;   // oldest first; keys.back() is the newest keyframe
    Ring ring;
    size_t bytes = 0; // newest, every packed difference and the keyframes' records
    size_t budget = DEFAULT_BUDGET;
    // Working buffers, kept between keyframes so that recording allocates nothing.
    std::vector<uint8_t> current, scratch, packed;
    std::shared_ptr<Contexts> contexts;
};

extern State state;

// Empties the buffer (after a machine is built or a state file is loaded); the ring is kept when
// the budget stays the same.
void initialize(size_t budget = DEFAULT_BUDGET);
void shutdown();

// Records the machine as it is now, between frames: call once after each frame. A frame that
// does not follow the last one recorded (a state was loaded) starts a new keyframe, so what was
// recorded before it stays reachable.
void push();
// Puts the machine back one recorded frame, its picture included; false when nothing older is
// left. Only between frames.
bool step_back();

// Frames that step_back can still go back.
size_t frames();
// Bytes the buffer holds.
size_t bytes();

} // namespace Rewind
