#pragma once
// Shared pieces of the fuzz targets: a reader that carves typed fields out of the fuzzer's bytes,
// a quiet machine (log lines go nowhere, no audio device) and the frame driver
// with a check that a frame ends within its budget of emulated time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Fuzz {

// Takes fields from the front of the input while bytes remain; past the end every field reads 0.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t u8();
    uint16_t u16();                              // big-endian
    uint32_t u32();                              // big-endian
    std::span<const uint8_t> take(size_t count); // at most `count` bytes
    std::span<const uint8_t> rest() { return take(size_); }
    size_t left() const { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
};

// Sends the machine's log lines to /dev/null and runs the sound path on the frame clock, without
// a device. Called once, from LLVMFuzzerInitialize.
void quiet_machine();

// Runs `frames` frames as the frame driver does and aborts (a finding) if one of them takes more
// emulated time than any frame can: the line counter's full wrap plus a frame of lines.
void run_frames_checked(int frames);

// Builds the demo machine from this build's demo cartridge, its firmware and the sound firmware,
// as start-up would; aborts if the images are missing or refused. Called once, from
// LLVMFuzzerInitialize, by targets that act on a running machine.
void start_demo();

// Forgets the notices the machine met, as its next start would, after a shutdown: the input's
// allocations are then freed by its end, and libFuzzer does not run it again to look for a leak
// (it does so for every input that ends with more allocations than frees).
void forget_notices();

// The sound firmware image this build generates (tools/soundfw); aborts if it is missing.
const std::vector<uint8_t>& sound_firmware();

// Writes a whole file (a scratch file of the target's); aborts if it cannot.
void write_file(const std::string& path, std::span<const uint8_t> bytes);

// A folder of this process's own under /dev/shm for targets that need files.
const std::string& scratch_dir();

// Aborts with a message on stderr: a broken promise is a finding like a crash.
[[noreturn]] void fail(const char* what);

} // namespace Fuzz
