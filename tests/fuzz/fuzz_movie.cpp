// A movie file of any content through the reader --play uses (Movie::decode), then, when it is
// accepted, replayed on the running demo for a few frames. The promises: a refusal gives a
// reason of one line of printable text; an accepted movie has one pad word per frame, every pad
// word within the buttons and one hash per full interval, and writes back to bytes that read as
// the same movie; its replay either refuses its start state, leaving the machine exactly as it
// was, or runs its frames within their budget.
// Input: a mode byte, then the file. Mode bit 0 mends the file's checksum, so that the fuzzer's
// changes reach the checks behind it (the start's zstd frame, the pad runs).

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/movie.h"
#include "fuzz_support.h"
#include "machine/machine.h"

namespace {

constexpr uint8_t MODE_MEND_CHECKSUM = 0x01;
constexpr size_t CHECKSUM_SIZE = 8;
constexpr int WARM_UP_FRAMES = 3;
constexpr int REPLAYED_FRAMES = 2;

std::vector<uint8_t> baseline; // the machine every input starts from

void mend_checksum(std::vector<uint8_t>& file) {
    if (file.size() < CHECKSUM_SIZE)
        return;
    size_t at = file.size() - CHECKSUM_SIZE;
    uint64_t sum = Movie::fnv1a(std::span(file).first(at));
    for (size_t i = 0; i < CHECKSUM_SIZE; i++)
        file[at + i] = static_cast<uint8_t>(sum >> (8 * i));
}

void check_reason(const std::string& reason) {
    if (reason.empty())
        Fuzz::fail("a movie was refused without a reason");
    for (char c : reason)
        if (c < 0x20 || c > 0x7E)
            Fuzz::fail("a refusal is not one line of printable text");
}

void check_movie(const Movie::File& m) {
    if (m.hashes.size() != m.pads.size() / Movie::HASH_INTERVAL)
        Fuzz::fail("a movie's hashes do not match its frames");
    for (uint16_t pad : m.pads)
        if (pad & ~Machine::PAD_BUTTONS)
            Fuzz::fail("a movie holds pad bits outside the buttons");
    Movie::File back;
    if (Movie::decode(Movie::encode(m), back))
        Fuzz::fail("a movie written back is refused");
    if (back.pads != m.pads || back.hashes != m.hashes || back.start != m.start ||
        back.start_is_state != m.start_is_state || !(back.images == m.images) ||
        back.emulator_version != m.emulator_version)
        Fuzz::fail("a movie written back reads differently");
}

void replay(Movie::File m) {
    static std::vector<uint8_t> before, after;
    Machine::capture_state(before);
    Movie::Player p;
    if (std::optional<std::string> reason = Movie::begin(p, std::move(m))) {
        check_reason(*reason);
        Machine::capture_state(after);
        if (after != before)
            Fuzz::fail("a refused start state changed the machine");
        return;
    }
    for (int n = 0; n < REPLAYED_FRAMES; n++) {
        if (std::optional<uint16_t> pad = Movie::next_pad(p))
            Machine::set_pad(*pad);
        Fuzz::run_frames_checked(1);
        Movie::frame_done(p);
    }
    Machine::set_pad(0);
    if (Machine::restore_state(baseline))
        Fuzz::fail("the machine refused a state it made itself");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::quiet_machine();
    Fuzz::start_demo();
    Fuzz::run_frames_checked(WARM_UP_FRAMES);
    Machine::capture_state(baseline);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Reader in(data, size);
    const uint8_t mode = in.u8();
    std::span<const uint8_t> rest = in.rest();
    std::vector<uint8_t> file(rest.begin(), rest.end());
    if (mode & MODE_MEND_CHECKSUM)
        mend_checksum(file);
    Movie::File movie;
    if (std::optional<std::string> reason = Movie::decode(file, movie)) {
        check_reason(*reason);
        return 0;
    }
    check_movie(movie);
    replay(std::move(movie));
    return 0;
}
