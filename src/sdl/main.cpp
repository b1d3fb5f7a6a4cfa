// Tavo's entry: checks the command line, opens the window, loads the images and the save
// file, builds the machine, binds the keys and runs frames until the player quits.

#include <SDL.h>
#include <csignal>

#include "core/machine_config.h"
#include "core/system.h"
#include "sdl/host.h"
#include "sdl/input.h"
#include "sdl/options.h"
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

    Sound::set_output_options({settings.headless, settings.wav_path});
    System::initialize(config);
    for (const KeyBinding& b : KEY_BINDINGS)
        Input::bind_key(b.key, b.mask);
    if (!settings.load_state_path.empty() && System::load_state(settings.load_state_path)) {
        System::shutdown(); // the refused state changed nothing; the save file is written as usual
        if (!settings.headless)
            Host::shutdown();
        return 1;
    }

    if (settings.headless) {
        // Without a window there is no quit event: an interrupt or termination signal ends the
        // run after the current frame, through the normal shutdown that writes the save file.
        std::signal(SIGINT, request_stop);
        std::signal(SIGTERM, request_stop);
        for (int64_t n = 0; !stop_requested && (settings.frames < 0 || n < settings.frames); n++)
            System::run_frame();
    } else {
        Host::frame_loop(settings.frames);
    }
    if (settings.dump_video)
        Video::dump();
    if (!settings.save_state_path.empty())
        System::save_state(settings.save_state_path);
    System::shutdown();
    if (!settings.headless)
        Host::shutdown();
    return 0;
}
