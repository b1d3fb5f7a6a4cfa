#include "core/system.h"

#include "core/debug.h"
#include "core/log.h"
#include "core/loopy_io.h"
#include "core/memory.h"
#include "core/sh2/peripherals/sh2_serial.h"
#include "core/sh2/sh2.h"
#include "core/timing.h"
#include "sound/sound.h"
#include "video/video.h"

namespace System {

State state;

void initialize(const MachineConfig& config) {
    Log::reset_notices();
    Debug::initialize();
    state.in_frame = false;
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

bool run_frame() {
    if (Debug::state.stopped) [[unlikely]]
        return false;
    if (!state.in_frame)
        Video::start_frame();
    state.in_frame = true;
    while (!Video::is_frame_done()) {
        Timing::run_timer(0, static_cast<int32_t>(Timing::calc_slice_length(0)));
        if (Debug::state.stopped) [[unlikely]]
            return false;
    }
    state.in_frame = false;
    Sound::end_frame(); // without an audio device: renders the output this frame's time covers
    LoopyIO::end_frame();
    return true;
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
    Debug::initialize(); // drops the watch view before the page table goes
    Memory::shutdown();
}

} // namespace System
