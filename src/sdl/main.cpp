// Tavo's entry: checks the command line, opens the window, loads the images and the save
// file, builds the machine, binds the keys and runs frames until the player quits.

#include <SDL.h>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "core/machine_config.h"
#include "core/sh2/sh2.h"
#include "core/system.h"
#include "sdl/host.h"
#include "sdl/input.h"
#include "sdl/options.h"
#include "sdl/run_control.h"
#include "sound/sound.h"
#include "video/video.h"

namespace {

struct KeyBinding {
    SDL_Keycode key;
    uint16_t mask;
};

// Registered in this order.
constexpr KeyBinding KEY_BINDINGS[] = {
    {SDLK_RETURN, Input::PAD_START}, {SDLK_z, Input::PAD_A},         {SDLK_x, Input::PAD_B},
    {SDLK_a, Input::PAD_C},          {SDLK_s, Input::PAD_D},         {SDLK_q, Input::PAD_L1},
    {SDLK_w, Input::PAD_R1},         {SDLK_LEFT, Input::PAD_LEFT},   {SDLK_RIGHT, Input::PAD_RIGHT},
    {SDLK_UP, Input::PAD_UP},        {SDLK_DOWN, Input::PAD_DOWN},
};

volatile std::sig_atomic_t stop_requested = 0;

constexpr int GDB_WAIT_MS = 20; // headless and stopped: how long to wait for the debugger at a time
constexpr size_t TRACE_BUFFER = 1 << 20;

void request_stop(int) { stop_requested = 1; }

} // namespace

int main(int argc, char** argv) {
    Options::Settings settings;
    if (std::optional<int> status = Options::parse(argc, argv, settings))
        return *status;

    Video::set_frame_image_enabled(settings.frame_image);
    if (!settings.headless)
        Host::initialize();

    MachineConfig config;
    const std::string* sound_path = settings.images.size() >= 3 ? &settings.images[2] : nullptr;
    if (std::optional<int> status = Cartridge::load(settings.images[0], settings.images[1], sound_path, config))
        return *status;

    RunControl::State run;
    RunControl::initialize(run);
    run.max_frames = settings.frames;
    if (settings.until_sram) {
        if (static_cast<uint64_t>(settings.until_offset) + 4 > config.sram.size()) {
            std::printf("--until-sram: offset %u lies past the save RAM (%zu bytes)\n", settings.until_offset,
                        config.sram.size());
            return 1;
        }
        run.until_sram = true;
        run.until_offset = settings.until_offset;
        run.until_value = settings.until_value;
    }
    std::FILE* trace = nullptr;
    if (!settings.trace_path.empty()) {
        trace = std::fopen(settings.trace_path.c_str(), "w");
        if (!trace) {
            std::printf("Cannot write the trace file %s: %s\n", settings.trace_path.c_str(), std::strerror(errno));
            return 1;
        }
        std::setvbuf(trace, nullptr, _IOFBF, TRACE_BUFFER);
    }

    Sound::set_output_options({settings.headless, settings.wav_path});
    System::initialize(config);
    for (const KeyBinding& b : KEY_BINDINGS)
        Input::bind_key(b.key, b.mask);
    SH2::set_trace_file(trace);
    if (settings.gdb_port >= 0) {
        run.gdb_on = GdbStub::open(run.gdb, settings.gdb_port);
        if (!run.gdb_on) {
            System::shutdown();
            return 1;
        }
    }

    if (settings.headless) {
        // Without a window there is no quit event: an interrupt or termination signal ends the
        // run after the current frame, through the normal shutdown that writes the save file.
        std::signal(SIGINT, request_stop);
        std::signal(SIGTERM, request_stop);
        while (!stop_requested && RunControl::after_frame(run, System::run_frame(), GDB_WAIT_MS)) {
        }
    } else {
        Host::frame_loop([&run](bool frame_done) { return RunControl::after_frame(run, frame_done, 0); });
    }
    if (settings.dump_video)
        Video::dump();
    GdbStub::close(run.gdb);
    System::shutdown();
    SH2::set_trace_file(nullptr);
    if (trace)
        std::fclose(trace);
    if (!settings.headless)
        Host::shutdown();
    return run.exit_status;
}
