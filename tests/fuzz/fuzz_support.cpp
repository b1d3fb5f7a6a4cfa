/*
 * Helpers shared by the fuzz targets: a byte reader that yields zeros once the input runs out,
 * setup of a quiet demo machine, a frame driver that aborts when a frame overruns its
 * emulated-time budget, and scratch-file support. The sound firmware image and the scratch folder
 * are each built once, on first use, and reused by every later call.
 */
#include "frontend/cartridge_files.h"
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "machine/machine_config.h"
#include "machine/system.h"
#include "base/timing.h"
#include "devices/sound/sound.h"
#include "devices/video/video.h"

namespace Fuzz {

namespace {

// The longest frame the chip can make: a line counter that misses the visible-line count runs
// to its wrap at 512 and then through a whole frame of lines.
constexpr int64_t FRAME_BUDGET_CYCLES = int64_t{Video::VCOUNT_WRAP + Video::FRAME_LINES} * Video::LINE_CYCLES;

} // namespace

uint8_t Reader::u8() {
    // Past the end this returns 0 without moving, so u16 and u32 also read zeros there.
    if (size_ == 0)
        return 0;
    size_--;
    return *data_++;
}

uint16_t Reader::u16() {
    // The high byte is read into its own statement because the order in which the operands of |
    // are evaluated is unspecified; bytes 0x12 then 0x34 give 0x1234.
    uint16_t hi = u8();
    return static_cast<uint16_t>((hi << 8) | u8());
}

uint32_t Reader::u32() {
    uint32_t hi = u16();
    return (hi << 16) | u16();
}

std::span<const uint8_t> Reader::take(size_t count) {
    // A short input yields fewer than `count` bytes.
    size_t n = std::min(count, size_);
    std::span<const uint8_t> out(data_, n);
    data_ += n;
    size_ -= n;
    return out;
}

void quiet_machine() {
    if (!std::freopen("/dev/null", "w", stdout))
        fail("cannot silence standard output");
    Sound::set_output_options({true});
}

void run_frames_checked(int frames) {
    for (int i = 0; i < frames; i++) {
        int64_t start = Timing::get_timestamp();
        System::run_frame();
        // The check uses emulated timestamps, not wall-clock time.
        if (Timing::get_timestamp() - start > FRAME_BUDGET_CYCLES)
            fail("a frame ran past the longest frame the video chip can make");
    }
}

void start_demo() {
    const std::string sound = TAVO_SOUND_FW;
    MachineConfig config;
    // Any true result from the load counts as a refusal.
    if (Cartridge::load(TAVO_DEMO_DIR "/demo.bin", TAVO_DEMO_DIR "/bios.bin", &sound, config))
        fail("the demo images in " TAVO_DEMO_DIR " are missing or refused; build tavo_demo first");
    System::initialize(config);
}

void forget_notices() { Log::reset_notices(); }

const std::vector<uint8_t>& sound_firmware() {
    static const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> bytes;
        if (!Cartridge::read_file(TAVO_SOUND_FW, bytes) || bytes.empty())
            fail("sound firmware image " TAVO_SOUND_FW " is missing; build tavo_sound_image first");
        return bytes;
    }();
    return image;
}

void write_file(const std::string& path, std::span<const uint8_t> bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // An empty span skips fwrite, but the file is still created, with no bytes.
    bool ok = f && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    // Buffered bytes are flushed at fclose, so a failing close also counts as a failed write.
    if (f && std::fclose(f) != 0)
        ok = false;
    if (!ok)
        fail("cannot write a scratch file");
}

const std::string& scratch_dir() {
    static const std::string dir = [] {
        // mkdtemp replaces the trailing XXXXXX in place, so the name must be a writable array.
        char name[] = "/dev/shm/tavo-fuzz-XXXXXX";
        if (!mkdtemp(name))
            fail("cannot create a scratch folder in /dev/shm");
        return std::string(name);
    }();
    return dir;
}

void fail(const char* what) {
    std::fprintf(stderr, "fuzz target: %s\n", what);
    std::abort();
}

} // namespace Fuzz
