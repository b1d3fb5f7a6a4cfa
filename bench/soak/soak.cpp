// Runs the demo headless for an hour of play (216,000 frames, or the count given) and reports
// resident memory at the start and the end, the frame rate, and whether the scheduler's clock and
// the sound path's output counter and time reference have kept together. Exits 1 when memory
// grew past the bound or a clock drifted.
//
//   build/bench/soak/tavo_soak [frames]
//
// The machine's log lines go to /dev/null; the report goes to standard error. The save file goes
// to a temporary folder and is rewritten every 60th frame as in play.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "frontend/files.h"
#include "machine/machine.h"
#include "frontend/cartridge_files.h"
#include "machine/machine_config.h"
#include "machine/system.h"
#include "base/timing.h"
#include "devices/sound/sound.h"
#include "devices/sound/upd937.h"
#include "devices/video/video.h"

namespace {

constexpr int64_t HOUR_FRAMES = 216000;     // 60 minutes at 60 frames a second
constexpr int64_t WARM_UP_FRAMES = 600;     // memory is measured from here on
constexpr int64_t REPORT_EVERY = 36000;     // ten minutes of play
constexpr long RSS_GROWTH_BOUND_KIB = 1024; // what an hour may add once warm
// A frame ends after the slice in which the chip reached vertical sync, so one frame's end may
// lie up to a slice past the exact grid of frames x frame length, never further.
constexpr int64_t MAX_FRAME_DRIFT_CYCLES = Timing::MAX_SLICE_LENGTH;

long resident_kib() {
    long pages_total = 0, pages_resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2)
            pages_resident = 0;
        std::fclose(f);
    }
    return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int open_files() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        n++;
    return n;
}

// Output frames the emulated time up to `cycles` covers, computed exactly in 128 bits.
int64_t expected_output_frames(int64_t cycles) {
    return static_cast<int64_t>(static_cast<__int128>(cycles) * Sound::OUT_RATE / Timing::CPU_CLOCK_HZ);
}

bool load(MachineConfig& config) {
    const std::string dir = TAVO_DEMO_DIR;
    if (!Cartridge::read_file(dir + "/demo.bin", config.rom) || !Cartridge::read_file(dir + "/bios.bin", config.bios) ||
        !Cartridge::read_file(TAVO_SOUND_FW, config.sound_bios) || config.rom.size() < Cartridge::HEADER_SIZE)
        return false;
    config.sram.assign(Cartridge::sram_size(config.rom), 0xFF);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int64_t frames = argc > 1 ? std::atoll(argv[1]) : HOUR_FRAMES;
    char tmp[] = "/tmp/tavo-soak-XXXXXX";
    if (frames <= WARM_UP_FRAMES || !mkdtemp(tmp)) {
        std::fprintf(stderr, "usage: tavo_soak [frames above %lld]\n", static_cast<long long>(WARM_UP_FRAMES));
        return 1;
    }
    MachineConfig config;
    const std::string save_path = std::string(tmp) + "/demo.sav";
    if (!load(config)) {
        std::fprintf(stderr, "cannot read the demo images in %s\n", TAVO_DEMO_DIR);
        return 1;
    }
    if (!std::freopen("/dev/null", "w", stdout))
        return 1;
    Sound::set_output_options({true});
    System::initialize(config);

    using Clock = std::chrono::steady_clock;
    long rss_start = 0;
    int files_start = 0;
    int64_t cycles_start = 0;
    Clock::time_point start;
    for (int64_t n = 1; n <= frames; n++) {
        System::run_frame();
        if (Machine::take_save_due()) // the periodic save, written as the player does
            SaveFile::write(save_path, Machine::save_ram());
        if (n == WARM_UP_FRAMES) {
            rss_start = resident_kib();
            files_start = open_files();
            cycles_start = Timing::get_timestamp(); // the first frame is shorter: it starts at line 0
            start = Clock::now();
        }
        if (n % REPORT_EVERY == 0)
            std::fprintf(stderr, "frame %lld: resident %ld KiB\n", static_cast<long long>(n), resident_kib());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long rss_end = resident_kib();
    const int files_end = open_files();

    const int64_t cycles = Timing::get_timestamp();
    const int64_t drift = cycles - cycles_start - (frames - WARM_UP_FRAMES) * Video::FRAME_CYCLES;
    Sound::Upd937* chip = Sound::get_chip();
    // The output counter is 32 bits and wraps; compare it modulo 2^32 with the exact count.
    const uint32_t counted = static_cast<uint32_t>(chip->sample_count.load());
    const int64_t expected = expected_output_frames(cycles);
    const int32_t audio_error = static_cast<int32_t>(counted - static_cast<uint32_t>(expected));
    const int32_t timeref_ahead = static_cast<int32_t>(static_cast<uint32_t>(chip->timeref_target) - counted);

    const bool memory_ok = rss_end - rss_start <= RSS_GROWTH_BOUND_KIB && files_end == files_start;
    const bool clock_ok = std::llabs(drift) <= MAX_FRAME_DRIFT_CYCLES;
    const bool audio_ok = audio_error == 0 && timeref_ahead >= 0 && timeref_ahead <= 2 * chip->buffer_size;
    std::fprintf(stderr,
                 "frames: %lld (%.1f minutes of play) in %.1f s: %.0f frames/s\n"
                 "resident memory: %ld KiB after %lld frames, %ld KiB at the end (bound: +%ld KiB); open files %d, %d\n"
                 "scheduler clock: %lld cycles; since frame %lld, %lld from frames x %d (bound: %d): %s\n"
                 "audio output counter: %u frames, %d from the exact count for the emulated time: %s\n"
                 "time reference: %d frames ahead of the output (0 to %d): %s\n"
                 "memory: %s\n",
                 static_cast<long long>(frames), static_cast<double>(frames) / 3600.0, seconds,
                 static_cast<double>(frames - WARM_UP_FRAMES) / seconds, rss_start,
                 static_cast<long long>(WARM_UP_FRAMES), rss_end, RSS_GROWTH_BOUND_KIB, files_start, files_end,
                 static_cast<long long>(cycles), static_cast<long long>(WARM_UP_FRAMES), static_cast<long long>(drift),
                 Video::FRAME_CYCLES, Timing::MAX_SLICE_LENGTH, clock_ok ? "ok" : "DRIFTED", counted, audio_error,
                 audio_error == 0 ? "ok" : "DRIFTED", timeref_ahead, 2 * chip->buffer_size,
                 audio_ok ? "ok" : "OUT OF RANGE", memory_ok ? "ok" : "GREW");
    System::shutdown();
    std::filesystem::remove_all(tmp);
    return memory_ok && clock_ok && audio_ok ? 0 : 1;
}
