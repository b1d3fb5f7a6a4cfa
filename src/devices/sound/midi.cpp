/*
 * Holds the producer side of the MIDI byte queue, the trace of unhandled channel messages and the
 * glue that runs the shared parser on the synthesiser. Synth::midi_byte wraps itself in a
 * SynthTarget, so the parser keeps its state in the synth's own fields and its channel messages
 * become synth calls.
 */
#include "devices/sound/midi.h"

#include "base/log.h"
#include "devices/sound/synth.h"

namespace Sound {

namespace {
template <class... A> void log(const char* fmt, A... args) { Log::trace(Log::SOUND, "[Sound] ", fmt, args...); }
template <class... A> void warn(const char* fmt, A... args) { Log::print("[Sound] ", fmt, args...); }
} // namespace

bool MidiQueue::push(uint8_t byte, int32_t stamp) {
    uint32_t w = write_pos.load(std::memory_order_relaxed);
    uint32_t next = (w + 1) % CAPACITY;
    // One slot always stays empty so that a full queue (next equals read_pos) differs from an
    // empty one.
    if (next == read_pos.load(std::memory_order_acquire)) {
        if (!overflow_reported)
            warn("MIDI queue overflow, increase queue capacity or send smaller groups more often.\n");
        overflow_reported = true;
        return false;
    }
    // Cleared by each accepted byte, so a later run of rejected bytes warns again.
    overflow_reported = false;
    bytes[w] = byte;
    stamps[w] = stamp;
    // Published last, after the byte and stamp are stored, so the audio thread never reads an
    // unwritten slot.
    write_pos.store(next, std::memory_order_release);
    return true;
}

void log_unhandled_midi(int hi, int data0, int data1) {
    switch (hi) {
    case 0xA: log("unhandled message KEY PRESSURE\n"); break;
    case 0xB: log("unhandled message CONTROL CHANGE %02X %02X\n", data0, data1); break;
    case 0xD: log("unhandled message CHANNEL PRESSURE\n"); break;
    }
}

namespace {

// The synthesiser as the parser's target.
struct SynthTarget {
    Synth& s;
    bool channel_enabled(int channel) const { return s.channels[static_cast<size_t>(channel)].enabled; }
    void note_on(int channel, int key) { s.note_on(channel, key); }
    void note_off(int channel, int key) { s.note_off(channel, key); }
    void program_change(int channel, int program) { s.program_change(channel, program); }
    void sustain(int channel, bool on) { s.sustain(channel, on); }
    void pitch_bend(int channel, int value) { s.pitch_bend(channel, value); }
};

} // namespace

void Synth::midi_byte(uint8_t byte) {
    SynthTarget target{*this};
    parse_midi_byte(*this, target, byte);
}

} // namespace Sound
