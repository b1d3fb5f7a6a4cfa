#pragma once
// The sound path: the sound chip model, the sound time reference, the
// MIDI byte input from serial port 1, the sound control word window and the hand-over of the
// output to a recorder (the host writes it to a WAV file).
//
// With a device (opened by the front end, which pulls the output from its audio thread through
// `pull`), the audio thread renders the output. Without one (headless runs, or
// a recording whose device could not be opened) the frame driver renders, after each frame,
// exactly the output frames that the frame's emulated time covers, so the output is the same on
// every run.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace Sound {

class Upd937;

constexpr int OUT_RATE = 48000;         // the rate to ask a device for, frames per second
constexpr int OUT_BUFFER_FRAMES = 2048; // the buffer length to ask a device for
constexpr int OUT_CHANNELS = 2;
// Without a device the time reference treats the output as a device whose buffer is one
// video frame long (60 frames per second at 48000 Hz).
constexpr int FRAME_CLOCK_BUFFER_FRAMES = OUT_RATE / 60;
constexpr int64_t TIMEREF_CYCLES = 160000; // 10 ms of the 16 MHz clock
constexpr float FADE_MS = 20.0f;

// How the host wants the output: set by the front end before System::initialize; kept across
// runs of the machine.
struct OutputOptions {
    bool headless = false;        // no device: render on the frame clock
    int device_rate = 0;          // the open device's rate in frames per second; 0: no device
    int device_buffer_frames = 0; // the open device's buffer length in frames
};
void set_output_options(const OutputOptions& options);

// Where the output goes to be recorded: after each frame, on the emulation thread, the frames the
// frame clock rendered or the device's thread handed over (interleaved stereo at
// recording_rate()). Set before initialize, kept across runs; an empty function records nothing.
using Recorder = std::function<void(const float* frames, size_t count)>;
void set_recorder(Recorder recorder);
// After initialize: the rate of what the recorder receives; 0 when there is no output to record
// (a device was asked for but none is open).
int recording_rate();

// On the frame clock: the frames the last frame rendered, interleaved stereo at OUT_RATE.
std::span<const float> frame_output();

// The output frames that emulated time up to `cycles` covers at `out_rate`: the frame clock's
// count without a device. Exact, and free of overflow for any clock value (a plain product of
// cycles and rate would wrap after 139 days of emulated time).
int64_t output_frames_at(int64_t cycles, int out_rate);

void initialize(const std::vector<uint8_t>& sound_bios);
void shutdown();
void set_mute(bool muted);

// Called by the frame driver after every frame: renders the frame's output when there is no
// device, and hands the frame's output to the recorder (not while the machine replays a frame
// for rewind: the chip moves on exactly as before, but its output was recorded the first time).
void end_frame();

// Serial port 1's transmit callback: one MIDI byte.
void midi_in(uint8_t byte);

// The last MIDI bytes received, for debugger views (emulation thread; not machine state: a
// restored state keeps the bytes seen before it). `next` is where the next byte goes; `count`
// stops at the ring's size.
struct MidiHistory {
    static constexpr int SIZE = 128;
    uint8_t bytes[SIZE] = {};
    int next = 0;
    int count = 0;
};
const MidiHistory& midi_history();

// The scheduler callback "Sound::timeref".
void timeref(uint64_t param, int32_t cycles_late);

// The device's audio thread: fills `out` with `frames` interleaved stereo frames (silence while
// there is no chip). The device must not call it during initialize or shutdown.
void pull(float* out, int frames);

// The output path's counters that a save state carries: output frames rendered on the frame
// clock, the fade, and the time reference's pending event. Emulation thread, with the chip's
// render mutex held when a chip exists (the audio thread moves the fade).
struct OutputCounters {
    int64_t frames_rendered = 0;
    float fade_gain = 0;
    int64_t timeref_event = -1;
};
OutputCounters get_output_counters();
void set_output_counters(const OutputCounters& counters);

// The sound chip model while the sound path is on, else null (emulation thread; for tests and tools).
Upd937* get_chip();

// The sound chip's window, 0x04080000-0x0409FFFF: only 16-bit writes (the control word) act.
constexpr uint32_t WINDOW_ADDR = 0x04080000;
constexpr uint32_t WINDOW_SIZE = 0x20000;
uint8_t read8(uint32_t addr);
uint16_t read16(uint32_t addr);
uint32_t read32(uint32_t addr);
void write8(uint32_t addr, uint8_t value);
void write16(uint32_t addr, uint16_t value);
void write32(uint32_t addr, uint32_t value);

} // namespace Sound
