#pragma once
// The sound chip model: the synthesiser with its output filters and resampler, the MIDI queue
// that feeds it, the sound time reference that stamps MIDI bytes, and the control word.
//
// Threads: the emulation thread pushes MIDI bytes, advances the time reference and writes the
// control word; the audio thread (or, without a device, the frame driver) renders frames and
// drains the queue. Each shared field says who writes it and how it is published.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "devices/sound/biquad.h"
#include "devices/sound/midi.h"
#include "devices/sound/synth.h"

namespace Sound {

class Upd937 {
public:
    static constexpr float SYNTH_RATE = 84864.0f;
    static constexpr float GAIN = 0.7f;
    static constexpr float OUTPUT_SCALE = 6.8f; // with GAIN, a total gain of 4.76
    static constexpr float LOWPASS_HZ = 8247.0f, LOWPASS_Q = 1.67f;
    static constexpr float HIGHPASS_HZ = 20.0f, HIGHPASS_Q = 0.7f;
    static constexpr int DRAIN_INTERVAL = 64; // output frames between MIDI drains

    // Control word bits (the low 12 bits of a 16-bit write).
    static constexpr int CTRL_INPUT_TOGGLE = 1 << 0; // rising edge toggles input_off
    static constexpr int CTRL_SPLIT = 1 << 1;        // rising edge in state 1: split, no channel 3
    static constexpr int CTRL_SPLIT_CH3 = 1 << 2;    // rising edge in state 1 or 3: split with channel 3
    static constexpr int CTRL_RESET = 1 << 4;        // rising edge: back to state 0
    static constexpr int CTRL_START = 1 << 5;        // rising edge in state 0: state 1
    static constexpr int CTRL_EDGE_BITS = 0x3F;
    static constexpr int CTRL_LEVEL_GROUP0 = 6; // bits 6-8: level index 2, 3, 4 of channels 1 and 2
    static constexpr int CTRL_LEVEL_GROUP1 = 9; // bits 9-11: same for channel 3

    // ctrl_state values
    static constexpr int STATE_RESET = 0;  // MIDI ignored
    static constexpr int STATE_SINGLE = 1; // single layout
    static constexpr int STATE_SPLIT = 3;  // split layout without channel 3
    static constexpr int STATE_SPLIT_CH3 = 4;

    Upd937(std::span<const uint8_t> image, float out_rate, int buffer_size);

    // Audio thread: one output frame, each side within -1..1.
    void render_frame(float (&frame)[2]);
    // Audio thread: passes every queued MIDI byte whose stamp the output has reached to the parser.
    void drain_midi();

    // Emulation thread: moves the time reference on by `seconds` of emulated time.
    void advance_timeref(float seconds);
    // Emulation thread: queues a MIDI byte stamped with the time reference; false if the queue is full.
    bool push_midi(uint8_t byte);
    // Emulation thread: applies a control word (low 12 bits), holding render_mutex while it
    // changes the synthesiser.
    void write_ctrl(uint16_t w);

    std::unique_ptr<Synth> synth;
    std::unique_ptr<Biquad> lowpass;  // at the synth rate
    std::unique_ptr<Biquad> highpass; // at the output rate
    float gain = GAIN;
    float out_rate;
    float synth_rate = SYNTH_RATE;
    int buffer_size;

    // Resampler, audio thread only.
    int32_t raw[2] = {};      // last synth output pair
    float current[2] = {};    // raw scaled to floats and low-pass filtered
    float previous[2] = {};   // the pair before it
    float output[2] = {};     // last output frame before clipping
    float resample_phase = 0; // position between previous and current

    // Output frames rendered: written by the audio thread, read by the emulation thread as a
    // hint (relaxed). It wraps after 2^32 frames; all comparisons use 32-bit differences.
    std::atomic<int32_t> sample_count{0};
    int32_t timeref_target = 0; // emulation thread only
    // Set by the emulation thread at the first time reference update; read by the audio thread (relaxed).
    std::atomic<bool> timeref_running{false};

    // Control word state, emulation thread only.
    int ctrl_bits = 0;
    int ctrl_state = STATE_RESET;
    bool input_off = false;

    MidiQueue midi_queue;

    // Held by the audio thread while it renders a buffer and by the emulation thread while a
    // control word changes the synthesiser.
    std::mutex render_mutex;
};

} // namespace Sound
