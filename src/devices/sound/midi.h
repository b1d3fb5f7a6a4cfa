#pragma once
// The MIDI path from serial port 1 to the synthesiser: a lock-free single-producer,
// single-consumer byte queue stamped with the sound time reference (the emulation thread
// pushes, the audio thread releases), and the parser that turns the byte stream into channel
// messages (status bytes, running status, system exclusive skipping, real-time bytes).

#include <array>
#include <atomic>
#include <cstdint>

namespace Sound {

class MidiQueue {
public:
    static constexpr uint32_t CAPACITY = 2048; // slots; one stays free, so 2047 bytes fit

    // Emulation thread. Queues the byte with its stamp; false (and one overflow line per run
    // of rejected bytes) when the queue is full.
    bool push(uint8_t byte, int32_t stamp);

    // Audio thread. The oldest byte and its stamp, if any, without releasing it.
    bool peek(uint8_t& byte, int32_t& stamp) const {
        uint32_t r = read_pos.load(std::memory_order_relaxed);
        if (r == write_pos.load(std::memory_order_acquire))
            return false;
        byte = bytes[r];
        stamp = stamps[r];
        return true;
    }
    // Audio thread. Releases the byte that peek returned.
    void pop() { read_pos.store((read_pos.load(std::memory_order_relaxed) + 1) % CAPACITY, std::memory_order_release); }

    uint8_t bytes[CAPACITY] = {};  // written by the emulation thread before write_pos publishes them
    int32_t stamps[CAPACITY] = {}; // likewise
    // Next slot to fill: written only by the emulation thread (release), read by the audio thread (acquire).
    std::atomic<uint32_t> write_pos{0};
    // Next slot to release: written only by the audio thread (release), read by the emulation thread (acquire).
    std::atomic<uint32_t> read_pos{0};
    bool overflow_reported = false; // emulation thread only
};

// The parser's state: the synthesiser carries these fields (Synth::midi_byte runs the parser on
// itself); tests use this record with a recording target.
struct MidiParserState {
    int status = 0;                // status byte of the message being collected; 0 = none yet
    int running_status = 0;        // restored after a complete message; 0 after a system status byte
    std::array<uint8_t, 8> data{}; // data bytes since the status byte, masked to 7 bits
    int data_count = 0;
    bool in_sysex = false; // between 0xF0 and 0xF7
};

void log_unhandled_midi(int hi, int data0, int data1);

// Feeds one byte to the parser. `p` holds the fields of MidiParserState; `target` offers
// channel_enabled(channel) and the channel operations note_on, note_off (channel, key),
// program_change (channel, program), sustain (channel, on) and pitch_bend (channel, 0-255),
// with MIDI channel numbers 0-15.
template <class P, class T> void parse_midi_byte(P& p, T& target, uint8_t b) {
    if (b >= 0x80) {
        if (b >= 0xF8) // real-time messages may sit anywhere, even between a message's data bytes
            return;
        if (b == 0xF0)
            p.in_sysex = true;
        else if (b == 0xF7)
            p.in_sysex = false;
        p.status = b;
        p.data_count = 0;
        p.running_status = b < 0xF0 ? b : 0;
        return;
    }
    if (p.data_count >= static_cast<int>(p.data.size()) || p.status == 0)
        return;
    p.data[static_cast<size_t>(p.data_count++)] = b & 0x7F;
    if (p.in_sysex)
        return; // collected, never used
    int hi = p.status >> 4;
    if (hi == 0xF)
        return; // system common data is ignored
    int needed = (hi == 0xC || hi == 0xD) ? 1 : 2;
    if (p.data_count < needed)
        return;

    int channel = p.status & 0xF;
    int d0 = p.data[0], d1 = p.data[1];
    if (target.channel_enabled(channel)) {
        switch (hi) {
        case 0x8: target.note_off(channel, d0); break;
        case 0x9:
            if (d1 == 0)
                target.note_off(channel, d0);
            else
                target.note_on(channel, d0);
            break;
        case 0xB:
            if (d0 == 64) // sustain pedal
                target.sustain(channel, d1 >= 64);
            else
                log_unhandled_midi(hi, d0, d1);
            break;
        case 0xC: target.program_change(channel, d0); break;
        // Only the most significant byte bends, widened to 0-255 (64 becomes 129).
        case 0xE: target.pitch_bend(channel, (d1 << 1) | (d1 >> 6)); break;
        default: log_unhandled_midi(hi, d0, d1); break; // key pressure, channel pressure
        }
    }
    p.status = p.running_status; // running status: further data repeats the last channel message
    p.data_count = 0;
}

} // namespace Sound
