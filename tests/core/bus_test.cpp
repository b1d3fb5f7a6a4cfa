/*
 * Checks the emulated bus against a fixed machine: each BusTest builds a patterned firmware image
 * and a 5000-byte cartridge with 8 KiB of save RAM in SetUp, and frees memory in TearDown, so
 * every test starts from the same bytes. The tests read and write through Bus at chosen addresses
 * and compare the results with the patterns SetUp wrote. They cover mirrors, big-endian order,
 * page padding of the cartridge, where device windows end, and accesses split byte by byte across
 * a page end. Unmapped accesses print a line to stdout, which log_of captures and compares
 * exactly. The last test pairs Memory's code watch with bus writes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "devices/io/loopy_io.h"
#include "machine/machine_config.h"
#include "base/memory.h"
#include "devices/sh2/onchip.h"
#include "log_traces.h"

namespace {

struct BusTest : ::testing::Test {
    ScopedTraces traces{Log::bit(Log::SH2)}; // the unmapped-access lines

    void SetUp() override {
        std::vector<uint8_t> bios(Memory::BIOS_SIZE);
        // Each byte is i*7+1, so bytes 0 and 1 are 0x01 and 0x08 and read16(0) gives 0x0108 in
        // big-endian order; neighbouring bytes differ, so a wrong offset shows.
        for (size_t i = 0; i < bios.size(); i++)
            bios[i] = static_cast<uint8_t>(i * 7 + 1);
        Memory::initialize(bios);
        MachineConfig config;
        // 5000 bytes is not a whole number of 4096-byte pages, so the bytes from 5000 up to 0x2000
        // show the padding; each ROM byte is its index XOR 0x5A.
        config.rom.assign(5000, 0);
        for (size_t i = 0; i < config.rom.size(); i++)
            config.rom[i] = static_cast<uint8_t>(i ^ 0x5A);
        config.sram.assign(8192, 0xFF);
        LoopyIO::load_cartridge(config.rom, config.sram);
    }
    void TearDown() override { Memory::shutdown(); }

    static std::string hex(uint32_t value) {
        char text[9];
        // Eight uppercase hex digits with leading zeros plus the terminator fill the 9-byte
        // buffer, matching how the bus log prints addresses.
        std::snprintf(text, sizeof text, "%08X", value);
        return text;
    }

    template <class F> std::string log_of(F&& f) {
        ::testing::internal::CaptureStdout();
        f();
        // Flushing before the capture ends moves any text still in stdout's buffer into the
        // capture, so a line printed by f is not lost or left for a later test.
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST(BusTranslate, FoldsTheAddressSpace) {
    struct Case {
        uint32_t in, out;
    };
    // 0x08000000 and 0x20000000 land on 0, 0x0E000480 on 0x06000480 and 0x1F000010 on 0x0F000010,
    // yet 0x0F000000 and 0x07FFFFFF pass through unchanged.
    for (Case c : {Case{0x00000000, 0x00000000}, Case{0x08000000, 0x00000000}, Case{0x20000000, 0x00000000},
                   Case{0x0E000480, 0x06000480}, Case{0xFFFFFE00, 0x0FFFFE00}, Case{0x1F000010, 0x0F000010},
                   Case{0x0F000000, 0x0F000000}, Case{0x0EFFFFFF, 0x06FFFFFF}, Case{0x07FFFFFF, 0x07FFFFFF},
                   Case{0x8405D010, 0x0405D010}})
        EXPECT_EQ(Bus::translate(c.in), c.out) << std::hex << c.in;
}

TEST_F(BusTest, FirmwareIsSeenThroughEveryMirrorAndIsWritable) {
    uint16_t first = Bus::read16(0);
    EXPECT_EQ(first, 0x0108);
    EXPECT_EQ(Bus::read16(0x08000000), first);
    EXPECT_EQ(Bus::read16(0x20000000), first);
    // Firmware addresses take writes: byte 0x10 held 0x71 (0x10*7+1) before this store.
    Bus::write8(0x10, 0xAB);
    EXPECT_EQ(Bus::read8(0x10), 0xAB);
}

TEST_F(BusTest, WorkRamIsBigEndianAndMirrored32Times) {
    // The reads at 0x01080000 and 0x01F80000 are the second and the 32nd copy, since (0x01F80000 -
    // 0x01000000) / 0x80000 = 31, and 0x09F80000 reaches the same word through the 0x08000000 fold
    // as well.
    Bus::write32(0x01000000, 0x12345678);
    EXPECT_EQ(Bus::read8(0x01000000), 0x12);
    EXPECT_EQ(Bus::read8(0x01000003), 0x78);
    EXPECT_EQ(Bus::read16(0x01000002), 0x5678);
    EXPECT_EQ(Bus::read32(0x01080000), 0x12345678u);
    EXPECT_EQ(Bus::read32(0x01F80000), 0x12345678u);
    EXPECT_EQ(Bus::read32(0x09F80000), 0x12345678u);
}

TEST_F(BusTest, CartridgeRomIsPaddedToWholePagesAndSaveRamIsMapped) {
    // The cartridge is seen at both 0x0E000000 and 0x06000000; the last ROM byte, index 4999, sits
    // at offset 0x1387, and the bytes after it up to 0x1FFF read as 0xFF.
    EXPECT_EQ(Bus::read8(0x0E000480), static_cast<uint8_t>(0x480 ^ 0x5A));
    EXPECT_EQ(Bus::read8(0x06001387), static_cast<uint8_t>(4999 ^ 0x5A));
    EXPECT_EQ(Bus::read8(0x06001388), 0xFF); // padding
    EXPECT_EQ(Bus::read8(0x06001FFF), 0xFF);
    // One past the padded end, the read returns 0 and logs its address.
    EXPECT_EQ(log_of([] { EXPECT_EQ(Bus::read8(0x06002000), 0); }), "[SH2] unmapped read8 06002000\n");
    // A 16-bit store puts its high byte 0xBE first, at save RAM offset 0x1FFE.
    Bus::write16(0x02001FFE, 0xBEEF);
    EXPECT_EQ(LoopyIO::state.sram[0x1FFE], 0xBE);
    EXPECT_EQ(LoopyIO::state.sram[0x1FFF], 0xEF);
}

TEST_F(BusTest, UnmappedAccessesAreLoggedWithTheTranslatedAddress) {
    struct Case {
        std::function<void()> access;
        const char* line;
    };
    // The log shows the translated address: 0x0B000001 prints as 03000001 and 0xFFFFFE00 as
    // 0FFFFE00; writes print the value in as many hex digits as their width.
    std::vector<Case> cases = {
        {[] { EXPECT_EQ(Bus::read16(0x03000000), 0); }, "[SH2] unmapped read16 03000000\n"},
        {[] { EXPECT_EQ(Bus::read32(0xFFFFFE00), 0u); }, "[SH2] unmapped read32 0FFFFE00\n"},
        {[] { Bus::write8(0x0B000001, 0x1FF & 0xFF); }, "[SH2] unmapped write8 03000001: FF\n"},
        {[] { Bus::write16(0x03000002, 0xABCD); }, "[SH2] unmapped write16 03000002: ABCD\n"},
        {[] { Bus::write32(0x03000004, 0xDEADBEEF); }, "[SH2] unmapped write32 03000004: DEADBEEF\n"},
        {[] { EXPECT_EQ(Bus::read16(0x04053000), 0); }, "[SH2] unmapped read16 04053000\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(log_of(c.access), c.line);
}

// The decode table gives each device the window its header names: the last word of a window
// reaches the device, the next address (in the same page, for the small windows) is unmapped, and
// only memory without side effects can be peeked.
TEST_F(BusTest, DeviceWindowsEndWhereTheirDevicesSay) {
    struct Case {
        uint32_t last_word; // the window's last 16-bit word
        bool peekable;
    };
    // Of these windows, peek8 returns true only for the one ending at 0x0F0003FE.
    for (Case c : {Case{0x0F0003FE, true}, Case{0x040501FE, false}, Case{0x040511FE, false}, Case{0x040521FE, false},
                   Case{0x0405FFFE, false}, Case{0x0409FFFE, false}}) {
        // The window's last word must print no unmapped line; the word after it must print exactly
        // one line with its address and read as 0.
        std::string inside = log_of([&] { Bus::read16(c.last_word); });
        EXPECT_EQ(inside.find("[SH2] unmapped"), std::string::npos) << std::hex << c.last_word << ": " << inside;
        uint16_t next = 0xFFFF;
        std::string outside = log_of([&] { next = Bus::read16(c.last_word + 2); });
        EXPECT_EQ(outside, "[SH2] unmapped read16 " + hex(c.last_word + 2) + "\n");
        EXPECT_EQ(next, 0);
        uint8_t value = 0;
        EXPECT_EQ(Bus::peek8(c.last_word, value), c.peekable) << std::hex << c.last_word;
    }
}

TEST_F(BusTest, OnChipRamAnswersThroughItsMirror) {
    Bus::write8(0x0F000000, 0x12);
    // A byte store at an even address becomes the high half of the 16-bit word there.
    EXPECT_EQ(Bus::read16(0x0F000000) >> 8, 0x12);
    // 0x1F000004 folds onto 0x0F000004, so the store through the mirror is read back at the base
    // address, and byte 5 is the second byte of the big-endian value.
    Bus::write32(0x1F000004, 0x11223344);
    EXPECT_EQ(Bus::read32(0x0F000004), 0x11223344u);
    EXPECT_EQ(Bus::read8(0x0F000005), 0x22);
}

TEST_F(BusTest, AccessesRunningPastAPageEndGoByteByByte) {
    // The last bytes of the firmware's 32 KiB lie next to an unmapped page.
    Bus::write8(0x7FFF, 0xAA);
    // 0x7FFF gives 0xAA and the byte at 0x8000 comes from the unmapped page as 0, so the word is
    // 0xAA00 and only 0x8000 is logged.
    std::string log = log_of([] { EXPECT_EQ(Bus::read16(0x7FFF), 0xAA00); });
    EXPECT_EQ(log, "[SH2] unmapped read8 00008000\n");
    // The two in-page bytes fill the top half of the value; the two past the end read 0 and log
    // one line each.
    log = log_of([] { EXPECT_EQ(Bus::read32(0x7FFE), static_cast<uint32_t>(Bus::read8(0x7FFE)) << 24 | 0xAA0000); });
    EXPECT_EQ(log, "[SH2] unmapped read8 00008000\n[SH2] unmapped read8 00008001\n");
    // 0x11, 0x22 and 0x33 land at 0x7FFD..0x7FFF; only 0x44 falls past the page and is logged as
    // an unmapped byte write.
    log = log_of([] { Bus::write32(0x7FFD, 0x11223344); });
    EXPECT_EQ(log, "[SH2] unmapped write8 00008000: 44\n");
    EXPECT_EQ(Bus::read8(0x7FFD), 0x11);
    EXPECT_EQ(Bus::read8(0x7FFF), 0x33);
    // Between two RAM pages, the bytes come from both.
    Bus::write32(0x01000FFE, 0xCAFEF00D);
    EXPECT_EQ(Bus::read16(0x01000FFE), 0xCAFE);
    EXPECT_EQ(Bus::read16(0x01001000), 0xF00D);
    // From 0x01000FFF the bytes are FE, F0 and 0D from the store above, then whatever sits at
    // 0x01001002.
    EXPECT_EQ(Bus::read32(0x01000FFF), 0xFEF00D00u | Bus::read8(0x01001002));
}

TEST_F(BusTest, OddAddressesUseTheBytesFromThereOn) {
    Bus::write32(0x01000010, 0x01020304);
    Bus::write32(0x01000014, 0x05060708);
    // With bytes 01..08 stored from 0x01000010, misaligned reads are not rounded down: 0x11 gives
    // 0x0203 and 0x13 gives 0x04050607.
    EXPECT_EQ(Bus::read16(0x01000011), 0x0203);
    EXPECT_EQ(Bus::read32(0x01000013), 0x04050607u);
}

// The tables hold every mirror: each way of writing an address is seen by each way of reading it.
TEST_F(BusTest, MirrorsAreFilledIntoTheTables) {
    struct Case {
        uint32_t write, read;
    };
    const Case cases[] = {
        {0x09000020, 0x01000020}, {0xF1F80024, 0x01000024}, {0x0E000000, 0x06000000},
        {0x08000010, 0x20000010}, {0x0A000000, 0x02000000},
    };
    // Incremented before each store, so no case can pass on a value an earlier case left behind.
    uint32_t value = 0x10203040;
    for (const Case& c : cases) {
        Bus::write32(c.write, ++value);
        EXPECT_EQ(Bus::read32(c.read), value) << std::hex << c.write;
        // Both forms of the address must resolve to the same host page, not just show the same
        // value.
        EXPECT_EQ(Memory::host_page(c.write), Memory::host_page(c.read)) << std::hex << c.write;
    }
    // 0x0F000000 is not folded onto 0x07000000: it stays the on-chip RAM.
    EXPECT_EQ(Memory::host_page(0x0F000000), Memory::NO_HOST_PAGE);
    EXPECT_EQ(Memory::host_page(0x0405D000), Memory::NO_HOST_PAGE);
}

// A watched page takes its writes through the slow path, whichever mirror and width they use:
// the first write bumps the page's generation and ends the watch; reads never do.
TEST_F(BusTest, WritesToWatchedCodeBumpItsGenerationOnce) {
    struct Case {
        uint32_t watch, write;
        int width;
    };
    // The third case writes four bytes at 0x01000FFE, two of them in the next page, and the
    // watched page is still bumped just once.
    const Case cases[] = {
        {0x01000100, 0x09F80102, 2}, {0x01000100, 0x01000101, 1}, {0x01000FFC, 0x01000FFE, 4}, // crosses
        {0x06000000, 0x0E000010, 4}, {0x00000000, 0x08000003, 4}, {0x02000010, 0x02000FF0, 2},
    };
    for (const Case& c : cases) {
        uint32_t host = Memory::host_page(c.watch);
        uint32_t generation = Memory::code_generation(host);
        Memory::watch_code(host);
        // Reading the watched word must leave the generation as it was.
        EXPECT_EQ(Bus::read32(c.watch & ~3u), Bus::read32(c.watch & ~3u));
        EXPECT_EQ(Memory::code_generation(host), generation) << "a read bumped it";
        if (c.width == 1)
            Bus::write8(c.write, 0x5A);
        else if (c.width == 2)
            Bus::write16(c.write, 0x5A5A);
        else
            Bus::write32(c.write, 0x5A5A5A5A);
        // The first byte of each write is 0x5A whatever its width, so one byte check covers all
        // three widths.
        EXPECT_EQ(Bus::read8(c.write), 0x5A) << std::hex << c.write;
        EXPECT_EQ(Memory::code_generation(host), generation + 1) << std::hex << c.write;
        // The first write ended the watch, so this store brings no second bump.
        Bus::write8(c.write, 0x33);
        EXPECT_EQ(Memory::code_generation(host), generation + 1) << "no longer watched";
        EXPECT_EQ(Bus::read8(c.write), 0x33);
    }
}

} // namespace
