#include "devices/sound/sound.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "base/log.h"
#include "base/timing.h"
#include "devices/sound/upd937.h"
#include "devices/sound/sample_ring.h"

namespace Sound {

namespace {

template <class... A> void log(const char* fmt, A... args) { Log::trace(Log::SOUND, "[Sound] ", fmt, args...); }
// Start-up facts and warnings, printed whatever the trace switches say.
template <class... A> void report(const char* fmt, A... args) { Log::print("[Sound] ", fmt, args...); }

constexpr int RECORD_RING_FRAMES = 1 << 16; // 1.4 s of output between the audio and main threads
constexpr int TIMEREF_HZ = 100;

struct State {
    bool device = false; // the front end pulls the output from its audio thread
    int out_rate = 0;
    int buffer_size = 0;
    // Owner of the chip model (emulation thread); `chip` publishes it to the audio thread.
    std::unique_ptr<Upd937> chip_owner;
    // Written by the emulation thread (release) after construction and before destruction; read
    // by the audio thread once per buffer (acquire). Cleared only after the device is closed.
    std::atomic<Upd937*> chip{nullptr};
    // Written by the emulation thread, read by the audio thread (relaxed: a flag, nothing published with it).
    std::atomic<bool> muted{false};
    float fade_gain = 0; // audio thread only (or the frame driver without a device)
    Timing::FuncHandle timeref_func;
    Timing::EventHandle timeref_event;

    // Without a device: output frames rendered so far by the frame driver.
    bool frame_clock = false;
    int64_t frames_rendered = 0;
    std::vector<float> frame_buffer;

    // Recording: the audio thread pushes into the ring, the emulation thread hands it to the recorder.
    int record_rate = 0; // 0: nothing is recorded
    std::unique_ptr<SampleRing> record_ring; // created before the device opens, freed after it closes
    std::vector<float> record_buffer;
};

State state;
OutputOptions options; // host choice, survives initialize
MidiHistory history;   // for viewers only: no state file holds it
Recorder recorder;     // host wiring, survives initialize

void record(const float* frames, size_t count) {
    if (state.record_rate > 0 && count > 0 && !Log::silenced.load(std::memory_order_relaxed))
        recorder(frames, count);
}

// Renders `frames` output frames (interleaved) with the fade. The caller holds the render mutex.
void render(Upd937& chip, float* out, int frames) {
    float step = 1000.0f / (static_cast<float>(state.out_rate) * FADE_MS);
    bool muted = state.muted.load(std::memory_order_relaxed);
    for (int i = 0; i < frames; i++) {
        state.fade_gain = std::clamp(state.fade_gain + (muted ? -step : step), 0.0f, 1.0f);
        float frame[2];
        chip.render_frame(frame);
        out[2 * i] = state.fade_gain * frame[0];
        out[2 * i + 1] = state.fade_gain * frame[1];
    }
}

// Main thread: moves what the audio thread recorded into the file.
void drain_recording() {
    if (!state.record_ring)
        return;
    for (;;) {
        uint32_t n = state.record_ring->pop(state.record_buffer.data(), OUT_BUFFER_FRAMES);
        if (n == 0)
            break;
        record(state.record_buffer.data(), n);
    }
}

} // namespace

void set_output_options(const OutputOptions& o) { options = o; }

void set_recorder(Recorder r) { recorder = std::move(r); }

int recording_rate() { return state.record_rate; }

std::span<const float> frame_output() { return state.frame_buffer; }

Upd937* get_chip() { return state.chip_owner.get(); }

OutputCounters get_output_counters() { return {state.frames_rendered, state.fade_gain, state.timeref_event.value}; }

void set_output_counters(const OutputCounters& counters) {
    state.frames_rendered = counters.frames_rendered;
    state.fade_gain = counters.fade_gain;
    state.timeref_event = Timing::EventHandle{counters.timeref_event};
}

void initialize(const std::vector<uint8_t>& sound_bios) {
    if (state.chip_owner)
        shutdown();
    history = MidiHistory{};
    state.device = false;
    state.out_rate = 0;
    state.buffer_size = 0;
    state.muted.store(false, std::memory_order_relaxed);
    state.fade_gain = 0;
    state.timeref_func = {};
    state.timeref_event = {};
    state.frame_clock = false;
    state.frames_rendered = 0;
    state.frame_buffer.clear();
    state.record_ring.reset();
    state.record_buffer.clear();
    state.record_rate = 0;

    bool recording = static_cast<bool>(recorder);
    bool frame_clock = options.headless;
    if (!sound_bios.empty() && !frame_clock) {
        if (recording) {
            // The audio thread hands its frames over through the ring; it must exist before the device starts.
            state.record_ring = std::make_unique<SampleRing>(RECORD_RING_FRAMES);
            state.record_buffer.resize(size_t{OUT_BUFFER_FRAMES} * OUT_CHANNELS);
        }
        if (options.device_rate > 0) {
            state.device = true;
            state.out_rate = options.device_rate;
            state.buffer_size = options.device_buffer_frames;
        } else {
            state.record_ring.reset();
            if (!recording)
                return;
            report("Recording without a device: rendering follows emulated time\n");
            frame_clock = true;
        }
    }
    if (frame_clock) {
        state.frame_clock = true;
        state.out_rate = OUT_RATE;
        state.buffer_size = FRAME_CLOCK_BUFFER_FRAMES;
    }
    if (recording && (frame_clock || state.device))
        state.record_rate = state.out_rate;
    if (sound_bios.empty())
        return;

    state.chip_owner = std::make_unique<Upd937>(sound_bios, static_cast<float>(state.out_rate), state.buffer_size);
    state.chip.store(state.chip_owner.get(), std::memory_order_release);

    log("Schedule timeref %d Hz\n", TIMEREF_HZ);
    state.timeref_func = Timing::register_func("Sound::timeref", timeref);
    timeref(0, 0);
}

void shutdown() {
    state.device = false; // the front end has stopped its audio thread before this
    drain_recording();
    if (state.record_ring && state.record_ring->dropped() > 0)
        report("The recording lost %llu frames: the main thread fell behind the audio thread\n",
               static_cast<unsigned long long>(state.record_ring->dropped()));
    state.record_rate = 0;
    state.record_ring.reset();
    state.chip.store(nullptr, std::memory_order_release);
    state.chip_owner.reset();
    state.timeref_event = {}; // the scheduler is shut down after the sound path and drops it
    state.frame_clock = false;
}

void set_mute(bool muted) {
    state.muted.store(muted, std::memory_order_relaxed);
    log("%s output\n", muted ? "Muted" : "Unmuted");
}

int64_t output_frames_at(int64_t cycles, int out_rate) {
    // Whole seconds and the rest apart: each product stays far below 2^63.
    const int64_t seconds = cycles / Timing::CPU_CLOCK_HZ, rest = cycles % Timing::CPU_CLOCK_HZ;
    return seconds * out_rate + rest * out_rate / Timing::CPU_CLOCK_HZ;
}

void end_frame() {
    if (state.frame_clock) {
        // The output frame counter follows emulated time: all frames up to the current cycle.
        int64_t target = output_frames_at(Timing::get_timestamp(), state.out_rate);
        int frames = static_cast<int>(std::max<int64_t>(target - state.frames_rendered, 0));
        state.frames_rendered += frames;
        state.frame_buffer.resize(size_t(frames) * OUT_CHANNELS);
        if (Upd937* chip = state.chip_owner.get()) {
            std::lock_guard<std::mutex> lock(chip->render_mutex);
            render(*chip, state.frame_buffer.data(), frames);
        } else {
            std::fill(state.frame_buffer.begin(), state.frame_buffer.end(), 0.0f);
        }
        record(state.frame_buffer.data(), size_t(frames));
        return;
    }
    drain_recording();
}

const MidiHistory& midi_history() { return history; }

void midi_in(uint8_t byte) {
    history.bytes[history.next] = byte;
    history.next = (history.next + 1) % MidiHistory::SIZE;
    history.count = std::min(history.count + 1, MidiHistory::SIZE);
    if (Upd937* chip = state.chip_owner.get())
        chip->push_midi(byte);
}

void timeref(uint64_t, int32_t cycles_late) {
    Upd937* chip = state.chip_owner.get();
    if (!chip)
        return; // the sound path was shut down: the reference stops
    state.timeref_event = Timing::add_event(state.timeref_func, Timing::convert_cpu(TIMEREF_CYCLES - cycles_late), 0);
    chip->advance_timeref(1.0f / TIMEREF_HZ);
}

void pull(float* out, int frames) {
    Upd937* chip = state.chip.load(std::memory_order_acquire);
    if (!chip) {
        std::fill(out, out + size_t(frames) * OUT_CHANNELS, 0.0f);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(chip->render_mutex);
        render(*chip, out, frames);
    }
    if (state.record_ring)
        state.record_ring->push(out, static_cast<uint32_t>(frames));
}

// The window answers only 16-bit writes. Everything else reaches the guest-visible check "0":
// it is reported once, reads answer 0 and writes are ignored.
uint8_t read8(uint32_t) {
    Log::notice("[Sound] ", "check 0: 8-bit read of the sound control window; reads answer 0");
    return 0;
}
uint16_t read16(uint32_t) {
    Log::notice("[Sound] ", "check 0: 16-bit read of the sound control window; reads answer 0");
    return 0;
}
uint32_t read32(uint32_t) {
    Log::notice("[Sound] ", "check 0: 32-bit read of the sound control window; reads answer 0");
    return 0;
}
void write8(uint32_t, uint8_t) { Log::notice("[Sound] ", "check 0: 8-bit write to the sound control window ignored"); }
void write16(uint32_t, uint16_t value) {
    if (Upd937* chip = state.chip_owner.get())
        chip->write_ctrl(value & 0xFFF);
}
void write32(uint32_t, uint32_t) {
    Log::notice("[Sound] ", "check 0: 32-bit write to the sound control window ignored");
}

} // namespace Sound
