/*
 * Implements the stereo frame ring, whose positions wrap by mask because the capacity is a power
 * of two; head and tail count frames ever moved and may wrap past 2^32.
 */
#include "devices/sound/sample_ring.h"

#include <algorithm>

namespace Sound {

SampleRing::SampleRing(uint32_t capacity_frames) {
    uint32_t size = 1;
    // For example, 3000 frames become 4096 with mask 4095; 0 becomes 1.
    while (size < capacity_frames)
        size <<= 1;
    mask = size - 1;
    data = std::make_unique<float[]>(size_t{size} * 2);
}

uint32_t SampleRing::push(const float* frames, uint32_t count) {
    uint32_t h = head.load(std::memory_order_relaxed);
    // Unsigned subtraction survives wraparound: head 5 and tail 4294967295 give 6 frames in use.
    uint32_t free_frames = mask + 1 - (h - tail.load(std::memory_order_acquire));
    uint32_t n = std::min(count, free_frames);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t slot = (h + i) & mask;
        data[slot * 2] = frames[i * 2];
        data[slot * 2 + 1] = frames[i * 2 + 1];
    }
    head.store(h + n, std::memory_order_release);
    // Load then store is enough because only the producer writes this counter.
    if (n < count)
        dropped_frames.store(dropped_frames.load(std::memory_order_relaxed) + (count - n), std::memory_order_relaxed);
    return n;
}

uint32_t SampleRing::pop(float* out, uint32_t max) {
    uint32_t t = tail.load(std::memory_order_relaxed);
    uint32_t n = std::min(max, head.load(std::memory_order_acquire) - t);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t slot = (t + i) & mask;
        out[i * 2] = data[slot * 2];
        out[i * 2 + 1] = data[slot * 2 + 1];
    }
    tail.store(t + n, std::memory_order_release);
    return n;
}

} // namespace Sound
