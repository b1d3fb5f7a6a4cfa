// The machine as a front end sees it, through its one header and nothing else: the demo runs with
// its audio taken a frame's block at a time, as the libretro core and the browser take it, and
// gives the picture and the sound of the desktop player's golden run (tests/demo).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace {

constexpr int FRAMES = 240; // the golden run's length
constexpr size_t BMP_PIXELS = 54;

std::vector<uint8_t> read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The WAV file's 16-bit little-endian samples, as the desktop player writes them.
void append_pcm16(std::vector<uint8_t>& out, std::span<const float> samples) {
    for (float x : samples) {
        int16_t v = std::isnan(x) ? 0 : static_cast<int16_t>(std::lrint(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
}

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : bytes)
        h = (h ^ b) * 0x100000001B3ull;
    return h;
}

Machine::Images demo_images() {
    Machine::Images images;
    images.rom = read(std::string(TAVO_DEMO_DIR) + "/demo.bin");
    images.bios = read(std::string(TAVO_DEMO_DIR) + "/bios.bin");
    images.sound_bios = read(TAVO_SOUND_FW);
    return images; // no save RAM: a battery never used
}

TEST(MachineContract, TheDemoThroughTheFrameAudioBlockMatchesTheGoldenPictureAndSound) {
    Machine::Images images = demo_images();
    ASSERT_FALSE(images.rom.empty());
    ASSERT_EQ(Machine::check_images(images), std::nullopt);
    Machine::power_on(images);
    std::vector<uint8_t> pcm;
    for (int i = 0; i < FRAMES; i++) {
        ASSERT_TRUE(Machine::run_frame());
        std::span<const float> block = Machine::frame_audio();
        // One frame's worth at the output rate, 48000 / 60.0557 rounded either way (the first frame
        // is shorter: the machine starts on its first line, not at the end of the last).
        ASSERT_LE(block.size(), 800u * Machine::AUDIO_CHANNELS);
        if (i > 0) {
            ASSERT_GE(block.size(), 799u * Machine::AUDIO_CHANNELS);
        }
        append_pcm16(pcm, block);
    }
    EXPECT_EQ(Machine::frame_number(), FRAMES);

    std::vector<uint8_t> golden = read(std::string(TAVO_SOURCE_DIR) + "/tests/demo/demo_frame.bmp");
    ASSERT_EQ(golden.size(), BMP_PIXELS + size_t{Machine::FRAME_PIXELS} * 2);
    const uint16_t* frame = Machine::frame();
    int differing = 0;
    for (int y = 0; y < Machine::FRAME_HEIGHT; y++)
        for (int x = 0; x < Machine::FRAME_WIDTH; x++) {
            size_t at = BMP_PIXELS + (size_t(Machine::FRAME_HEIGHT - 1 - y) * Machine::FRAME_WIDTH + x) * 2;
            differing += frame[y * Machine::FRAME_WIDTH + x] != uint16_t(golden[at] | golden[at + 1] << 8);
        }
    EXPECT_EQ(differing, 0);

    std::string golden_hash;
    std::ifstream(std::string(TAVO_SOURCE_DIR) + "/tests/demo/demo_audio.txt") >> golden_hash;
    char hash[32];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(pcm)));
    EXPECT_EQ(hash, golden_hash) << "the sound differs from the golden run";
    Machine::power_off();
    EXPECT_FALSE(Machine::powered());
}

TEST(MachineContract, SaveRamIsWholePagesAndASaveIsDueEverySixtyFrames) {
    Machine::Images images = demo_images();
    Machine::power_on(images);
    EXPECT_EQ(Machine::save_ram().size(), Machine::sram_file_size(images.rom));
    EXPECT_EQ(Machine::save_ram().size() % Machine::SAVE_PAGE_SIZE, 0u);
    int due = 0;
    for (int i = 0; i < 3 * Machine::SAVE_INTERVAL_FRAMES; i++) {
        Machine::run_frame();
        due += Machine::take_save_due();
    }
    EXPECT_EQ(due, 3);
    EXPECT_FALSE(Machine::take_save_due()) << "reading the signal clears it";

    // A state restores exactly, and its size stays under the bound fixed at power-on.
    std::vector<uint8_t> state = Machine::capture_state();
    EXPECT_LE(state.size(), Machine::max_state_size());
    std::vector<uint16_t> before(Machine::frame(), Machine::frame() + Machine::FRAME_PIXELS);
    for (int i = 0; i < 10; i++)
        Machine::run_frame();
    ASSERT_EQ(Machine::restore_state(state), std::nullopt);
    Machine::set_pad(0);
    EXPECT_EQ(Machine::capture_state(), state);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), Machine::frame()));
    EXPECT_NE(Machine::restore_state(std::vector<uint8_t>(state.begin(), state.begin() + 100)), std::nullopt);
    Machine::power_off();
}

} // namespace
