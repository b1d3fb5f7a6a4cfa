#include "machine/system.h"

#include <algorithm>
#include <cassert>

#include "base/log.h"
#include "base/memory.h"
#include "base/timing.h"
#include "devices/io/loopy_io.h"
#include "devices/sh2/debug.h"
#include "devices/sh2/peripherals/sh2_intc.h"
#include "devices/sh2/peripherals/sh2_serial.h"
#include "devices/sh2/sh2.h"
#include "devices/sh2/sh2_blocks.h"
#include "devices/sound/sound.h"
#include "devices/video/video.h"
#include "machine/machine_config.h"
#include "machine/save_state.h"

namespace System {

namespace {

// The frame driver's own fields.
struct State {
    int64_t frame = 0;
    SaveState::Identity images; // hashes of the images the machine was built from
    bool in_frame = false;      // a frame was started and is not finished yet (a debugger stopped it)
};
State state;

SaveState::Identity identify(const MachineConfig& config) {
    return {SaveState::hash_bytes(config.rom.data(), config.rom.size()),
            SaveState::hash_bytes(config.bios.data(), config.bios.size()),
            SaveState::hash_bytes(config.sound_bios.data(), config.sound_bios.size())};
}

static_assert(Video::IRQ_SOURCE_NMI == INTC::NMI && Video::IRQ_SOURCE_IRQ0 == INTC::IRQ0 &&
              Video::IRQ_SOURCE_IRQ1 == INTC::IRQ0 + 1);

// The video chip's interrupts are one-shot pulses on the controller's lines.
void pulse_video_irq(int32_t source) {
    INTC::assert_irq(source, 0);
    INTC::clear_irq(source);
}

} // namespace

void connect_devices() {
    // The block cache keeps code decoded from the pages: it hears of writes to that code and of
    // every mapping change.
    Memory::set_code_listeners(SH2::Blocks::code_written, SH2::Blocks::flush);
    INTC::set_request_line(SH2::raise_irq);
    Video::set_irq_listener(pulse_video_irq);
}

void initialize(const MachineConfig& config) {
    state = State{0, identify(config)};
    connect_devices();
    Log::reset_notices();
    Debug::initialize();
    Memory::initialize(config.bios);
    Timing::initialize();
    SH2::initialize();
    // The save RAM the host gave, cut or padded with 0xFF (an unused battery) to the header's size.
    std::vector<uint8_t> sram(config.sram.begin(),
                              config.sram.begin() + std::min<size_t>(config.sram.size(), Cartridge::sram_size(config.rom)));
    sram.resize(Cartridge::sram_size(config.rom), 0xFF);
    LoopyIO::load_cartridge(config.rom, sram);
    LoopyIO::initialize();
    Video::initialize(); // registers the line clock's events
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
        Timing::run_timer(static_cast<int32_t>(Timing::calc_slice_length()));
        if (!Debug::state.pending.empty()) [[unlikely]]
            Debug::deliver_accesses(); // a hooked access ended the slice: between two instructions now
        if (Debug::state.stopped) [[unlikely]]
            return false;
    }
    state.in_frame = false;
    Sound::end_frame(); // without an audio device: renders the output this frame's time covers
    LoopyIO::end_frame();
    Log::end_frame();
    state.frame++;
    return true;
}

void replay_frame() {
    assert(!state.in_frame && "frames are replayed from a state between frames");
    // Nothing leaves the machine while it replays: every place where output leaves it (log lines,
    // the instruction trace, the debugger's hooks, the recording, the save signal) checks this.
    Log::silenced.store(true, std::memory_order_relaxed);
    Video::start_frame();
    while (!Video::is_frame_done())
        Timing::run_timer(static_cast<int32_t>(Timing::calc_slice_length()));
    Sound::end_frame();
    LoopyIO::end_frame();
    state.frame++;
    Log::silenced.store(false, std::memory_order_relaxed);
}

int64_t frame_number() { return state.frame; }

std::vector<uint8_t> capture_state() {
    std::vector<uint8_t> bytes;
    capture_state(bytes);
    return bytes;
}

void capture_state(std::vector<uint8_t>& out, bool compressed) {
    SaveState::capture(state.images, state.frame, compressed, out);
}

std::optional<std::string> restore_state(std::span<const uint8_t> bytes) {
    return SaveState::restore(bytes, state.images, state.frame);
}

const uint16_t* get_framebuffer() { return Video::get_frame(); }

void set_pad(uint16_t bits) { LoopyIO::set_pad(bits); }

void shutdown() {
    Sound::shutdown();
    Video::shutdown();
    LoopyIO::shutdown();
    SH2::shutdown();
    Timing::shutdown();
    Debug::initialize(); // drops the watch view before the page table goes
    Memory::shutdown();
    Log::finish();
}

} // namespace System
