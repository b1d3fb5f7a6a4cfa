// What the tavo program prints by default, with -v and with --log, and how a game that runs
// astray is kept from flooding the output.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/endian.h"
#include "temp_dir.h"
#include "captured_output.h"

namespace {

constexpr size_t ENTRY = 0x480; // where execution starts in the cartridge image

struct TavoOutput : ::testing::Test {
    TempDir dir;

    void SetUp() override {
        std::vector<uint8_t> rom(0x1000, 0);
        store_be32(&rom[16], 0x02000000); // save RAM window, so that a save file is made
        store_be32(&rom[20], 0x02001FFF);
        store_be16(&rom[ENTRY], 0xAFFE); // bra -2 ; nop: a branch to itself
        store_be16(&rom[ENTRY + 2], 0x0009);
        write_file(dir.path("game.bin"), rom);
        write_file(dir.path("bios.bin"), std::vector<uint8_t>(0x8000, 0));
    }

    ProgramRun tavo(const std::string& args) { return run_tavo(dir.root(), "--headless --no-frame-image " + args); }

    static int count(const std::string& text, const std::string& what) { return count_of(text, what); }
};

TEST_F(TavoOutput, TraceLinesPrintWithVerboseOrTheirCategoryOnly) {
    struct Case {
        const char* options;
        bool video_traced;
    };
    const Case cases[] = {
        {"", false},
        {"-v", true},
        {"--verbose", true},
        {"--log video", true},
        {"--log serial", false},
        {"--log sound,video", true},
    };
    for (const Case& c : cases) {
        ProgramRun r = tavo(std::string(c.options) + " --frames 3 game.bin bios.bin");
        ASSERT_EQ(r.status, 0) << c.options << ": " << r.out;
        EXPECT_NE(r.out.find("SRAM"), std::string::npos) << c.options << ": the start-up fact always prints";
        EXPECT_EQ(count(r.out, "[Video] VSYNC start\n"), c.video_traced ? 3 : 0) << c.options;
        if (!c.video_traced) {
            EXPECT_EQ(count(r.out, "\n"), 1) << c.options << ": " << r.out;
        }
    }
}

TEST_F(TavoOutput, LogCategoryErrorsNameTheCategory) {
    ProgramRun r = tavo("--log video,vdp game.bin bios.bin");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("unknown category 'vdp'"), std::string::npos) << r.out;
}

// Someone watching a running program sees its lines within about a second, not at exit.
TEST_F(TavoOutput, StartUpLinesReachAWatcherWhileTheGameRuns) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (chdir(dir.root().c_str()) != 0)
            _exit(127);
        execl(TAVO_BINARY, "tavo", "--headless", "--no-frame-image", "game.bin", "bios.bin", (char*)nullptr);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    close(fds[1]);
    std::string seen;
    char buf[256];
    // Up to a minute for slow sanitizer builds; the program runs until it is stopped.
    for (int i = 0; i < 600 && seen.find('\n') == std::string::npos; i++) {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(fds[0], &ready);
        timeval wait{0, 100000};
        if (select(fds[0] + 1, &ready, nullptr, nullptr, &wait) > 0) {
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            seen.append(buf, static_cast<size_t>(n));
        }
    }
    int st = 0;
    bool still_running = waitpid(pid, &st, WNOHANG) == 0;
    kill(pid, SIGTERM);
    waitpid(pid, &st, 0);
    close(fds[0]);
    EXPECT_TRUE(still_running) << "the line came only when the program ended";
    EXPECT_EQ(seen, "Warning: SRAM not found\n");
}

// A cartridge of random words: its code soon runs into unrecognised words and exception storms,
// hammering unmapped space and unassigned registers.
TEST_F(TavoOutput, AGameRunningAstrayPrintsAFewHundredLinesAtMost) {
    std::mt19937 random(20261215); // fixed seed: the same cartridge every run
    std::vector<uint8_t> rom(0x10000, 0);
    store_be32(&rom[16], 0x02000000);
    store_be32(&rom[20], 0x02001FFF);
    for (size_t at = ENTRY; at < rom.size(); at += 2)
        store_be16(&rom[at], static_cast<uint16_t>(random()));
    write_file(dir.path("game.bin"), rom);

    ProgramRun quiet = tavo("--frames 20 game.bin bios.bin");
    ASSERT_EQ(quiet.status, 0) << quiet.out.substr(0, 2000);
    EXPECT_LE(count(quiet.out, "\n"), 300) << quiet.out.substr(0, 2000);
    EXPECT_NE(quiet.out.find("[SH2] unrecognized instr "), std::string::npos) << "the code did run astray";
    EXPECT_EQ(quiet.out.find("unmapped"), std::string::npos) << "unmapped accesses are traces";

    // With every trace on, the flood is there but held back: a count stands for the rest.
    ProgramRun verbose = tavo("-v --frames 20 game.bin bios.bin");
    ASSERT_EQ(verbose.status, 0);
    EXPECT_GT(count(verbose.out, "[SH2] unmapped "), 1000);
    EXPECT_GE(count(verbose.out, " more like it)\n") + count(verbose.out, " times)\n"), 1);
    EXPECT_LE(count(verbose.out, "\n"), 100000);
}

} // namespace
