// Runs the tavo program itself, headless, in a temporary folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/endian.h"
#include "temp_dir.h"

namespace {

// Fixture giving each test a fresh temporary folder with a minimal cartridge and a zeroed BIOS;
// tavo() runs the program with that folder as its working directory.
struct TavoProgram : ::testing::Test {
    TempDir dir;

    void SetUp() override {
        // Header words at offsets 16 and 20, big-endian, give save RAM start and end inclusive:
        // 0x02001FFF - 0x02000000 + 1 = 8192 bytes, the size game.sav is expected to have.
        std::vector<uint8_t> rom(0x1000, 0);
        store_be32(&rom[16], 0x02000000);
        store_be32(&rom[20], 0x02001FFF);
        // Offset 0x480, where execution starts: a branch to itself (bra -2 ; nop).
        store_be16(&rom[0x480], 0xAFFE);
        store_be16(&rom[0x482], 0x0009);
        write_file(dir.path("game.bin"), rom);
        write_file(dir.path("bios.bin"), std::vector<uint8_t>(0x8000, 0));
    }

    ProgramRun tavo(const std::string& args) { return run_tavo(dir.root(), args); }
};

// The trailing newline makes find() match the whole usage line, and lets the empty-argument run be
// compared for exact equality.
constexpr const char* USAGE = "Args: <game ROM> <BIOS> [sound BIOS]\n";

TEST_F(TavoProgram, UsageErrorsPrintTheUsageLineAndExit1) {
    for (const char* args : {"", "game.bin", "--headless game.bin", "--bogus game.bin bios.bin",
                             "--headless game.bin bios.bin --frames", "--frames x game.bin bios.bin",
                             "--log videos game.bin bios.bin"}) {
        ProgramRun r = tavo(args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_NE(r.out.find(USAGE), std::string::npos) << args << ": " << r.out;
    }
    EXPECT_EQ(tavo("").out, USAGE);
}

TEST_F(TavoProgram, HelpAndVersionExit0) {
    ProgramRun help = tavo("--help");
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 only matches at the start, so this checks that help begins with the
    // usage line.
    EXPECT_EQ(help.out.rfind(USAGE, 0), 0u);
    for (const char* option : {"--headless", "--frames", "--no-frame-image", "--dump-video", "--wav", "--version",
                               "--verbose", "--log CATEGORIES"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(tavo("-h").out, help.out);
    ProgramRun version = tavo("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tavo ", 0), 0u);
}

TEST_F(TavoProgram, AnImageThatCannotBeOpenedIsNamedAsTyped) {
    ProgramRun r = tavo("--headless --frames 1 game.bin ./missing-bios.bin");
    EXPECT_EQ(r.status, 1);
    // Exact equality: one line, naming the path as typed rather than resolved.
    EXPECT_EQ(r.out, "Failed to open ./missing-bios.bin\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path("game.sav")));
    r = tavo("--headless --frames 1 game.bin bios.bin nothing-here.bin");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Failed to open nothing-here.bin\n");
}

TEST_F(TavoProgram, HeadlessFramesRunThenWriteTheSaveFile) {
    ProgramRun r = tavo("--headless --frames 120 --no-frame-image game.bin bios.bin");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Warning: SRAM not found\n"), std::string::npos);
    // A fresh save RAM is written out as all 0xFF, and no temporary save file may be left behind.
    EXPECT_EQ(read_file(dir.path("game.sav")), std::vector<uint8_t>(8192, 0xFF));
    EXPECT_FALSE(std::filesystem::exists(dir.path("game.sav.tmp")));

    // The next run finds it; options may come among the images.
    r = tavo("game.bin --headless bios.bin --frames 1 --no-frame-image");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Successfully found SRAM\n"), std::string::npos);
}

} // namespace

namespace {

// True once the process has installed a handler for `sig` (it is then inside its frame loop).
bool catches_signal(pid_t pid, int sig) {
    // SigCgt in /proc/<pid>/status is a hex mask of caught signals with bit sig-1 for each; SIGINT
    // (2) is bit 1. An unreadable file, as for a process already gone, yields false.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

TEST_F(TavoProgram, AnInterruptedHeadlessRunStillWritesTheSaveFile) {
    for (int sig : {SIGINT, SIGTERM}) {
        std::filesystem::remove(dir.path("game.sav"));
        pid_t pid = fork();
        if (pid == 0) {
            // The child works in the test folder so the relative image names resolve and game.sav
            // lands there; 127 marks a failed set-up or exec.
            if (chdir(dir.root().c_str()) != 0 || !freopen("/dev/null", "w", stdout))
                _exit(127);
            // With no --frames the run only ends on the signal.
            execl(TAVO_BINARY, "tavo", "--headless", "--no-frame-image", "game.bin", "bios.bin", (char*)nullptr);
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        // Wait (up to a minute, for slow sanitizer builds) until the handler is there, then interrupt.
        for (int i = 0; i < 6000 && !catches_signal(pid, sig); i++)
            usleep(10000);
        EXPECT_TRUE(catches_signal(pid, sig)) << "signal " << sig;
        // Sent only after the handler is in place; otherwise the signal's default action would end
        // the process without an exit status of 0.
        kill(pid, sig);
        int st = 0;
        int waited = 0;
        // The post-increment leaves waited at 6001 only when 6000 polls of 10 ms pass without an
        // exit, which is what triggers the SIGKILL below.
        while (waitpid(pid, &st, WNOHANG) == 0 && waited++ < 6000)
            usleep(10000);
        if (waited > 6000) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
        }
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "signal " << sig << " status " << st;
        EXPECT_EQ(read_file(dir.path("game.sav")), std::vector<uint8_t>(8192, 0xFF)) << "signal " << sig;
    }
}

} // namespace
