// A cartridge image and a processor firmware image from the fuzzer, through the start-up checks;
// a machine built from them runs two frames and shuts down (writing its save file).
// Input: a 16-bit big-endian firmware length, that many firmware bytes, then the cartridge image.

#include <cstdio>
#include <string>

#include "frontend/cartridge_files.h"
#include "machine/machine_config.h"
#include "machine/system.h"
#include "fuzz_support.h"

namespace {

// Save RAM beyond this is refused here only to keep each run quick; start-up accepts up to 16 MiB.
constexpr size_t FUZZ_SRAM_LIMIT = 0x10000;
constexpr int FRAMES = 2;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::quiet_machine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Reader in(data, size);
    std::span<const uint8_t> bios = in.take(in.u16());
    std::span<const uint8_t> rom = in.rest();

    const std::string rom_path = Fuzz::scratch_dir() + "/game.bin";
    const std::string bios_path = Fuzz::scratch_dir() + "/bios.bin";
    Fuzz::write_file(rom_path, rom);
    Fuzz::write_file(bios_path, bios);
    std::remove((Fuzz::scratch_dir() + "/game.sav").c_str()); // each input starts without a save

    MachineConfig config;
    if (Cartridge::load(rom_path, bios_path, nullptr, config))
        return 0; // refused with a message, as start-up would
    if (config.sram.size() > FUZZ_SRAM_LIMIT)
        return -1;
    System::initialize(config);
    Fuzz::run_frames_checked(FRAMES);
    System::shutdown();
    Fuzz::forget_notices();
    return 0;
}
