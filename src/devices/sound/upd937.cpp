#include "devices/sound/upd937.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"

namespace Sound {

namespace {

template <class... A> void log(const char* fmt, A... args) { Log::trace(Log::SOUND, "[Sound] ", fmt, args...); }

// a - b as a signed 32-bit distance, correct across the wrap of the frame counter.
int32_t distance(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

} // namespace

Upd937::Upd937(std::span<const uint8_t> image, float out_rate_, int buffer_size_)
    : out_rate(out_rate_), buffer_size(buffer_size_) {
    log("Init uPD937 core: synth rate %.01f, out rate %.01f, buffer size %d\n", static_cast<double>(synth_rate),
        static_cast<double>(out_rate), buffer_size);
    synth = std::make_unique<Synth>(image, synth_rate);
    log("Init filters\n");
    lowpass = std::make_unique<Biquad>(synth_rate, LOWPASS_HZ, LOWPASS_Q, false);
    highpass = std::make_unique<Biquad>(out_rate, HIGHPASS_HZ, HIGHPASS_Q, true);
}

void Upd937::render_frame(float (&frame)[2]) {
    int32_t count = sample_count.load(std::memory_order_relaxed);
    if ((static_cast<uint32_t>(count) % DRAIN_INTERVAL) == 0)
        drain_midi();
    resample_phase += synth_rate / out_rate;
    while (resample_phase >= 1.0f) {
        previous[0] = current[0];
        previous[1] = current[1];
        synth->generate(raw);
        current[0] = static_cast<float>(raw[0]) * (1.0f / 32768.0f);
        current[1] = static_cast<float>(raw[1]) * (1.0f / 32768.0f);
        lowpass->process(current);
        resample_phase -= 1.0f;
    }
    for (int ch = 0; ch < 2; ch++)
        output[ch] = (previous[ch] + (current[ch] - previous[ch]) * resample_phase) * OUTPUT_SCALE * gain;
    highpass->process(output);
    frame[0] = std::clamp(output[0], -1.0f, 1.0f);
    frame[1] = std::clamp(output[1], -1.0f, 1.0f);
    sample_count.store(wrap_add(count, 1), std::memory_order_relaxed);
}

void Upd937::drain_midi() {
    bool running = timeref_running.load(std::memory_order_relaxed);
    int32_t now = sample_count.load(std::memory_order_relaxed);
    uint8_t byte;
    int32_t stamp;
    while (midi_queue.peek(byte, stamp)) {
        if (running && distance(stamp, now) > 0)
            break; // not due yet
        midi_queue.pop();
        synth->midi_byte(byte);
    }
}

// The reference advances with emulated time but stays between the output position and two
// buffers ahead of it, and each update pulls it 1/64 of the way toward one buffer ahead, so
// that MIDI latency settles near one buffer. Worked relative to the output position so that
// the wrap of the frame counter does not matter.
void Upd937::advance_timeref(float seconds) {
    timeref_running.store(true, std::memory_order_relaxed);
    int32_t c = sample_count.load(std::memory_order_relaxed);
    int32_t a = timeref_target;
    if (seconds > 0) {
        float frames = seconds * out_rate; // single precision: exactly 480 for 10 ms at 48000 Hz
        a = wrap_add(a, static_cast<int32_t>(std::floor(frames)));
    }
    int32_t b = buffer_size;
    int32_t ahead = std::clamp(distance(a, c), 0, 2 * b); // t - c
    timeref_target = wrap_add(c, ahead + ((b - ahead + 32) >> 6));
}

bool Upd937::push_midi(uint8_t byte) {
    if (input_off || ctrl_state == STATE_RESET)
        return true; // ignored
    return midi_queue.push(byte, timeref_target);
}

void Upd937::write_ctrl(uint16_t w) {
    std::lock_guard<std::mutex> lock(render_mutex);

    // Part levels: the lowest set bit of each group wins, no bit leaves the level alone.
    for (int group = 0; group < 2; group++) {
        int first = group == 0 ? CTRL_LEVEL_GROUP0 : CTRL_LEVEL_GROUP1;
        for (int i = 0; i < 3; i++) {
            if (w & (1 << (first + i))) {
                synth->set_level(group, 2 + i);
                break;
            }
        }
    }

    int rising = (w & CTRL_EDGE_BITS) & ~ctrl_bits;
    ctrl_bits = w & CTRL_EDGE_BITS;

    // The edges act in this order within one word.
    if (rising & CTRL_RESET) {
        ctrl_state = STATE_RESET;
        synth->set_layout(false, false);
        synth->reset_channels(true);
    }
    if (rising & CTRL_INPUT_TOGGLE) {
        input_off = !input_off;
        if (input_off)
            synth->reset_channels(false);
    }
    if ((rising & CTRL_START) && ctrl_state == STATE_RESET) {
        ctrl_state = STATE_SINGLE;
        synth->set_layout(false, false);
        synth->reset_channels(true);
    }
    if ((rising & CTRL_SPLIT_CH3) && (ctrl_state == STATE_SINGLE || ctrl_state == STATE_SPLIT)) {
        synth->set_layout(true, true);
        synth->reset_channels(false);
        ctrl_state = STATE_SPLIT_CH3;
    }
    if ((rising & CTRL_SPLIT) && ctrl_state == STATE_SINGLE) {
        synth->set_layout(true, false);
        synth->reset_channels(false);
        ctrl_state = STATE_SPLIT;
    }
}

} // namespace Sound
