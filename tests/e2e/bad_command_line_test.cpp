// Malformed command lines: every one gets one clear line naming what is wrong, exit status 1,
// and the machine is never started (no save file appears).

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/endian.h"
#include "temp_dir.h"

namespace {

constexpr const char* USAGE = "Args: <game ROM> <BIOS> [sound BIOS]";

std::vector<uint8_t> cartridge(uint32_t sram_start, uint32_t sram_end) {
    std::vector<uint8_t> rom(0x1000, 0);
    store_be32(&rom[16], sram_start);
    store_be32(&rom[20], sram_end);
    store_be16(&rom[0x480], 0xAFFE); // bra -2: wait here
    store_be16(&rom[0x482], 0x0009); // nop
    return rom;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

struct BadCase {
    const char* args;
    const char* line; // the first line printed contains this
    // The check needs the cartridge's header: the loader's line about the save file comes first.
    bool after_load = false;
};

// Options come before valid images unless the row is about the images.
constexpr BadCase CASES[] = {
    // --frames: missing, empty, negative, huge, not a number, twice.
    {"--headless game.bin bios.bin --frames", "frames"},
    {"--headless --frames '' game.bin bios.bin", "--frames needs a count of 0 or more, not ''"},
    {"--headless --frames= game.bin bios.bin", "--frames needs a count of 0 or more, not ''"},
    {"--headless --frames -1 game.bin bios.bin", "--frames needs a count of 0 or more, not '-1'"},
    {"--headless --frames 99999999999999999999 game.bin bios.bin", "not '99999999999999999999'"},
    {"--headless --frames ten game.bin bios.bin", "not 'ten'"},
    {"--headless --frames 1.5 game.bin bios.bin", "not '1.5'"},
    {"--headless --frames 1 --frames 2 game.bin bios.bin", "--frames is given twice"},
    // --wav: missing, empty, a folder, in a missing folder, over one of our own files, twice.
    {"--headless --frames 1 game.bin bios.bin --wav", "wav"},
    {"--headless --frames 1 --wav '' game.bin bios.bin", "--wav needs a file name"},
    {"--headless --frames 1 --wav folder game.bin bios.bin", "--wav folder is a folder, not a file"},
    {"--headless --frames 1 --wav nowhere/out.wav game.bin bios.bin", "the folder nowhere does not exist"},
    {"--headless --frames 1 --wav game.bin game.bin bios.bin", "--wav game.bin would overwrite the game ROM"},
    {"--headless --frames 1 --wav ./sound.bin game.bin bios.bin sound.bin", "would overwrite the sound BIOS"},
    {"--headless --frames 1 --wav game.sav game.bin bios.bin", "--wav game.sav would overwrite the save file"},
    {"--headless --frames 1 --wav a.wav --wav b.wav game.bin bios.bin", "--wav is given twice"},
    {"--headless --bogus game.bin bios.bin", "bogus"},
    // Images: empty paths, folders, missing, unreadable, the same file twice, bad headers.
    {"--headless --frames 1 '' bios.bin", "The game ROM path is empty"},
    {"--headless --frames 1 game.bin ''", "The BIOS path is empty"},
    {"--headless --frames 1 folder bios.bin", "Failed to open folder"},
    {"--headless --frames 1 game.bin folder", "Failed to open folder"},
    {"--headless --frames 1 game.bin bios.bin folder", "Failed to open folder"},
    {"--headless --frames 1 game.bin missing.bin", "Failed to open missing.bin"},
    // Tests run as root, so permissions cannot make a file unreadable; this one opens, but every
    // read of it fails.
    {"--headless --frames 1 game.bin /proc/self/mem", "Failed to open /proc/self/mem"},
    {"--headless --frames 1 game.bin game.bin", "game.bin is given twice, as the game ROM and as the BIOS"},
    {"--headless --frames 1 game.bin bios.bin ./bios.bin",
     "./bios.bin is given twice, as the BIOS and as the sound BIOS"},
    {"--headless --frames 1 short.bin bios.bin", "Cartridge image short.bin is too short"},
    {"--headless --frames 1 wrapped.bin bios.bin", "asks for 4294967281 bytes of save RAM"},
    {"--headless --frames 1 oversized.bin bios.bin",
     "asks for 33554432 bytes of save RAM, more than the save RAM window"},
    // --config: a folder or an unreadable file is not an empty config.
    {"--headless --frames 1 game.bin bios.bin --config", "config"},
    {"--headless --frames 1 --config '' game.bin bios.bin", "--config needs a file name"},
    {"--headless --frames 1 --config folder game.bin bios.bin", "folder: cannot read the config file: it is a folder"},
    {"--headless --frames 1 --config missing.toml game.bin bios.bin",
     "missing.toml: cannot read the config file: No such file"},
    {"--headless --frames 1 --config /proc/self/mem game.bin bios.bin",
     "/proc/self/mem: cannot read the config file: Input/output error"},
    {"--headless --frames 1 --config a.toml --config b.toml game.bin bios.bin", "--config is given twice"},
    // --log: the last of two would silently win.
    {"--headless --frames 1 game.bin bios.bin --log", "log"},
    {"--headless --frames 1 --log '' game.bin bios.bin", "--log needs one or more categories: sh2,"},
    {"--headless --frames 1 --log io,,video game.bin bios.bin", "--log: unknown category ''"},
    {"--headless --frames 1 --log io --log video game.bin bios.bin", "--log is given twice"},
    // --save-state: checked before the run, never over an image or the save file.
    {"--headless --frames 1 game.bin bios.bin --save-state", "save-state"},
    {"--headless --frames 1 --save-state '' game.bin bios.bin", "--save-state needs a file name"},
    {"--headless --frames 1 --save-state folder game.bin bios.bin", "--save-state folder is a folder, not a file"},
    {"--headless --frames 1 --save-state nowhere/a.state game.bin bios.bin", "the folder nowhere does not exist"},
    {"--headless --frames 1 --save-state game.bin game.bin bios.bin",
     "--save-state game.bin would overwrite the game ROM"},
    {"--headless --frames 1 --save-state ./bios.bin game.bin bios.bin",
     "--save-state ./bios.bin would overwrite the BIOS"},
    {"--headless --frames 1 --save-state sound.bin game.bin bios.bin sound.bin", "would overwrite the sound BIOS"},
    {"--headless --frames 1 --save-state game.sav game.bin bios.bin", "would overwrite the save file"},
    {"--headless --frames 1 --wav a.out --save-state a.out game.bin bios.bin",
     "--save-state a.out is also the --wav file"},
    {"--headless --frames 1 --save-state a.state --save-state b.state game.bin bios.bin",
     "--save-state is given twice"},
    // --load-state: a file that cannot be read is refused before the machine starts.
    {"--headless --frames 1 game.bin bios.bin --load-state", "load-state"},
    {"--headless --frames 1 --load-state '' game.bin bios.bin", "--load-state needs a file name"},
    {"--headless --frames 1 --load-state folder game.bin bios.bin", "--load-state folder is a folder, not a file"},
    {"--headless --frames 1 --load-state missing.state game.bin bios.bin",
     "--load-state missing.state: No such file or directory"},
    {"--headless --frames 1 --load-state /proc/self/mem game.bin bios.bin",
     "--load-state /proc/self/mem cannot be read: Input/output error"},
    {"--headless --frames 1 --load-state a.state --load-state b.state game.bin bios.bin",
     "--load-state is given twice"},
    // --gdb: a decimal port number.
    {"--headless --frames 1 game.bin bios.bin --gdb", "gdb"},
    {"--headless --frames 1 --gdb '' game.bin bios.bin", "--gdb needs a port number from 0 to 65535, not ''"},
    {"--headless --frames 1 --gdb -1 game.bin bios.bin", "not '-1'"},
    {"--headless --frames 1 --gdb 65536 game.bin bios.bin", "not '65536'"},
    {"--headless --frames 1 --gdb 99999999999999999999 game.bin bios.bin", "not '99999999999999999999'"},
    {"--headless --frames 1 --gdb port game.bin bios.bin", "not 'port'"},
    {"--headless --frames 1 --gdb 0x10 game.bin bios.bin", "not '0x10'"},
    {"--headless --frames 1 --gdb 1 --gdb 2 game.bin bios.bin", "--gdb is given twice"},
    // --script: empty, twice, --script-io alone.
    {"--headless --frames 1 --script '' game.bin bios.bin", "--script needs a file name"},
    {"--headless --frames 1 --script a.lua --script b.lua game.bin bios.bin", "--script is given twice"},
    {"--headless --frames 1 --script-io game.bin bios.bin", "--script-io needs --script"},
    // --until-sram: two numbers of 32 bits, the offset within save RAM.
    {"--headless --frames 1 game.bin bios.bin --until-sram", "until-sram"},
    {"--headless --frames 1 --until-sram '' game.bin bios.bin", "--until-sram : expected OFFSET=VALUE"},
    {"--headless --frames 1 --until-sram 4 game.bin bios.bin", "--until-sram 4: expected OFFSET=VALUE"},
    {"--headless --frames 1 --until-sram -4=1 game.bin bios.bin", "--until-sram -4=1: expected OFFSET=VALUE"},
    {"--headless --frames 1 --until-sram 4=0x100000000 game.bin bios.bin", "expected OFFSET=VALUE"},
    {"--headless --frames 1 --until-sram x=1 game.bin bios.bin", "--until-sram x=1: expected OFFSET=VALUE"},
    {"--headless --frames 1 --until-sram 8190=1 game.bin bios.bin",
     "--until-sram: offset 8190 lies past the save RAM (8192 bytes)", true},
    {"--headless --frames 1 --until-sram 4294967295=1 game.bin bios.bin", "offset 4294967295 lies past", true},
    {"--headless --frames 1 --until-sram 0=1 --until-sram 4=1 game.bin bios.bin", "--until-sram is given twice"},
    // --trace: opened for writing, so never over an image.
    {"--headless --frames 1 game.bin bios.bin --trace", "trace"},
    {"--headless --frames 1 --trace '' game.bin bios.bin", "--trace needs a file name"},
    {"--headless --frames 1 --trace folder game.bin bios.bin", "--trace folder is a folder, not a file"},
    {"--headless --frames 1 --trace nowhere/t.txt game.bin bios.bin", "the folder nowhere does not exist"},
    {"--headless --frames 1 --trace game.bin game.bin bios.bin", "--trace game.bin would overwrite the game ROM"},
    {"--headless --frames 1 --save-state t.out --trace t.out game.bin bios.bin",
     "--trace t.out is also the --save-state file"},
    {"--headless --frames 1 --trace a.txt --trace b.txt game.bin bios.bin", "--trace is given twice"},
};

TEST(BadCommandLine, EachGetsOneClearLineAndExit1) {
    TempDir dir;
    write_file(dir.path("game.bin"), cartridge(0x02000000, 0x02001FFF));
    write_file(dir.path("bios.bin"), std::vector<uint8_t>(0x8000, 0));
    write_file(dir.path("sound.bin"), std::vector<uint8_t>(64, 0));
    write_file(dir.path("short.bin"), std::vector<uint8_t>(20, 0));
    write_file(dir.path("wrapped.bin"), cartridge(0x02000000, 0x01FFFFF0));   // end far below start
    write_file(dir.path("oversized.bin"), cartridge(0x02000000, 0x03FFFFFF)); // 32 MiB: past the window
    std::filesystem::create_directory(dir.path("folder"));

    for (const BadCase& c : CASES) {
        ProgramRun r = run_tavo(dir.root(), c.args);
        std::vector<std::string> out = lines(r.out);
        if (c.after_load && !out.empty() && out[0] == "Warning: SRAM not found")
            out.erase(out.begin());
        EXPECT_EQ(r.status, 1) << c.args << "\n" << r.out;
        ASSERT_FALSE(out.empty()) << c.args;
        EXPECT_NE(out[0].find(c.line), std::string::npos) << c.args << "\n" << r.out;
        // The line, and for a malformed option the usage line after it; nothing else.
        EXPECT_LE(out.size(), 2u) << c.args << "\n" << r.out;
        if (out.size() == 2) {
            EXPECT_EQ(out[1], USAGE) << c.args;
        }
        EXPECT_FALSE(std::filesystem::exists(dir.path("game.sav"))) << c.args << ": the machine started";
        EXPECT_EQ(read_file(dir.path("game.bin")), cartridge(0x02000000, 0x02001FFF)) << c.args;
        EXPECT_EQ(read_file(dir.path("bios.bin")), std::vector<uint8_t>(0x8000, 0)) << c.args;
    }
}

} // namespace
