// The tavo program as a test runner and under gdb-multiarch: --until-sram, --trace, and the GDB
// stub driven by the real debugger and by a raw socket with bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/endian.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;

constexpr auto WAIT_LIMIT = 60s; // generous, for sanitizer builds

std::string cart_file(const char* ext) { return std::string(TAVO_CART_DIR) + "/debug_target" + ext; }

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A tavo process with --gdb 0, its output going to a file in the folder.
struct TavoUnderDebugger {
    pid_t pid = -1;
    int port = 0;
    std::string out_path;

    TavoUnderDebugger(const TempDir& dir, const std::string& extra_args) {
        out_path = dir.path("tavo.out");
        std::filesystem::remove(out_path); // a previous run's address must not be read
        pid = fork();
        if (pid == 0) {
            if (chdir(dir.root().c_str()) != 0 || !freopen("tavo.out", "w", stdout))
                _exit(127);
            dup2(STDOUT_FILENO, STDERR_FILENO);
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            std::string cmd = std::string("exec '") + TAVO_BINARY + "' --headless --no-frame-image --gdb 0 " +
                              extra_args + " game.bin bios.bin";
            execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
            _exit(127);
        }
        // The stub names its address on one line before it waits.
        const std::string marker = "waiting for a debugger on 127.0.0.1:";
        for (auto start = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - start < WAIT_LIMIT;) {
            std::string out = read_text(out_path);
            size_t at = out.find(marker);
            if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
                port = std::stoi(out.substr(at + marker.size()));
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    ~TavoUnderDebugger() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // The exit status once the process ends, or -1 if it does not end in time (it is then killed).
    int wait_exit() {
        int st = 0;
        for (auto start = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - start < WAIT_LIMIT;) {
            if (waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    std::string output() const { return read_text(out_path); }
};

// gdb-multiarch in batch mode with the cartridge's ELF; `interrupt_after` (when given) is text in
// gdb's output after which the test presses Ctrl-C (SIGINT to gdb, which sends it to the target).
std::string run_gdb(const TempDir& dir, int port, const std::vector<std::string>& commands,
                    const std::string& interrupt_after = "") {
    std::string out_path = dir.path("gdb.out");
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(out_path.c_str(), "w", stdout))
            _exit(127);
        dup2(STDOUT_FILENO, STDERR_FILENO);
        std::vector<std::string> args = {"gdb-multiarch", "-batch", "-nx", "-ex",
                                         "target remote 127.0.0.1:" + std::to_string(port)};
        for (const std::string& c : commands) {
            args.push_back("-ex");
            args.push_back(c);
        }
        args.push_back(cart_file(".elf"));
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("gdb-multiarch", argv.data());
        _exit(127);
    }
    bool interrupted = interrupt_after.empty();
    int st = 0;
    for (auto start = std::chrono::steady_clock::now(); waitpid(pid, &st, WNOHANG) == 0;) {
        if (std::chrono::steady_clock::now() - start > WAIT_LIMIT) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            break;
        }
        if (!interrupted && read_text(out_path).find(interrupt_after) != std::string::npos) {
            std::this_thread::sleep_for(300ms); // gdb has sent the continue and the machine runs
            kill(pid, SIGINT);
            interrupted = true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return read_text(out_path);
}

// A packet with its checksum.
std::string packet(const std::string& body) {
    uint8_t sum = 0;
    for (char c : body)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum);
    return "$" + body + tail;
}

struct DebugRun : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(cart_file(".elf")));
        std::filesystem::copy_file(cart_file(".bin"), dir.path("game.bin"));
        write_file(dir.path("bios.bin"), std::vector<uint8_t>(0x8000, 0));
    }
};

TEST_F(DebugRun, GdbAttachesBreaksStepsWatchesInterruptsAndKills) {
    TavoUnderDebugger tavo(dir, "--headless");
    ASSERT_GT(tavo.port, 0) << tavo.output();
    std::string out = run_gdb(dir, tavo.port, {"p/x $pc",         "p $r1",
                                               "break call_bump", "continue",
                                               "p $r1",           "set $r5 = 0x1234",
                                               "p/x $r5",         "set {int}0x02000010 = 0xabcd",
                                               "x/wx 0x02000010", "stepi",
                                               "p/x $pc",         "p $r3",
                                               "delete",          "watch *(int*)0x02000004",
                                               "continue",        "delete",
                                               "echo RUNNING\\n", "continue",
                                               "p $r1",           "kill"},
                              "RUNNING");
    const char* expected[] = {
        "$1 = 0xe000480",             // reset: the cartridge's entry
        "$2 = 0",                     // r1 at reset
        "Breakpoint 1, call_bump ()", // break at a label, continue
        "$3 = 1",                     // r1 after one pass of the loop
        "$4 = 0x1234",                // a register written and read back
        "0x2000010:\t0x0000abcd",     // memory written and read back
        "$5 = 0xe0004b0",             // stepi over bsr lands in bump: branch and slot together
        "$6 = 1",                     // r3, set in the slot
        "Hardware watchpoint 2: *(int*)0x02000004",
        "Old value = -1", // a fresh save RAM is all 0xFF
        "New value = 1",
        "Program received signal SIGINT", // Ctrl-C on the running machine
        "$7 = 300000",                    // it ran the whole loop before the interrupt
        "[Inferior 1 (Remote target) killed]",
    };
    size_t at = 0;
    for (const char* e : expected) {
        size_t found = out.find(e, at);
        EXPECT_NE(found, std::string::npos) << "missing, in order: " << e << "\n" << out;
        if (found != std::string::npos)
            at = found;
    }
    EXPECT_EQ(tavo.wait_exit(), 0) << tavo.output();
    // Killing shuts down normally: the save file holds what the debugger wrote.
    std::vector<uint8_t> sav = read_file(dir.path("game.sav"));
    ASSERT_EQ(sav.size(), 8192u);
    EXPECT_EQ(load_be32(&sav[0x10]), 0xABCDu);
}

TEST_F(DebugRun, DetachLetsTheGameFinishWithTheSaveRamOfAnUndisturbedRun) {
    ProgramRun plain = run_tavo(dir.root(), "--headless --no-frame-image --until-sram 0=0x600DF00D game.bin bios.bin");
    ASSERT_EQ(plain.status, 0) << plain.out;
    std::vector<uint8_t> plain_sav = read_file(dir.path("game.sav"));
    std::filesystem::remove(dir.path("game.sav"));

    // Headless, and in the window (which keeps drawing while the machine is stopped).
    for (const char* mode : {"--headless", ""}) {
        std::filesystem::remove(dir.path("game.sav"));
        TavoUnderDebugger tavo(dir, std::string(mode) + " --until-sram 0=0x600DF00D");
        ASSERT_GT(tavo.port, 0) << tavo.output();
        std::string out = run_gdb(dir, tavo.port,
                                  {"break call_bump", "continue", "continue", "stepi", "stepi", "delete",
                                   "watch *(int*)0x02000004", "continue", "delete", "detach"});
        EXPECT_NE(out.find("detached"), std::string::npos) << mode << "\n" << out;
        EXPECT_EQ(tavo.wait_exit(), 0) << mode << "\n" << tavo.output();
        EXPECT_EQ(read_file(dir.path("game.sav")), plain_sav) << mode;
    }
}

// A client on a raw socket.
struct Client {
    int fd = -1;
    explicit Client(int port) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~Client() {
        if (fd >= 0)
            close(fd);
    }
    void send_bytes(const std::string& b) { ASSERT_EQ(send(fd, b.data(), b.size(), MSG_NOSIGNAL), (ssize_t)b.size()); }
    // What arrives until `want` bytes came or the line goes quiet for a while.
    std::string receive(size_t want) {
        std::string got;
        while (got.size() < want) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0)
                break;
            char buf[8192];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
};

TEST_F(DebugRun, MalformedInputGetsAnErrorOrIsDroppedAndTheStubCarriesOn) {
    TavoUnderDebugger tavo(dir, "--headless");
    ASSERT_GT(tavo.port, 0) << tavo.output();
    {
        Client c(tavo.port);
        ASSERT_GE(c.fd, 0);
        struct Case {
            const char* what;
            std::string bytes;
            std::string reply;
        } cases[] = {
            {"bad checksum", "$g#00", "-"},
            {"checksum not hex", "$g#xy", "-"},
            {"overlong packet", "$M2000000,1000:" + std::string(9000, '0') + "#00", "-"},
            {"address past the map", packet("m3000000,4"), "+" + packet("E01")},
            {"length past the limit", packet("m2000000,100000"), "+" + packet("E01")},
            {"device register", packet("m4058000,2"), "+" + packet("E01")},
            {"register number too high", packet("p40"), "+" + packet("E01")},
            {"write without data", packet("M2000000,4"), "+" + packet("E01")},
            {"breakpoint without address", packet("Z0"), "+" + packet("E01")},
            {"empty packet", "$#00", "+$#00"},
            {"unknown packet", packet("jump"), "+$#00"},
            {"binary noise", std::string("\xff\x00\x7d\x23", 4), ""},
            {"still answering", packet("?"), "+$T05#b9"},
        };
        for (const Case& k : cases) {
            c.send_bytes(k.bytes);
            EXPECT_EQ(c.receive(k.reply.size()), k.reply) << k.what;
        }
        c.send_bytes("$m0,"); // and gone in the middle of a packet
    }
    // The machine runs on without a debugger and takes the next one.
    std::this_thread::sleep_for(200ms);
    {
        Client c(tavo.port);
        ASSERT_GE(c.fd, 0);
        c.send_bytes("$?#3f");
        EXPECT_EQ(c.receive(8), "+$T05#b9");
        c.send_bytes("$k#6b");
    }
    EXPECT_EQ(tavo.wait_exit(), 0);
    std::string log = tavo.output();
    EXPECT_NE(log.find("[GDB] packet with a bad checksum dropped"), std::string::npos) << log;
    EXPECT_NE(log.find("[GDB] packet longer than"), std::string::npos) << log;
    EXPECT_NE(log.find("[GDB] debugger disconnected; the machine runs on"), std::string::npos) << log;
}

TEST_F(DebugRun, UntilSramPassesFailsAtTheLimitAndRefusesBadValues) {
    ProgramRun pass = run_tavo(dir.root(), "--headless --no-frame-image --until-sram 8=300000 game.bin bios.bin");
    EXPECT_EQ(pass.status, 0) << pass.out;
    EXPECT_NE(pass.out.find("Save RAM word at 8 is 0x000493E0"), std::string::npos) << pass.out;
    ProgramRun hex = run_tavo(dir.root(), "--headless --no-frame-image --until-sram 0x0=0x600DF00D --frames 100 "
                                          "game.bin bios.bin");
    EXPECT_EQ(hex.status, 0) << hex.out;

    std::filesystem::remove(dir.path("game.sav")); // the save RAM starts afresh
    ProgramRun limit = run_tavo(dir.root(), "--headless --no-frame-image --frames 3 --until-sram 8=300000 "
                                            "game.bin bios.bin");
    EXPECT_EQ(limit.status, 2) << limit.out;
    EXPECT_NE(limit.out.find("not 0x000493E0, after the limit of 3 frames"), std::string::npos) << limit.out;
    EXPECT_EQ(read_file(dir.path("game.sav")).size(), 8192u); // shut down normally all the same

    for (const char* bad : {"16", "16=", "=5", "x=1", "16=0x1FFFFFFFF", "-4=0", "16=0x64x", "8189=0", "8192=0"}) {
        ProgramRun r = run_tavo(dir.root(), std::string("--headless --until-sram ") + bad + " game.bin bios.bin");
        EXPECT_EQ(r.status, 1) << bad << ": " << r.out;
        // One line says what was wrong (after the save file's start-up line, for an offset).
        EXPECT_EQ(r.out.find("--until-sram"), r.out.rfind('\n', r.out.size() - 2) + 1) << bad << ": " << r.out;
        EXPECT_EQ(r.out.find("--until-sram"), r.out.rfind("--until-sram")) << bad << ": " << r.out;
    }
}

TEST_F(DebugRun, TraceWritesEachInstructionWithTheRegistersItChanged) {
    ProgramRun r = run_tavo(dir.root(), "--headless --no-frame-image --frames 1 --trace trace.txt game.bin bios.bin");
    ASSERT_EQ(r.status, 0) << r.out;
    std::istringstream trace(read_text(dir.path("trace.txt")));
    std::string line;
    std::vector<std::string> first;
    while (first.size() < 7 && std::getline(trace, line))
        first.push_back(line);
    const std::vector<std::string> expected = {
        "0E000480 E100 mov #0,r1",
        "0E000482 D20D mov.l 0xe0004b8,r2     r2=000493E0",
        "0E000484 7101 add #1,r1              r1=00000001",
        "0E000486 B013 bsr 0xe0004b0          pr=0E00048A",
        "0E000488 6313 mov r1,r3              r3=00000001", // the slot, on its own line
        "0E0004B0 D402 mov.l 0xe0004bc,r4     r4=02000004",
        "0E0004B2 2432 mov.l r3,@r4",
    };
    EXPECT_EQ(first, expected);
    ProgramRun bad = run_tavo(dir.root(), "--headless --frames 1 --trace no/such/dir/t.txt game.bin bios.bin");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("no/such/dir/t.txt"), std::string::npos) << bad.out;
}

TEST_F(DebugRun, HelpSaysTheStubListensOnThisMachineOnly) {
    ProgramRun help = run_tavo(dir.root(), "--help");
    for (const char* text : {"--gdb", "127.0.0.1", "--until-sram", "--trace"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
}

} // namespace
