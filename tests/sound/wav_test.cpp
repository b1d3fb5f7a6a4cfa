#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "devices/sound/sample_ring.h"
#include "frontend/wav.h"

namespace {

std::vector<uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
int16_t le16s(const std::vector<uint8_t>& b, size_t at) { return static_cast<int16_t>(b[at] | (b[at + 1] << 8)); }

struct WavWriterTest : testing::Test {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tavo_wav_test_" + std::to_string(::getpid()) + ".wav");
    void TearDown() override { std::filesystem::remove(path); }
};

TEST_F(WavWriterTest, WritesAStereoPcmFileWithItsSizesAndClampedSamples) {
    {
        Sound::WavWriter w;
        ASSERT_TRUE(w.open(path.string(), 48000));
        // Two frames: scaling and rounding, clamping of values beyond full scale.
        const float frames[] = {0.5f, -0.25f, 2.0f, -3.0f};
        w.write(frames, 2);
        // More than one conversion chunk, so the buffered path is crossed.
        std::vector<float> more(2 * 3000, 1.0f / 32767.0f);
        w.write(more.data(), 3000);
        EXPECT_EQ(w.frames_written, 3002u);
    } // the destructor closes the file and writes the sizes

    std::vector<uint8_t> b = read_file(path);
    ASSERT_EQ(b.size(), 44u + 3002u * 4u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);              // fmt chunk size
    EXPECT_EQ(le32(b, 20), 1u | (2u << 16));  // PCM, 2 channels
    EXPECT_EQ(le32(b, 24), 48000u);           // frame rate
    EXPECT_EQ(le32(b, 28), 48000u * 4);       // byte rate
    EXPECT_EQ(le32(b, 32), 4u | (16u << 16)); // block align, bits per sample
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), 3002u * 4);
    EXPECT_EQ(le16s(b, 44), 16384);  // 0.5 x 32767 rounded
    EXPECT_EQ(le16s(b, 46), -8192);  // -0.25 x 32767 rounded
    EXPECT_EQ(le16s(b, 48), 32767);  // clamped
    EXPECT_EQ(le16s(b, 50), -32767); // clamped, symmetric
    EXPECT_EQ(le16s(b, 52), 1);
}

TEST_F(WavWriterTest, FileIsCompleteWhileStillRecording) {
    Sound::WavWriter w;
    ASSERT_TRUE(w.open(path.string(), 8000));
    std::vector<float> second(2 * 8000, 0.0f);
    w.write(second.data(), 8000); // one second of output: the header is brought up to date
    std::vector<uint8_t> b = read_file(path);
    ASSERT_EQ(b.size(), 44u + 8000u * 4u);
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    EXPECT_EQ(le32(b, 40), 8000u * 4u);
}

TEST_F(WavWriterTest, UnwritablePathIsReportedAndRecordsNothing) {
    Sound::WavWriter w;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(w.open("/nonexistent-dir/x.wav", 48000));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Sound] Cannot create WAV file /nonexistent-dir/x.wav\n");
    const float f[2] = {0, 0};
    w.write(f, 1);
    EXPECT_FALSE(w.is_open());
}

TEST(SampleRingTest, PassesFramesInOrderAndCountsWhatDoesNotFit) {
    Sound::SampleRing ring(1000); // rounded up to 1024 frames
    std::vector<float> in(2 * 1524), out(2 * 1524);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = static_cast<float>(i);
    EXPECT_EQ(ring.push(in.data(), 700), 700u);
    EXPECT_EQ(ring.pop(out.data(), 500), 500u);
    EXPECT_EQ(ring.push(in.data() + 2 * 700, 900), 824u); // wraps, fills the ring
    EXPECT_EQ(ring.push(in.data(), 3), 0u);
    EXPECT_EQ(ring.dropped(), 76u + 3u);
    EXPECT_EQ(ring.pop(out.data() + 2 * 500, 5000), 1024u);
    EXPECT_EQ(ring.pop(out.data(), 5000), 0u);
    EXPECT_EQ(out, in);
}

} // namespace
