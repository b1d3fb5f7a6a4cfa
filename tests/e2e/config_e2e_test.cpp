// The program and its config file: the default path, --config, and a bad file ending the run
// with one line before anything starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/endian.h"
#include "temp_dir.h"

namespace {

struct ConfigProgram : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        std::vector<uint8_t> rom(0x1000, 0);
        store_be32(&rom[16], 0x02000000);
        store_be32(&rom[20], 0x02001FFF);
        store_be16(&rom[0x480], 0xAFFE); // bra to itself
        store_be16(&rom[0x482], 0x0009); // nop
        write_file(dir.path("game.bin"), rom);
        write_file(dir.path("bios.bin"), std::vector<uint8_t>(0x8000, 0));
    }
    void write_text(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(dir.path(name)).parent_path());
        std::ofstream(dir.path(name)) << text;
    }
};

TEST_F(ConfigProgram, ABadFileEndsTheRunWithOneLineNamingFileAndLine) {
    // The default file (XDG_CONFIG_HOME is the test's folder).
    write_text("tavo/config.toml", "[video]\nscale = 2\n[audio]\nloudness = 3\n");
    ProgramRun r = run_tavo(dir.root(), "--headless --frames 1 game.bin bios.bin");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, dir.path("tavo/config.toml") + ":4: unknown key \"loudness\" in [audio]\n");

    // --config names another; the default one is then not read.
    write_text("mine.toml", "[keyboard]\nup = \"Nokey\"\n");
    r = run_tavo(dir.root(), "--config mine.toml --headless --frames 1 game.bin bios.bin");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "mine.toml:2: keyboard.up: unknown key name \"Nokey\"\n");

    r = run_tavo(dir.root(), "--config missing.toml --headless --frames 1 game.bin bios.bin");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("missing.toml: cannot read the config file: ", 0), 0u) << r.out;
}

TEST_F(ConfigProgram, AGoodFileOrNoneRunsAndHelpNamesTheDefaultPath) {
    ProgramRun r = run_tavo(dir.root(), "--headless --frames 2 game.bin bios.bin");
    EXPECT_EQ(r.status, 0) << r.out;
    write_text("mine.toml", "fast_forward_cap = 4\n[video]\nscale = 3\n[keyboard]\na = [\"K\", \"L\"]\n");
    r = run_tavo(dir.root(), "--config mine.toml --headless --frames 2 game.bin bios.bin");
    EXPECT_EQ(r.status, 0) << r.out;
    ProgramRun help = run_tavo(dir.root(), "--help");
    EXPECT_NE(help.out.find(dir.path("tavo/config.toml")), std::string::npos) << help.out;
}

} // namespace
