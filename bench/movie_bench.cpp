// Input movies' budgets on the demo (the sound chip rendering on the frame clock, as a headless
// replay runs it), with pad input that changes every few frames as a busy player's does:
//   frame_ms         emulating a frame without a movie
//   record_us        recording it (Movie::record_frame, the hash every 60th frame included),
//                    averaged over a minute of frames
//   record_share     record_us / frame_ms (goal under 0.01)
//   replay_share     a replay's frame (pad from the movie, hash checked) over frame_ms - 1: what
//                    replaying costs beyond the emulation (goal: within noise, a replay runs at
//                    the machine's full speed)
//   hour_KiB         the file of an hour of the demo: 216,000 frames of such input, the demo's
//                    save RAM as the start, 3600 hashes (goal under 200 KiB)
// Run: build/bench/tavo_bench --benchmark_filter=Movie
#include <benchmark/benchmark.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/movie.h"
#include "machine/machine.h"

#if defined(TAVO_DEMO_DIR)

namespace {

constexpr int WARM_UP_FRAMES = 120;
constexpr int RECORDED_FRAMES = 3600; // an emulated minute
constexpr int HOUR_FRAMES = 60 * 60 * 60;

double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A busy player: held for 1 to 16 frames (8 on average, seven and a half changes a second), then
// another combination of a direction and up to two buttons, or nothing.
std::vector<uint16_t> player_pads(int frames) {
    static constexpr uint16_t DIRECTIONS[] = {0, Machine::PAD_UP, Machine::PAD_DOWN, Machine::PAD_LEFT,
                                              Machine::PAD_RIGHT};
    static constexpr uint16_t BUTTONS[] = {0, Machine::PAD_A, Machine::PAD_B, Machine::PAD_C, Machine::PAD_D};
    std::vector<uint16_t> pads;
    uint32_t x = 12345;
    auto next = [&x] { return x = x * 1664525u + 1013904223u, x >> 16; };
    while (static_cast<int>(pads.size()) < frames) {
        uint16_t pad = DIRECTIONS[next() % 5] | BUTTONS[next() % 5] | BUTTONS[next() % 5];
        pads.insert(pads.end(), 1 + next() % 16, pad);
    }
    pads.resize(static_cast<size_t>(frames));
    return pads;
}

void BM_MovieRecordReplay(benchmark::State& st) {
    Machine::Images images;
    images.rom = read_bytes(std::string(TAVO_DEMO_DIR) + "/demo.bin");
    images.bios = read_bytes(std::string(TAVO_DEMO_DIR) + "/bios.bin");
    images.sound_bios = read_bytes(TAVO_SOUND_FW);
    if (Machine::check_images(images)) {
        st.SkipWithError("demo not built");
        return;
    }
    const std::vector<uint16_t> pads = player_pads(HOUR_FRAMES);
    double frame_s = 0, record_s = 0, replay_s = 0;
    size_t hour_bytes = 0;
    for (auto _ : st) {
        // Recording after the demo's first seconds, from a state.
        Machine::power_on(images);
        for (int n = 0; n < WARM_UP_FRAMES; n++)
            Machine::run_frame();
        Movie::Recorder r;
        Movie::start(r, Movie::identify(images), std::nullopt);
        for (int n = 0; n < RECORDED_FRAMES; n++) {
            Machine::set_pad(pads[static_cast<size_t>(n)]);
            double t0 = cpu_seconds();
            Machine::run_frame();
            frame_s += cpu_seconds() - t0;
            Movie::record_frame(r, pads[static_cast<size_t>(n)]);
        }
        // Recording's own cost, timed over all the frames at once: a clock read per frame would
        // cost as much as what it measures. The work is the same as above: a word appended each
        // frame, the machine hashed every 60th.
        Movie::Recorder timed;
        Movie::start(timed, Movie::identify(images), std::nullopt);
        double t_record = cpu_seconds();
        for (int n = 0; n < RECORDED_FRAMES; n++)
            Movie::record_frame(timed, pads[static_cast<size_t>(n)]);
        record_s += cpu_seconds() - t_record;
        // The same frames replayed from the movie.
        Movie::Player p;
        if (Movie::begin(p, r.movie)) {
            st.SkipWithError("the movie's start was refused");
            return;
        }
        double t0 = cpu_seconds();
        while (std::optional<uint16_t> pad = Movie::next_pad(p)) {
            Machine::set_pad(*pad);
            Machine::run_frame();
            Movie::frame_done(p);
        }
        replay_s += cpu_seconds() - t0;
        if (p.first_mismatch >= 0)
            st.SkipWithError("the replay differed from the recording");

        // An hour: the demo's power-on save RAM as the start, the pads above, a hash per second.
        Movie::File hour;
        hour.images = Movie::identify(images);
        std::span<uint8_t> sram = Machine::save_ram();
        hour.start.assign(sram.size(), 0xFF);
        hour.pads = pads;
        for (int k = 0; k < HOUR_FRAMES / Movie::HASH_INTERVAL; k++)
            hour.hashes.push_back(r.movie.hashes[static_cast<size_t>(k) % r.movie.hashes.size()] +
                                  static_cast<uint64_t>(k));
        hour_bytes = Movie::encode(hour).size();
    }
    double frames = static_cast<double>(st.iterations()) * RECORDED_FRAMES;
    st.counters["frame_ms"] = 1000 * frame_s / frames;
    st.counters["record_us"] = 1e6 * record_s / frames;
    st.counters["record_share"] = record_s / frame_s;
    st.counters["replay_share"] = replay_s / frame_s - 1;
    st.counters["hour_KiB"] = static_cast<double>(hour_bytes) / 1024;
    Machine::power_off();
}
BENCHMARK(BM_MovieRecordReplay)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

#endif
