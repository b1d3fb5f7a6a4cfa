#include "frontend/wav.h"

#include <algorithm>
#include <cmath>

#include "frontend/host_formats.h"
#include "frontend/report.h"

namespace Sound {

namespace {


constexpr int CHANNELS = 2;
constexpr int BYTES_PER_SAMPLE = 2;                              // 16-bit PCM
constexpr int BLOCK_ALIGN = CHANNELS * BYTES_PER_SAMPLE;         // one stereo frame
constexpr uint32_t HEADER_SIZE = 44;                             // RIFF, fmt and data chunk headers
constexpr uint64_t MAX_DATA_BYTES = 0xFFFFFFFFull - HEADER_SIZE; // the RIFF size is 32 bits
constexpr size_t CHUNK_FRAMES = 1024;                            // frames converted per fwrite

using HostFormats::put_le16;
using HostFormats::put_le32;
using HostFormats::to_pcm16;

} // namespace

bool WavWriter::open(const std::string& path_, int rate_) {
    close();
    path = path_;
    rate = rate_;
    frames_written = 0;
    limit_reported = false;
    frames_since_header = 0;
    file = std::fopen(path.c_str(), "wb");
    if (!file) {
        Frontend::report("[Sound] Cannot create WAV file %s\n", path.c_str());
        return false;
    }
    write_header();
    return true;
}

// Rewrites the header for the frames written so far and puts the file position back at the end,
// so that the file is complete at every header update, not only after close.
void WavWriter::write_header() {
    uint32_t data_bytes = static_cast<uint32_t>(frames_written * BLOCK_ALIGN);
    uint8_t h[HEADER_SIZE];
    std::copy_n("RIFF", 4, h);
    put_le32(h + 4, HEADER_SIZE - 8 + data_bytes);
    std::copy_n("WAVEfmt ", 8, h + 8);
    put_le32(h + 16, 16); // fmt chunk size
    put_le16(h + 20, 1);  // PCM
    put_le16(h + 22, CHANNELS);
    put_le32(h + 24, static_cast<uint32_t>(rate));
    put_le32(h + 28, static_cast<uint32_t>(rate * BLOCK_ALIGN));
    put_le16(h + 32, BLOCK_ALIGN);
    put_le16(h + 34, BYTES_PER_SAMPLE * 8);
    std::copy_n("data", 4, h + 36);
    put_le32(h + 40, data_bytes);
    std::fseek(file, 0, SEEK_SET);
    bool ok = std::fwrite(h, 1, HEADER_SIZE, file) == HEADER_SIZE;
    std::fseek(file, 0, SEEK_END);
    ok = std::fflush(file) == 0 && ok;
    if (!ok)
        Frontend::report("[Sound] Cannot write WAV file %s\n", path.c_str());
    frames_since_header = 0;
}

void WavWriter::write(const float* frames, size_t count) {
    if (!file)
        return;
    uint64_t room = MAX_DATA_BYTES / BLOCK_ALIGN - frames_written;
    if (count > room) {
        if (!limit_reported)
            Frontend::report("[Sound] WAV file %s reached the format's 4 GiB limit; recording stops\n", path.c_str());
        limit_reported = true;
        count = static_cast<size_t>(room);
    }
    int16_t buf[CHUNK_FRAMES * CHANNELS];
    for (size_t done = 0; done < count;) {
        size_t n = std::min(CHUNK_FRAMES, count - done);
        for (size_t i = 0; i < n * CHANNELS; i++) {
            uint16_t v = static_cast<uint16_t>(to_pcm16(frames[done * CHANNELS + i]));
            put_le16(reinterpret_cast<uint8_t*>(&buf[i]), v);
        }
        if (std::fwrite(buf, BLOCK_ALIGN, n, file) != n) {
            Frontend::report("[Sound] Cannot write WAV file %s\n", path.c_str());
            close();
            return;
        }
        done += n;
        frames_written += n;
        frames_since_header += n;
    }
    if (frames_since_header >= static_cast<uint64_t>(rate)) // about once per second of audio
        write_header();
}

void WavWriter::close() {
    if (!file)
        return;
    write_header();
    if (std::fclose(file) != 0)
        Frontend::report("[Sound] Cannot write WAV file %s\n", path.c_str());
    file = nullptr;
}

} // namespace Sound
