// Runs `tavo --gui` itself (SDL's dummy video driver draws the window nowhere) in a temporary
// folder, with the data folder there too.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/endian.h"
#include "temp_dir.h"

namespace {

struct TavoWindow : ::testing::Test {
    TempDir dir;

    void SetUp() override {
        std::vector<uint8_t> rom(0x1000, 0);
        store_be32(&rom[16], 0x02000000);
        store_be32(&rom[20], 0x02001FFF);
        store_be16(&rom[0x480], 0xAFFE); // where execution starts: a branch to itself (bra -2 ; nop)
        store_be16(&rom[0x482], 0x0009);
        write_file(dir.path("game.bin"), rom);
        write_file(dir.path("bios.bin"), std::vector<uint8_t>(0x8000, 0));
    }

    std::string data() const { return dir.path("data/tavo"); }

    ProgramRun tavo(const std::string& args) {
        return run_tavo(dir.root(), args, "XDG_DATA_HOME='" + dir.path("data") + "'");
    }
};

TEST_F(TavoWindow, OptionsThatNeedAGameAreRefusedWithoutOne) {
    for (const char* args : {"--gui --headless", "--gui --record run.tmv", "--gui --load-state a.ss1",
                             "--gui --until-sram 0=1", "--gui --gdb 0", "--gui --script s.lua"}) {
        ProgramRun r = tavo(args);
        EXPECT_EQ(r.status, 1) << args << ": " << r.out;
        EXPECT_FALSE(r.out.empty()) << args;
    }
    EXPECT_NE(tavo("--gui --record run.tmv").out.find("--record needs a game ROM"), std::string::npos);
}

TEST_F(TavoWindow, AGameGivenRunsWithTheKeptFirmwareWritesItsSaveAndIsRemembered) {
    // Without a kept copy nor one given, the cartridge waits for the firmware: the copy kept by an
    // earlier run is what lets it start.
    std::filesystem::create_directories(data() + "/firmware");
    std::filesystem::copy_file(dir.path("bios.bin"), data() + "/firmware/bios.bin");
    ProgramRun r = tavo("--gui --frames 30 --no-frame-image game.bin");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(dir.path("game.sav")), std::vector<uint8_t>(8192, 0xFF));
    std::vector<uint8_t> recent = read_file(data() + "/recent.txt");
    std::string text(recent.begin(), recent.end());
    const std::string line_end = dir.path("game.bin") + "\n"; // the path as the window keeps it: absolute
    EXPECT_NE(text.find(line_end), std::string::npos) << text;
}

TEST_F(TavoWindow, FirmwareGivenOnTheCommandLineIsUsedButNotKept) {
    ProgramRun r = tavo("--gui --frames 30 --no-frame-image --save-state end.ss game.bin bios.bin");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir.path("game.sav")));
    EXPECT_TRUE(std::filesystem::exists(dir.path("end.ss"))); // the command line's options act on its game
    EXPECT_FALSE(std::filesystem::exists(data() + "/firmware"));
}

TEST_F(TavoWindow, TheDebuggerWindowsOpenBesideTheWindowsMenus) {
    // Two Dear ImGui contexts, the window's and the debugger's, each with its own backends.
    ProgramRun r = tavo("--gui --debug-ui --frames 10 --no-frame-image game.bin bios.bin");
    EXPECT_EQ(r.status, 0) << r.out;
}

// The script runs beside the game the command line names, in the window of --gui as in the plain
// window: its frame callbacks run once a frame, its exit callback when the game ends, and emu.exit's
// code is the run's.
TEST_F(TavoWindow, AScriptRunsBesideTheCommandLinesGameInEitherWindow) {
    const std::string script = "local n = 0\n"
                               "event.on('frame', function() n = n + 1; if n == 12 then emu.exit(7) end end)\n"
                               "event.on('exit', function() print('frames seen ' .. n) end)\n";
    write_file(dir.path("s.lua"), std::vector<uint8_t>(script.begin(), script.end()));
    for (const char* args : {"--gui --script s.lua --frames 100 --no-frame-image game.bin bios.bin",
                             "--script s.lua --frames 100 --no-frame-image game.bin bios.bin"}) {
        std::filesystem::remove(dir.path("game.sav"));
        ProgramRun r = tavo(args);
        EXPECT_EQ(r.status, 7) << args << ": " << r.out;
        EXPECT_NE(r.out.find("frames seen 12"), std::string::npos) << args << ": " << r.out;
        EXPECT_TRUE(std::filesystem::exists(dir.path("game.sav"))) << args; // the save written as at any end
    }
}

} // namespace
