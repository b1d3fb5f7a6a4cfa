#pragma once
// Recording of the audio output: a 16-bit stereo PCM WAV file writer, and the lock-free ring
// through which the audio thread hands its output frames to the main thread, which alone
// touches the file.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace Sound {

class WavWriter {
public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter() { close(); }

    // Creates the file with a valid header for zero frames; false (after a log line) if it cannot.
    bool open(const std::string& path, int rate);
    // Appends interleaved left/right frames, each side clamped to -1..1 and scaled to 16 bits.
    void write(const float* frames, size_t count);
    // Writes the final sizes into the header and closes the file.
    void close();
    bool is_open() const { return file != nullptr; }

    uint64_t frames_written = 0;

private:
    void write_header();

    std::FILE* file = nullptr;
    std::string path;
    int rate = 0;
    uint64_t frames_since_header = 0;
};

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
