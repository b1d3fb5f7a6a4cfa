#pragma once
// Builds whole machines for the state tests: a cartridge (a built cartridge test or the demo),
// the zero firmware, Tavo's sound firmware and the headless sound path, whose output follows
// emulated time so that two runs produce the same samples.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "frontend/cartridge_files.h"
#include "cart_harness.h"
#include "devices/io/loopy_io.h"
#include "machine/machine_config.h"
#include "base/memory.h"
#include "devices/sh2/sh2.h"
#include "machine/system.h"
#include "devices/sound/sound.h"
#include "frontend/wav.h"

namespace StateTest {

constexpr uint32_t ONCHIP_RAM_ADDR = 0x0F000000;

inline std::string demo_path() { return std::string(TAVO_BUILD_DIR) + "/demo/demo.bin"; }

// `cart` is a cartridge test's name, or a path when it contains a '/'.
inline MachineConfig make_config(const std::string& cart) {
    MachineConfig config;
    std::string path = cart.find('/') == std::string::npos ? CartTest::cart_path(cart) : cart;
    if (!Cartridge::read_file(path, config.rom))
        throw std::runtime_error("cannot read cartridge " + path);
    config.sram.assign(Cartridge::sram_size(config.rom), 0);
    config.bios.assign(Cartridge::BIOS_SIZE, 0);
    if (!Cartridge::read_file(TAVO_SOUND_FW, config.sound_bios))
        throw std::runtime_error("cannot read the sound firmware");
    return config;
}

// The output recording of the machine last started, as the desktop player writes it.
inline Sound::WavWriter recording;

// Starts a machine on the frame clock; `wav` records the output when not empty (stop() closes it).
inline void start(const MachineConfig& config, const std::string& wav = "") {
    Sound::set_output_options({true});
    recording.close();
    if (wav.empty()) {
        Sound::set_recorder({});
    } else {
        recording.open(wav, Sound::OUT_RATE);
        Sound::set_recorder([](const float* frames, size_t count) { recording.write(frames, count); });
    }
    System::initialize(config);
}

// Shuts the machine down and completes its recording.
inline void stop() {
    System::shutdown();
    recording.close();
    Sound::set_recorder({});
}

// What a run is judged by: the picture, the memories and the processor's registers.
struct Snapshot {
    std::vector<uint16_t> frame;
    std::vector<uint8_t> sram, ram, onchip_ram;
    std::vector<uint32_t> cpu;

    static Snapshot take() {
        Snapshot s;
        const uint16_t* f = System::get_framebuffer();
        s.frame.assign(f, f + 256 * 240);
        s.sram = LoopyIO::state.sram;
        s.ram = Memory::state->ram;
        for (uint32_t a = 0; a < Memory::ONCHIP_RAM_SIZE; a++) // through the bus, wherever it is kept
            s.onchip_ram.push_back(Bus::read8(ONCHIP_RAM_ADDR + a));
        const SH2::State& c = SH2::state;
        s.cpu.assign(c.regs, c.regs + 16);
        s.cpu.insert(s.cpu.end(), {c.pc, c.pr, c.macl, c.mach, c.gbr, c.vbr, c.sr});
        return s;
    }
    bool operator==(const Snapshot&) const = default;
};

} // namespace StateTest
