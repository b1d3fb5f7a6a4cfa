// Tavo's entry: checks the command line, opens the window, loads the images and the save
// file, builds the machine, binds the keys and runs frames until the player quits.

#include <SDL.h>
#include <csignal>

#include "core/loopy_io.h"
#include "core/machine_config.h"
#include "core/system.h"
#include "sdl/audio.h"
#include "sdl/frame_output.h"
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
    {SDLK_RETURN, LoopyIO::PAD_START}, {SDLK_z, LoopyIO::PAD_A},       {SDLK_x, LoopyIO::PAD_B},
    {SDLK_a, LoopyIO::PAD_C},          {SDLK_s, LoopyIO::PAD_D},       {SDLK_q, LoopyIO::PAD_L1},
    {SDLK_w, LoopyIO::PAD_R1},         {SDLK_LEFT, LoopyIO::PAD_LEFT}, {SDLK_RIGHT, LoopyIO::PAD_RIGHT},
    {SDLK_UP, LoopyIO::PAD_UP},        {SDLK_DOWN, LoopyIO::PAD_DOWN},
};

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int) { stop_requested = 1; }

} // namespace

int main(int argc, char** argv) {
    Options::Settings settings;
    if (std::optional<int> status = Options::parse(argc, argv, settings))
        return *status;

    if (!settings.headless)
        Host::initialize();

    MachineConfig config;
    const std::string* sound_path = settings.images.size() >= 3 ? &settings.images[2] : nullptr;
    if (std::optional<int> status = Cartridge::load(settings.images[0], settings.images[1], sound_path, config))
        return *status;

    // The device is opened before the machine is built: the sound path renders at its rate.
    Audio::State audio;
    if (!settings.headless && !config.sound_bios.empty())
        Audio::open(audio);
    Sound::set_output_options({settings.headless, settings.wav_path, audio.rate, audio.buffer_frames});
    System::initialize(config);
    Audio::start(audio);
    Input::State input;
    Input::initialize(input);
    for (const KeyBinding& b : KEY_BINDINGS)
        Input::bind_key(input, b.key, b.mask);

    if (settings.headless) {
        // Without a window there is no quit event: an interrupt or termination signal ends the
        // run after the current frame, through the normal shutdown that writes the save file.
        std::signal(SIGINT, request_stop);
        std::signal(SIGTERM, request_stop);
        for (int64_t n = 0; !stop_requested && (settings.frames < 0 || n < settings.frames); n++) {
            System::run_frame();
            if (settings.frame_image)
                FrameOutput::write_bmp(FrameOutput::FRAME_IMAGE_FILE, System::get_framebuffer());
        }
    } else {
        Host::frame_loop(settings.frames, input, settings.frame_image);
    }
    if (settings.dump_video)
        FrameOutput::write_dump(FrameOutput::DUMP_FILE, Video::dump_memories());
    Audio::close(audio); // the audio thread stops before the sound path goes
    System::shutdown();
    if (!settings.headless)
        Host::shutdown();
    return 0;
}
