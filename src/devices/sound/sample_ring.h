#pragma once
// The lock-free ring through which the audio thread hands its output frames to the emulation
// thread, which passes them on to a recording.

#include <atomic>
#include <cstdint>
#include <memory>

namespace Sound {

// Single producer (the audio thread), single consumer (the main thread) ring of stereo frames.
class SampleRing {
public:
    explicit SampleRing(uint32_t capacity_frames); // rounded up to a power of two

    // Producer. Queues up to `count` frames and returns how many fit; the rest are counted as dropped.
    uint32_t push(const float* frames, uint32_t count);
    // Consumer. Takes up to `max` frames into `out` and returns how many.
    uint32_t pop(float* out, uint32_t max);

    uint64_t dropped() const { return dropped_frames.load(std::memory_order_relaxed); }

private:
    uint32_t mask;
    std::unique_ptr<float[]> data; // 2 floats per frame
    // Frames ever pushed: written by the producer (release), read by the consumer (acquire).
    std::atomic<uint32_t> head{0};
    // Frames ever popped: written by the consumer (release), read by the producer (acquire).
    std::atomic<uint32_t> tail{0};
    // Written by the producer; read by the consumer only as a statistic (relaxed).
    std::atomic<uint64_t> dropped_frames{0};
};

} // namespace Sound
