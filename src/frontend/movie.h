#pragma once
// Input movies: a start (power-on with the save RAM it began from, or a whole state) and the pad
// bits of every frame after it, with a hash of the machine every HASH_INTERVAL frames. The
// machine is deterministic, so replaying the pad bits from the same start gives the same frames,
// sound and save RAM bit for bit, and a hash that differs names the second at which a replay
// drifted. docs/movies.md describes the file.
//
// Frames of a movie are counted from its start: movie frame n is the n-th frame run after it
// (the machine's frame number minus the start's). Hash k (from 1) is taken after movie frame
// k * HASH_INTERVAL.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "machine/machine.h"

namespace Movie {

constexpr char MAGIC[8] = {'T', 'A', 'V', 'O', 'M', 'O', 'V', 'I'};
constexpr uint32_t FORMAT_VERSION = 1;
constexpr uint32_t FLAG_START_STATE = 1; // the start is a whole state, not power-on
constexpr int HASH_INTERVAL = 60;        // frames between two hashes of the machine: about a second
// A movie longer than this is refused as damaged: 2^32 frames is over two years of play.
constexpr uint64_t MAX_FRAMES = 0xFFFFFFFFu;
// The largest start a reader unpacks: the largest save RAM, or a state, with room to spare.
constexpr uint64_t MAX_START_SIZE = 0x2000000;
// The largest file read as a movie: an hour of play is about 100 KiB, a year's some tens of MiB.
constexpr size_t MAX_FILE_SIZE = size_t{256} << 20;

// The images a movie was made with, as FNV-1a 64 hashes of the whole image files.
struct Identity {
    uint64_t rom_hash = 0;
    uint64_t bios_hash = 0;
    uint64_t sound_hash = 0; // of no bytes when the game ran without sound firmware
    bool operator==(const Identity&) const = default;
};

struct File {
    std::string emulator_version; // the Tavo that wrote it (informative)
    Identity images;
    bool start_is_state = false;
    // Power-on: the save RAM the machine started with (sram_file_size bytes). A state: the
    // machine's captured state (Machine::capture_state).
    std::vector<uint8_t> start;
    std::vector<uint16_t> pads;   // the pad bits of each frame, in order
    std::vector<uint64_t> hashes; // machine_hash() after frames HASH_INTERVAL, 2 * HASH_INTERVAL, ...
};

// FNV-1a 64 of some bytes (the image hashes, as the state file has them).
uint64_t fnv1a(std::span<const uint8_t> bytes);
Identity identify(const Machine::Images& images);

// The machine between frames in one number: the finished picture, the save RAM and the
// processor's registers (docs/movies.md gives the function).
uint64_t machine_hash();

// The file's bytes, and back. decode checks every byte and gives the reason for a refusal
// ("truncated", "damaged (checksum)", "made by a newer Tavo (movie version 2)", ...); `out` is
// then unspecified.
std::vector<uint8_t> encode(const File& movie);
std::optional<std::string> decode(std::span<const uint8_t> bytes, File& out);

// Why these images cannot replay the movie ("made with another cartridge image", ...), or nothing.
std::optional<std::string> check_images(const File& movie, const Identity& images);

// Reads and decodes a movie file; the reason when it cannot ("No such file or directory", or
// decode's reason).
std::optional<std::string> read(const std::string& path, File& out);
// Writes a movie the safe way: a temporary file beside it, flushed, synced and renamed over it.
std::optional<std::string> write(const std::string& path, const File& movie);

// Where a replay keeps the save RAM it reaches: the movie's path with ".sav" added.
std::string save_path(const std::string& movie_path);

// ---- Recording ---------------------------------------------------------------------------------

struct Recorder {
    bool active = false;
    File movie;
    int64_t start_frame = 0; // the machine's frame number at the movie's start
    // Machines known to lie on the movie's frames, beside the hashes it takes itself: the movie
    // frame and machine_hash() of each state slot saved while recording.
    std::vector<std::pair<int64_t, uint64_t>> marks;
};

// Starts a movie of the machine as it is now. `power_on_sram` given: the machine has just been
// powered on with it and has run no frame (the start is power-on); empty: the start is the
// machine's state, captured now.
void start(Recorder& r, const Identity& images, std::optional<std::span<const uint8_t>> power_on_sram);
// After each frame the machine ran (not replayed for rewind), with the pad bits it ran with.
void record_frame(Recorder& r, uint16_t pad);
// Frames recorded.
int64_t frames(const Recorder& r);

// A state slot was saved: remembers the machine as one the movie's frames lead to.
void mark(Recorder& r);
// The machine has been put back to another frame (a state slot loaded, rewind): the movie keeps
// the frames up to it and drops those after, and recording goes on from there (re-recording).
// Only a machine the movie's own frames lead to can continue it: one that rewind put back
// (`on_movie`: rewind holds only frames this movie ran), or one whose hash equals a hash the
// movie or a mark took at its frame. Any other (a frame before the movie's start or past its
// end, a slot saved before recording or on frames since dropped) starts the movie afresh from
// this state. Returns true when the frames were kept, false when the movie started afresh.
bool rewound(Recorder& r, bool on_movie);

// ---- Replay ------------------------------------------------------------------------------------

struct Player {
    bool active = false; // the movie still has input
    File movie;
    int64_t start_frame = 0;     // the machine's frame number at the movie's start
    int64_t first_mismatch = -1; // the first movie frame whose hash differed; -1: none yet
};

// Puts the machine at the movie's start: the machine must have been powered on with the movie's
// save RAM (power-on start) or with any save RAM (state start, restored here). The reason when the
// machine refuses the movie's state.
std::optional<std::string> begin(Player& p, File movie);
// The pad bits for the frame about to run, when the movie has input for it. Frames are found by
// the machine's frame number, so a replay that rewinds or loads a slot goes on from there.
std::optional<uint16_t> next_pad(const Player& p);
// After each frame the machine ran: checks the hash due at it. Returns true when this frame's hash
// is the first to differ (the caller prints its one line). Once the movie's input has run out,
// `active` goes false.
bool frame_done(Player& p);
// The movie frame the machine is at.
int64_t position(const Player& p);

} // namespace Movie
