/*
 * Tests how a cartridge image, its firmware and its save file are loaded, and how save RAM is
 * written back to disk. cart_with_sram builds a blank image whose big-endian header words at bytes
 * 16 and 20 give the first and last save RAM address; Cartridge::load reads the image, firmware
 * and save file into a MachineConfig and prints what it found, which capture collects.
 * SaveFileTest maps a 2 KiB save RAM through LoopyIO and writes it with SaveFile::write, which
 * works through a .tmp file beside the target, so a failed write leaves the old save in place.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/files.h"
#include "frontend/cartridge_files.h"
#include "devices/io/loopy_io.h"
#include "machine/machine_config.h"
#include "base/memory.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Apart from the two header words the image is zeros, 4 KiB long unless size says otherwise.
std::vector<uint8_t> cart_with_sram(uint32_t first, uint32_t last, size_t size = 0x1000) {
    std::vector<uint8_t> rom(size, 0);
    store_be32(&rom[16], first);
    store_be32(&rom[20], last);
    return rom;
}

std::string capture(const std::function<void()>& f) {
    ::testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

TEST(SaveFileName, ReplacesOnlyTheFileNamesExtension) {
    struct Case {
        const char* rom;
        const char* sav;
    };
    // Only the last component's extension is replaced: dots in folder names are kept, a name with
    // no dot or only a leading dot gets .sav appended, and .BIN becomes lowercase .sav.
    for (Case c : {Case{"game.bin", "game.sav"}, Case{"game", "game.sav"}, Case{"my.roms/game.bin", "my.roms/game.sav"},
                   Case{"./game.bin", "./game.sav"}, Case{"my.roms/game", "my.roms/game.sav"},
                   Case{"game.v1.bin", "game.v1.sav"}, Case{"../x/.hidden", "../x/.hidden.sav"},
                   Case{"/abs/path/GAME.BIN", "/abs/path/GAME.sav"}})
        EXPECT_EQ(Cartridge::derive_sram_path(c.rom), c.sav) << c.rom;
}

TEST(CartridgeHeader, SaveRamSizeComesFromTheHeaderWords) {
    // The size is last minus first plus one: 0x02001FFF gives 8192, last just below first gives 0,
    // and two below wraps to 0xFFFFFFFF.
    EXPECT_EQ(Cartridge::sram_size(cart_with_sram(0x02000000, 0x02001FFF)), 8192u);
    EXPECT_EQ(Cartridge::sram_size(cart_with_sram(0x02000000, 0x01FFFFFF)), 0u);
    EXPECT_EQ(Cartridge::sram_size(cart_with_sram(0x02000000, 0x01FFFFFE)), 0xFFFFFFFFu);
}

struct CartridgeLoad : ::testing::Test {
    TempDir dir;
    // Kept across the load calls of a test, so each check sees what the latest call stored.
    MachineConfig config;
    // dir is declared before these members, so it exists when their paths are built from it.
    std::string rom = dir.path("game.bin"), bios = dir.path("bios.bin");

    void SetUp() override { write_file(bios, std::vector<uint8_t>(0x8000, 0x11)); }

    // An empty optional means the load succeeded; the failures below return 1.
    std::optional<int> load() { return Cartridge::load(rom, bios, nullptr, config); }
};

TEST_F(CartridgeLoad, SaveFileIsCutOrPaddedToTheSaveRamSize) {
    write_file(rom, cart_with_sram(0x02000000, 0x02001FFF));
    // With no game.sav beside game.bin, save RAM starts as 8192 bytes of 0xFF and a warning is
    // printed.
    std::string out = capture([&] { EXPECT_FALSE(load()); });
    EXPECT_EQ(out, "Warning: SRAM not found\n");
    EXPECT_EQ(config.sram, std::vector<uint8_t>(8192, 0xFF));
    EXPECT_TRUE(config.sound_bios.empty());

    // A 10000-byte save is cut to the 8192 bytes the header asks for.
    write_file(dir.path("game.sav"), std::vector<uint8_t>(10000, 0x22));
    out = capture([&] { EXPECT_FALSE(load()); });
    EXPECT_EQ(out, "Successfully found SRAM\n");
    EXPECT_EQ(config.sram, std::vector<uint8_t>(8192, 0x22));

    // A 100-byte save fills bytes 0..99 and the rest stays 0xFF.
    write_file(dir.path("game.sav"), std::vector<uint8_t>(100, 0x33));
    capture([&] { EXPECT_FALSE(load()); });
    ASSERT_EQ(config.sram.size(), 8192u);
    EXPECT_EQ(config.sram[99], 0x33);
    EXPECT_EQ(config.sram[100], 0xFF);
    EXPECT_EQ(config.sram[8191], 0xFF);

    write_file(dir.path("game.sav"), {});
    EXPECT_EQ(capture([&] { load(); }), "Successfully found SRAM\n");
}

TEST_F(CartridgeLoad, RefusesImagesItCannotMap) {
    struct Case {
        std::vector<uint8_t> image;
        const char* message_start;
    };
    // 23 bytes is one short of holding both header words; a size that wraps is refused; 0x03000000
    // - 0x02000000 + 1 = 16777217 is one byte more than the window; and a 0x02000001-byte image is
    // too large even with no save RAM.
    std::vector<Case> cases = {
        {std::vector<uint8_t>(23, 0), "Cartridge image %s is too short"},
        {cart_with_sram(0x02000000, 0x01FFFFFE), "Cartridge image %s asks for 4294967295 bytes of save RAM"},
        {cart_with_sram(0x02000000, 0x03000000), "Cartridge image %s asks for 16777217 bytes"},
        {cart_with_sram(0x02000000, 0x01FFFFFF, 0x02000001), "Cartridge image %s is too large"},
    };
    for (const Case& c : cases) {
        write_file(rom, c.image);
        std::optional<int> status;
        std::string out = capture([&] { status = load(); });
        EXPECT_EQ(status, 1);
        char expected[512];
        // The rom path fills %s, and rfind at position 0 checks that the output begins with that
        // text.
        std::snprintf(expected, sizeof expected, c.message_start, rom.c_str());
        EXPECT_EQ(out.rfind(expected, 0), 0u) << out;
    }
    // The largest save RAM the window holds is accepted.
    write_file(rom, cart_with_sram(0x02000000, 0x02FFFFFF));
    capture([&] { EXPECT_FALSE(load()); });
    // 0x02FFFFFF - 0x02000000 + 1 = 0x1000000 bytes.
    EXPECT_EQ(config.sram.size(), 0x1000000u);
}

TEST_F(CartridgeLoad, MissingFilesStopAtTheFirstOne) {
    write_file(rom, cart_with_sram(0x02000000, 0x02001FFF));
    std::string missing = dir.path("nope.bin");
    std::optional<int> status;
    std::string out = capture([&] { status = Cartridge::load(rom, missing, &missing, config); });
    EXPECT_EQ(status, 1);
    // Only the missing firmware is printed, nothing about the image or a save file.
    EXPECT_EQ(out, "Failed to open " + missing + "\n");
    out = capture([&] { status = Cartridge::load(missing, bios, nullptr, config); });
    EXPECT_EQ(out, "Failed to open " + missing + "\n");
    // A folder opens but cannot be read: that is reported the same way.
    out = capture([&] { status = Cartridge::load(dir.path(""), bios, nullptr, config); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "Failed to open " + dir.path("") + "\n");
}

TEST_F(CartridgeLoad, ShortFirmwareIsAcceptedAndSaysSo) {
    write_file(rom, cart_with_sram(0x02000000, 0x02001FFF));
    write_file(bios, std::vector<uint8_t>(100, 0x44));
    std::string out = capture([&] { EXPECT_FALSE(load()); });
    EXPECT_NE(out.find("Firmware image " + bios + " is only 100 bytes"), std::string::npos) << out;
    // Memory::initialize pads the 100-byte firmware with zeros to 0x8000 bytes.
    Memory::initialize(config.bios);
    EXPECT_EQ(Memory::state->bios[99], 0x44);
    EXPECT_EQ(Memory::state->bios[100], 0);
    EXPECT_EQ(Memory::state->bios.size(), 0x8000u);
    Memory::shutdown();
}

struct SaveFileTest : ::testing::Test {
    TempDir dir;
    std::string sav = dir.path("game.sav");

    void SetUp() override {
        Memory::initialize(std::vector<uint8_t>(0x8000));
        // 0x02000000..0x020007FF is 2048 bytes, which load_cartridge pads to one 4096-byte page.
        LoopyIO::load_cartridge(cart_with_sram(0x02000000, 0x020007FF), std::vector<uint8_t>(2048, 0xFF));
    }
    void TearDown() override { Memory::shutdown(); }
    bool save() { return SaveFile::write(sav, LoopyIO::state.sram); }
};

TEST_F(SaveFileTest, IsDueEverySixtiethFrameAndHoldsTheWholePaddedSaveRam) {
    // End_frame calls 1 through 59 leave save_due clear; the 60th sets it.
    for (int frame = 1; frame < 60; frame++) {
        LoopyIO::end_frame();
        EXPECT_FALSE(LoopyIO::state.save_due) << frame;
    }
    LoopyIO::end_frame();
    ASSERT_TRUE(LoopyIO::state.save_due);
    ASSERT_TRUE(save());
    // The save RAM was padded to a whole page, and the file holds all of it.
    EXPECT_EQ(read_file(sav), std::vector<uint8_t>(4096, 0xFF));
    // A change in save RAM reaches the file on the next write.
    LoopyIO::state.sram[5] = 0x42;
    ASSERT_TRUE(save());
    EXPECT_EQ(read_file(sav)[5], 0x42);
}

TEST_F(SaveFileTest, AFailedWriteLeavesTheOldSaveIntactAndIsRetried) {
    write_file(sav, std::vector<uint8_t>(4096, 0x77));
    LoopyIO::state.sram[0] = 0x01;
    fs::create_directory(sav + ".tmp"); // the temporary file cannot be created
    // The write fails with exactly one printed line, and the old 4096 bytes of 0x77 stay as they
    // were.
    std::string out = capture([this] { EXPECT_FALSE(save()); });
    EXPECT_EQ(out.rfind("Failed to write save file " + sav, 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_EQ(read_file(sav), std::vector<uint8_t>(4096, 0x77));

    fs::remove(sav + ".tmp");
    // Once the folder is gone the same call succeeds and leaves no .tmp behind.
    EXPECT_TRUE(save());
    EXPECT_EQ(read_file(sav)[0], 0x01);
    EXPECT_FALSE(fs::exists(sav + ".tmp"));
}

TEST_F(SaveFileTest, ARenameOntoAFolderFailsWithoutLosingTheNewData) {
    // With a folder where the save file goes, the write fails, the folder is left in place and no
    // .tmp remains.
    fs::create_directory(sav);
    std::string out = capture([this] { EXPECT_FALSE(save()); });
    EXPECT_EQ(out.rfind("Failed to write save file " + sav, 0), 0u) << out;
    EXPECT_TRUE(fs::is_directory(sav));
    EXPECT_FALSE(fs::exists(sav + ".tmp"));
}

} // namespace
