#include "core/system.h"

#include "core/log.h"
#include "core/loopy_io.h"
#include "core/memory.h"
#include "core/timing.h"
#include "sdl/input.h"
#include "sound/sound.h"
#include "video/video.h"

namespace System {

namespace {

// Stand-in for the processor until it is modelled: timeline 0's run function consumes its
// slice doing nothing. The processor replaces it with its own counter and run function.
int32_t idle_cycles = 0;

// Stand-in for the video chip's vertical sync until the chip is modelled: the frame driver
// ends a frame every 266419 cycles (263 lines of 1013 cycles) with an event of its own.
constexpr int64_t FRAME_CYCLES = 263 * 1013;
bool stand_in_frame_done = false;
Timing::FuncHandle frame_event;

void end_stand_in_frame(uint64_t, int32_t cycles_late) {
    stand_in_frame_done = true;
    Timing::add_event(frame_event, FRAME_CYCLES - cycles_late, 0, 0);
}

} // namespace

void initialize(const MachineConfig& config) {
    Log::reset_notices();
    Memory::initialize(config.bios);
    Timing::initialize();
    Timing::register_timer(0, &idle_cycles, [] { idle_cycles = 0; });
    LoopyIO::load_cartridge(config);
    LoopyIO::initialize();
    Input::initialize();
    Video::initialize();
    frame_event = Timing::register_func("System::frame_stand_in", end_stand_in_frame);
    Timing::add_event(frame_event, FRAME_CYCLES, 0, 0);
    Sound::initialize(config.sound_bios);
}

void run_frame() {
    Video::start_frame();
    stand_in_frame_done = false;
    while (!stand_in_frame_done)
        Timing::run_timer(0, static_cast<int32_t>(Timing::calc_slice_length(0)));
    Sound::end_frame(); // without an audio device: renders the output this frame's time covers
    LoopyIO::end_frame();
}

const uint16_t* get_framebuffer() { return Video::get_frame(); }

void shutdown() {
    Sound::shutdown();
    Video::shutdown();
    Input::shutdown();
    LoopyIO::shutdown();
    LoopyIO::unload_cartridge();
    Timing::shutdown();
    Memory::shutdown();
}

} // namespace System
