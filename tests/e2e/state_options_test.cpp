// --save-state and --load-state on the tavo program, headless, with the demo.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

struct StateOptions : ::testing::Test {
    TempDir dir;

    void SetUp() override {
        for (auto [from, to] : {std::pair{std::string(TAVO_BUILD_DIR) + "/demo/demo.bin", "demo.bin"},
                                std::pair{std::string(TAVO_BUILD_DIR) + "/demo/bios.bin", "bios.bin"},
                                std::pair{std::string(TAVO_SOUND_FW), "sound.bin"}}) {
            std::vector<uint8_t> image = read_file(from);
            ASSERT_FALSE(image.empty()) << from << " was not built";
            write_file(dir.path(to), image);
        }
    }

    ProgramRun tavo(const std::string& args) {
        return run_tavo(dir.root(), "--headless --no-frame-image " + args + " demo.bin bios.bin sound.bin");
    }
};

// 50 frames, saved, loaded in a second run and 40 more frames: the same state as 90 frames in one run.
TEST_F(StateOptions, SavedThenLoadedRunEndsInTheSameStateAsOneRun) {
    ProgramRun first = tavo("--frames 50 --save-state half.state");
    ASSERT_EQ(first.status, 0) << first.out;
    EXPECT_NE(first.out.find("Saved state half.state\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.path("half.state.tmp")));

    ProgramRun second = tavo("--frames 40 --load-state half.state --save-state resumed.state");
    ASSERT_EQ(second.status, 0) << second.out;
    EXPECT_NE(second.out.find("Loaded state half.state\n"), std::string::npos);

    std::filesystem::remove(dir.path("demo.sav")); // the straight run starts from the same save file as the first
    ProgramRun straight = tavo("--frames 90 --save-state straight.state");
    ASSERT_EQ(straight.status, 0) << straight.out;
    std::vector<uint8_t> resumed = read_file(dir.path("resumed.state"));
    EXPECT_FALSE(resumed.empty());
    EXPECT_TRUE(resumed == read_file(dir.path("straight.state")));
}

TEST_F(StateOptions, ARefusedStateEndsTheRunWithStatus1) {
    write_file(dir.path("junk.state"), std::vector<uint8_t>(100, 0x5A));
    ProgramRun r = tavo("--frames 10 --load-state junk.state --save-state out.state");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Cannot load state junk.state: not a Tavo save state\n"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir.path("out.state")));
    // A file that is not there is refused with the command line, before the machine starts.
    r = tavo("--frames 1 --load-state nowhere.state");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "--load-state nowhere.state: No such file or directory\n");
}

// The state just loaded may be saved over at the end of the run: that is how a player carries on.
TEST_F(StateOptions, TheStateJustLoadedCanBeSavedOver) {
    ASSERT_EQ(tavo("--frames 5 --save-state carry.state").status, 0);
    std::vector<uint8_t> first = read_file(dir.path("carry.state"));
    ProgramRun r = tavo("--frames 5 --load-state carry.state --save-state carry.state");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Loaded state carry.state\nSaved state carry.state\n"), std::string::npos) << r.out;
    EXPECT_NE(read_file(dir.path("carry.state")), first); // five frames further on
}

} // namespace
