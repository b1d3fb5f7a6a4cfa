#pragma once
// Save states: the whole machine as bytes and back.
//
// Layout (all integers little-endian):
//   header   "TAVOSTAT", u32 format version, u32 flags (bit 0: sections compressed),
//            u16 length + emulator version text, u64 hashes of the cartridge image, the
//            processor firmware and the sound firmware (FNV-1a), u64 frame number,
//            u32 section count, u64 FNV-1a hash of all the header bytes before it
//   sections tag (4 characters), u32 length of the fields, u32 length as stored, stored bytes
//            (a zstd frame with its checksum when compressed, else the fields themselves)
// Files are compressed; the in-memory states of rewind are not. docs/save-states.md lists the
// fields of each section.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <span>
#include <vector>

namespace SaveState {

constexpr char MAGIC[8] = {'T', 'A', 'V', 'O', 'S', 'T', 'A', 'T'};
constexpr uint32_t FORMAT_VERSION = 1;
constexpr uint32_t FLAG_COMPRESSED = 1;
constexpr uint32_t MAX_SECTION_SIZE = 0x2000000; // 32 MiB: the largest save RAM and then some

// What a state must have been made with.
struct Identity {
    uint64_t rom_hash = 0;
    uint64_t bios_hash = 0;
    uint64_t sound_hash = 0;
};

uint64_t hash_bytes(const uint8_t* data, size_t size);

// How sections are compressed in files: the host's codec (zstd on the desktop), so that the
// machine itself needs no compression library. `pack` replaces `out` with the stored form of
// `size` bytes; `unpack` fills exactly `raw_size` bytes, false when the stored bytes are damaged.
struct Codec {
    std::function<void(const uint8_t* data, size_t size, std::vector<uint8_t>& out)> pack;
    std::function<bool(const uint8_t* stored, size_t size, uint8_t* out, size_t raw_size)> unpack;
};
void set_codec(Codec codec);

// The running machine, taken between frames, into `out` (its buffer is reused); compressed only
// when asked and a codec is set.
void capture(const Identity& id, int64_t frame, bool compress, std::vector<uint8_t>& out);

// The length of the state that `bytes` begin with, as the header's section count and the
// sections' stored lengths give it, checking nothing else; 0 when they do not begin with a whole
// state. A front end that keeps states in fixed-size buffers finds a state in its padding.
size_t length(const uint8_t* bytes, size_t size);

// Checks every byte of `bytes` against this machine before changing anything, then puts the
// machine in that state. Returns the reason for a refusal (the machine is then untouched), or
// nothing; `frame` receives the state's frame number.
std::optional<std::string> restore(std::span<const uint8_t> bytes, const Identity& id, int64_t& frame);

} // namespace SaveState
