#include "core/system.h"

#include "core/log.h"
#include "core/loopy_io.h"
#include "core/memory.h"
#include "core/sh2/peripherals/sh2_serial.h"
#include "core/sh2/sh2.h"
#include "core/timing.h"
#include "sound/sound.h"
#include "video/video.h"

namespace System {

void initialize(const MachineConfig& config) {
    Log::reset_notices();
    Memory::initialize(config.bios);
    Timing::initialize();
    SH2::initialize();
    LoopyIO::load_cartridge(config);
    LoopyIO::initialize();
    Video::initialize(); // registers the line clock's events; its interrupts pulse the interrupt controller
    Sound::initialize(config.sound_bios);
    // Last: serial port 1 carries the game's MIDI bytes to the sound chip.
    Serial::set_tx_callback(1, Sound::midi_in);
}

void run_frame() {
    Video::start_frame();
    while (!Video::is_frame_done())
        Timing::run_timer(0, static_cast<int32_t>(Timing::calc_slice_length(0)));
    Sound::end_frame(); // without an audio device: renders the output this frame's time covers
    LoopyIO::end_frame();
}

const uint16_t* get_framebuffer() { return Video::get_frame(); }

void set_pad(uint16_t bits) { LoopyIO::set_pad(bits); }

void shutdown() {
    Sound::shutdown();
    Video::shutdown();
    LoopyIO::shutdown();
    LoopyIO::unload_cartridge();
    SH2::shutdown();
    Timing::shutdown();
    Memory::shutdown();
}

} // namespace System
