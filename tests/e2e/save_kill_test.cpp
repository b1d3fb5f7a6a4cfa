// The save file survives the program being killed at any moment: a cartridge that rewrites its
// whole save RAM every frame runs headless and is killed with SIGKILL at random moments; after
// every kill the save file is a whole save holding one counter value in every word.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/endian.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t SAVE_SIZE = 8192; // the cartridge's save RAM
constexpr int KILLS = 30;
constexpr uint32_t NO_COUNTER = 0xFFFFFFFF;

struct SaveCounterCart : ::testing::Test {
    TempDir dir;
    std::string sav = dir.path("game.sav");

    void SetUp() override {
        write_file(dir.path("game.bin"), read_file(std::string(TAVO_CART_DIR) + "/save_counter.bin"));
        write_file(dir.path("bios.bin"), std::vector<uint8_t>(0x8000, 0));
    }

    pid_t start() {
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.root().c_str()) != 0 || !freopen("/dev/null", "w", stdout))
                _exit(127);
            execl(TAVO_BINARY, "tavo", "--headless", "--no-frame-image", "game.bin", "bios.bin", (char*)nullptr);
            _exit(127);
        }
        return pid;
    }

    // The counter every word of the save file holds; fails the test on a short file or a mix.
    uint32_t saved_counter() {
        std::vector<uint8_t> bytes = read_file(sav);
        EXPECT_EQ(bytes.size(), SAVE_SIZE);
        if (bytes.size() != SAVE_SIZE)
            return NO_COUNTER;
        std::set<uint32_t> values;
        for (size_t i = 0; i < bytes.size(); i += 4)
            values.insert(load_be32(&bytes[i]));
        EXPECT_EQ(values.size(), 1u) << "a mix of " << values.size() << " counter values, from " << *values.begin();
        return *values.begin();
    }

    void write_counter(uint32_t value) {
        std::vector<uint8_t> bytes(SAVE_SIZE);
        for (size_t i = 0; i < bytes.size(); i += 4)
            store_be32(&bytes[i], value);
        write_file(sav, bytes);
    }
};

TEST_F(SaveCounterCart, EveryKillLeavesAWholeSaveOfOneCounterValue) {
    // The first run is killed right after its first save appears; how long that took sets the
    // span the later kills are spread over (a fast build saves about every 0.2 s).
    const Clock::time_point begin = Clock::now();
    pid_t pid = start();
    ASSERT_GT(pid, 0);
    while (!fs::exists(sav) && Clock::now() - begin < std::chrono::seconds(120))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto first_save = Clock::now() - begin;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(fs::exists(sav)) << "no save within two minutes";
    uint32_t last = saved_counter();

    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> span(0.0, 2.0);
    int leftovers = 0;
    std::set<uint32_t> seen{last};
    for (int k = 1; k < KILLS; k++) {
        // Each run is killed at a random moment after it has written a save of its own, so that
        // saves keep coming however slowly a loaded machine runs this run.
        const fs::file_time_type before = fs::last_write_time(sav);
        const Clock::time_point started = Clock::now();
        pid = start();
        ASSERT_GT(pid, 0);
        while (fs::exists(sav) && fs::last_write_time(sav) == before &&
               Clock::now() - started < std::chrono::seconds(120))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::duration_cast<Clock::duration>(first_save * span(rng)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "kill " << k << ": the program ended by itself, status " << status;
        ASSERT_TRUE(fs::exists(sav)) << "kill " << k << " (seed " << seed << ")";
        uint32_t now = saved_counter();
        ASSERT_FALSE(HasFailure()) << "kill " << k << " (seed " << seed << ")";
        // The cartridge continues from what the save brought back: no save ever goes backwards.
        EXPECT_GE(now, last) << "kill " << k << " (seed " << seed << ")";
        last = now;
        seen.insert(now);
        leftovers += fs::exists(sav + ".tmp");
    }
    // Saves kept coming between the kills, not only the first one.
    EXPECT_GT(seen.size(), 5u) << "seed " << seed;

    // A temporary file left by a kill mid-write (here: a short one) is never read, and the next
    // save replaces it.
    write_file(sav + ".tmp", {1, 2, 3});
    ProgramRun r = run_tavo(dir.root(), "--headless --frames 61 --no-frame-image game.bin bios.bin");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_GT(saved_counter(), last);
    EXPECT_FALSE(fs::exists(sav + ".tmp"));
    RecordProperty("leftover_temporary_files", leftovers);
}

TEST_F(SaveCounterCart, ASaveThatCannotBeWrittenLeavesTheOldOneAndTheGameRuns) {
    write_counter(5);
    fs::create_directory(sav + ".tmp"); // where the temporary file would go
    ProgramRun r = run_tavo(dir.root(), "--headless --frames 130 --no-frame-image game.bin bios.bin");
    EXPECT_EQ(r.status, 0) << r.out;
    // Frames 60 and 120 and the shutdown each try, and each failure prints its line.
    size_t failures = 0;
    for (size_t at = 0; (at = r.out.find("Failed to write save file game.sav", at)) != std::string::npos; at++)
        failures++;
    EXPECT_EQ(failures, 3u) << r.out;
    EXPECT_EQ(saved_counter(), 5u);

    // Once the way is clear the next save goes through, continuing from the old counter.
    fs::remove(sav + ".tmp");
    r = run_tavo(dir.root(), "--headless --frames 61 --no-frame-image game.bin bios.bin");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(saved_counter(), 5u + 61u);
}

} // namespace
