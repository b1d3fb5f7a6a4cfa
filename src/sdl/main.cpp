// Tavo's entry: checks the command line, opens the window, loads the images and the save
// file, builds the machine and runs frames until the player quits.

#include <csignal>
#include <cstdio>

#include "core/log.h"
#include "core/machine_config.h"
#include "core/sh2/sh2.h"
#include "core/system.h"
#include "sdl/audio.h"
#include "sdl/config.h"
#include "sdl/frame_output.h"
#include "sdl/host.h"
#include "sdl/options.h"
#include "sound/sound.h"
#include "video/video.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int) { stop_requested = 1; }

} // namespace

int main(int argc, char** argv) {
    Log::buffer_output();
    Options::Settings settings;
    if (std::optional<int> status = Options::parse(argc, argv, settings))
        return *status;
    Log::set_traces(settings.traces);
    Config::Settings config_settings = Config::defaults();
    bool named = !settings.config_path.empty();
    if (std::optional<std::string> error =
            Config::load(named ? settings.config_path : Config::default_path(), named, config_settings)) {
        std::printf("%s\n", error->c_str());
        return 1;
    }

    Host::State host;
    if (!settings.headless)
        Host::initialize(host, config_settings, {settings.images[0], settings.frame_image, settings.frames});

    MachineConfig config;
    const std::string* sound_path = settings.images.size() >= 3 ? &settings.images[2] : nullptr;
    if (std::optional<int> status = Cartridge::load(settings.images[0], settings.images[1], sound_path, config))
        return *status;

    // The device is opened before the machine is built: the sound path renders at its rate.
    Audio::State audio;
    if (!settings.headless && !config.sound_bios.empty())
        Audio::open(audio);
    Audio::set_volume(audio, config_settings.mute ? 0.0f : config_settings.volume / 100.0f);
    Sound::set_output_options({settings.headless, settings.wav_path, audio.rate, audio.buffer_frames});
    System::initialize(config);
    SH2::set_trace(Log::tracing(Log::TRACE));
    if (!settings.load_state_path.empty() && System::load_state(settings.load_state_path)) {
        Audio::close(audio);
        System::shutdown(); // the refused state changed nothing; the save file is written as usual
        if (!settings.headless)
            Host::shutdown(host);
        return 1;
    }
    Audio::start(audio);

    if (settings.headless) {
        // Without a window there is no quit event: an interrupt or termination signal ends the
        // run after the current frame, through the normal shutdown that writes the save file.
        // Frames run back to back, as fast as the host allows.
        std::signal(SIGINT, request_stop);
        std::signal(SIGTERM, request_stop);
        for (int64_t n = 0; !stop_requested && (settings.frames < 0 || n < settings.frames); n++) {
            System::run_frame();
            if (settings.frame_image)
                FrameOutput::write_bmp(FrameOutput::FRAME_IMAGE_FILE, System::get_framebuffer());
        }
    } else {
        Host::frame_loop(host);
    }
    if (settings.dump_video)
        FrameOutput::write_dump(FrameOutput::DUMP_FILE, Video::dump_memories());
    if (!settings.save_state_path.empty())
        System::save_state(settings.save_state_path);
    Audio::close(audio); // the audio thread stops before the sound path goes
    System::shutdown();
    if (!settings.headless)
        Host::shutdown(host);
    return 0;
}
