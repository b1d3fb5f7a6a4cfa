// A save file of any length and content beside a valid cartridge whose save RAM size comes from
// the fuzzer. Checks what start-up promises about it: the save RAM is the file cut or padded with
// 0xFF to the header's size, the processor sees exactly that at 0x02000000, and the save written
// at shutdown is the save RAM, whole pages long, with no temporary file left behind.
// Input: a 16-bit big-endian save RAM size, then the save file.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/files.h"
#include "machine/machine.h"
#include "frontend/cartridge_files.h"
#include "base/endian.h"
#include "devices/io/loopy_io.h"
#include "machine/machine_config.h"
#include "base/memory.h"
#include "machine/system.h"
#include "fuzz_support.h"

namespace {

constexpr size_t ROM_SIZE = 0x1000;
constexpr size_t ENTRY_OFFSET = 0x480; // where execution starts in the cartridge
constexpr uint16_t BRA_SELF = 0xAFFE;  // bra -2: wait here
constexpr uint16_t NOP = 0x0009;

std::vector<uint8_t> cartridge(uint32_t sram_size) {
    std::vector<uint8_t> rom(ROM_SIZE, 0);
    store_be32(&rom[Cartridge::SRAM_START_OFFSET], LoopyIO::SRAM_START);
    store_be32(&rom[Cartridge::SRAM_END_OFFSET], LoopyIO::SRAM_START + sram_size - 1);
    store_be16(&rom[ENTRY_OFFSET], BRA_SELF);
    store_be16(&rom[ENTRY_OFFSET + 2], NOP);
    return rom;
}

size_t whole_pages(size_t n) { return (n + Memory::PAGE_SIZE - 1) / Memory::PAGE_SIZE * Memory::PAGE_SIZE; }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::quiet_machine();
    Fuzz::write_file(Fuzz::scratch_dir() + "/bios.bin", std::vector<uint8_t>(Memory::BIOS_SIZE, 0));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Reader in(data, size);
    const uint32_t sram_size = in.u16();
    std::span<const uint8_t> save = in.rest();

    const std::string dir = Fuzz::scratch_dir();
    const std::string sav_path = dir + "/game.sav";
    Fuzz::write_file(dir + "/game.bin", cartridge(sram_size));
    Fuzz::write_file(sav_path, save);

    MachineConfig config;
    if (Cartridge::load(dir + "/game.bin", dir + "/bios.bin", nullptr, config))
        Fuzz::fail("a valid cartridge was refused");
    if (config.sram.size() != sram_size)
        Fuzz::fail("save RAM is not the size the header gives");
    for (size_t i = 0; i < sram_size; i++)
        if (config.sram[i] != (i < save.size() ? save[i] : 0xFF))
            Fuzz::fail("save RAM is not the save file cut or padded with 0xFF");

    System::initialize(config);
    for (size_t i = 0; i < sram_size; i++)
        if (Bus::read8(LoopyIO::SRAM_START + static_cast<uint32_t>(i)) != config.sram[i])
            Fuzz::fail("the processor sees other save RAM than was loaded");
    SaveFile::write(sav_path, Machine::save_ram()); // as the player does when the machine stops
    System::shutdown();
    Fuzz::forget_notices();

    std::vector<uint8_t> written;
    if (!Cartridge::read_file(sav_path, written) || written.size() != whole_pages(sram_size) ||
        !std::equal(config.sram.begin(), config.sram.end(), written.begin()))
        Fuzz::fail("the save written at shutdown is not the save RAM in whole pages");
    if (std::filesystem::exists(sav_path + ".tmp"))
        Fuzz::fail("a temporary save file was left behind");
    return 0;
}
