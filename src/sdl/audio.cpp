/*
 * Opens the host's default output device for interleaved 32-bit floats at the machine's rate and
 * channel count, with a callback that SDL runs on its audio thread. The callback fills each device
 * buffer from Machine::pull_audio, then scales it by the volume in State, which set_volume changes
 * from the main thread. open leaves the device paused, start unpauses it, and close shuts down
 * both the device and the audio subsystem, so the State must outlive the open device.
 */
#include "sdl/audio.h"

#include <SDL.h>

#include "frontend/report.h"
#include "machine/machine.h"

namespace Audio {

namespace {


void callback(void* userdata, uint8_t* stream, int len) {
    State& s = *static_cast<State*>(userdata);
    float* out = reinterpret_cast<float*>(stream);
    // len counts bytes; dividing by the size of one frame (one float per channel) gives the number
    // of frames pull_audio must write.
    int frames = len / static_cast<int>(sizeof(float) * Machine::AUDIO_CHANNELS);
    Machine::pull_audio(out, frames);
    float volume = s.volume.load(std::memory_order_relaxed);
    // At full volume the multiply is skipped, so pull_audio's samples pass through unchanged.
    if (volume != 1.0f)
        for (int i = 0; i < frames * Machine::AUDIO_CHANNELS; i++)
            out[i] *= volume;
}

} // namespace

bool open(State& s) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
        Frontend::report("[Sound] SDL audio unavailable: %s\n", SDL_GetError());
        return false;
    }
    SDL_AudioSpec desired, obtained;
    SDL_memset(&desired, 0, sizeof(desired));
    desired.freq = Machine::AUDIO_RATE;
    desired.format = AUDIO_F32SYS;
    desired.channels = Machine::AUDIO_CHANNELS;
    desired.samples = Machine::AUDIO_DEVICE_BUFFER_FRAMES;
    desired.callback = callback;
    desired.userdata = &s;
    s.device = SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained, 0);
    if (s.device == 0) {
        Frontend::report("[Sound] No audio device available\n");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    s.rate = obtained.freq;
    s.buffer_frames = obtained.samples;
    // The default device is opened under no name; ask the host for the default output's name,
    // and fall back to the audio driver's name where the host cannot tell.
    char* name = nullptr;
    SDL_AudioSpec default_spec;
    if (SDL_GetDefaultAudioInfo(&name, &default_spec, 0) == 0 && name) {
        Frontend::report("[Sound] Using audio device %s\n", name);
        SDL_free(name);
    } else {
        const char* driver = SDL_GetCurrentAudioDriver();
        Frontend::report("[Sound] Using audio device %s\n", driver ? driver : "(default)");
    }
    return true;
}

void start(State& s) {
    if (s.device != 0)
        SDL_PauseAudioDevice(s.device, 0);
}

void close(State& s) {
    if (s.device == 0)
        return;
    SDL_CloseAudioDevice(s.device); // the callback no longer runs after this
    s.device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void set_volume(State& s, float volume) { s.volume.store(volume, std::memory_order_relaxed); }

} // namespace Audio
