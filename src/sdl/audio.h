#pragma once
// The host audio device: opened by the front end, it pulls the console's output from the sound
// path on SDL's audio thread and applies the player's volume.

#include <atomic>
#include <cstdint>

namespace Audio {

struct State {
    uint32_t device = 0; // SDL audio device id; 0 = none
    int rate = 0;        // the device's frames per second
    int buffer_frames = 0;
    // Written by the main thread, read by the audio thread (relaxed: a level, nothing published with it).
    std::atomic<float> volume{1.0f};
};

// Opens the default device, paused, and prints which one; on failure prints why and returns false.
bool open(State& s);
// Starts pulling (after the machine is built) / stops for good (before it is torn down).
void start(State& s);
void close(State& s);
// 0 to 1; the recording is taken before this gain, so it does not depend on it.
void set_volume(State& s, float volume);

} // namespace Audio
