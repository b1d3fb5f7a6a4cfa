#pragma once
// Recording of the audio output: a 16-bit stereo PCM WAV file writer.

#include <cstdint>
#include <cstdio>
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
    bool limit_reported = false; // the 4 GiB limit was reported (once a file)
};

} // namespace Sound
