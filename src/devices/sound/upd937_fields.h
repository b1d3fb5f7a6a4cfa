#pragma once
// The sound chip's saved fields, in state file order (see base/state_fields.h): the
// synthesiser's channels and voices (synth_fields.h), its parser (midi_fields.h), the output
// filters and resampler, the control word, the queued MIDI bytes and the output counters.

#include <array>
#include <cstdint>
#include <vector>

#include "base/state_fields.h"
#include "devices/sound/midi_fields.h"
#include "devices/sound/sound.h"
#include "devices/sound/synth_fields.h"
#include "devices/sound/upd937.h"

namespace Sound {

// The sound chip's saved fields, gathered from the chip's objects: the chip itself holds a mutex
// and the firmware, so it is never copied whole.
struct ChipState {
    // One filter's history, per side: the last two inputs and outputs.
    struct FilterHistory {
        float x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
    };
    struct MidiEntry {
        uint8_t byte = 0;
        int32_t stamp = 0;
    };
    bool present = false; // the machine has the chip (the sound path is on)
    std::array<Synth::Channel, Synth::NUM_CHANNELS> channels{};
    std::array<Synth::Voice, Synth::NUM_VOICES> voices{};
    std::array<int, 2> level_select{};
    int pm_clock = 0;
    int env_toggle = 0;
    int64_t tick_count = 0;
    MidiParserState parser;
    FilterHistory filters[2]; // low-pass, high-pass
    int32_t raw[2] = {};
    float current[2] = {}, previous[2] = {}, output[2] = {};
    float resample_phase = 0;
    int32_t sample_count = 0;
    int32_t timeref_target = 0;
    bool timeref_running = false;
    int ctrl_bits = 0;
    int ctrl_state = 0;
    bool input_off = false;
    uint32_t midi_read_pos = 0;
    std::vector<MidiEntry> midi; // queued bytes, oldest first
    bool overflow_reported = false;
    OutputCounters counters;
};

// The live chip into `st` (emulation thread, between frames; takes the render mutex).
void stage_chip(ChipState& st);
// `st` into the live chip; nothing when the machine has none.
void commit_chip(const ChipState& st);

template <class V> void visit_fields(V& v, ChipState& st) {
    v(st.present);
    v.check(st.present || !get_chip(), "lacks the sound chip this machine has");
    v.check(!st.present || get_chip(), "has a sound chip this machine lacks");
    if (!st.present || !v.ok())
        return;
    for (Synth::Channel& c : st.channels)
        visit_fields(v, c);
    for (Synth::Voice& voice : st.voices)
        visit_fields(v, voice);
    v(st.level_select, 0, static_cast<int>(Synth::PART_LEVELS.size()) - 1, "part level");
    v(st.pm_clock);
    v(st.env_toggle, 0, 1, "envelope toggle");
    v(st.tick_count);
    visit_fields(v, st.parser);
    for (ChipState::FilterHistory& f : st.filters)
        for (int ch = 0; ch < 2; ch++) {
            v(f.x1[ch]);
            v(f.x2[ch]);
            v(f.y1[ch]);
            v(f.y2[ch]);
        }
    for (int ch = 0; ch < 2; ch++) {
        v(st.raw[ch]);
        v(st.current[ch]);
        v(st.previous[ch]);
        v(st.output[ch]);
    }
    v(st.resample_phase);
    v.check(st.resample_phase >= 0.0f && st.resample_phase < 1.0f, "resampler phase out of range"); // and not NaN
    v(st.sample_count);
    v(st.timeref_target);
    v(st.timeref_running);
    v(st.ctrl_bits, 0, 0xFFF, "control word");
    v(st.ctrl_state);
    v.check(st.ctrl_state == Upd937::STATE_RESET || st.ctrl_state == Upd937::STATE_SINGLE ||
                st.ctrl_state == Upd937::STATE_SPLIT || st.ctrl_state == Upd937::STATE_SPLIT_CH3,
            "sound control state", st.ctrl_state);
    v(st.input_off);
    v(st.midi_read_pos, 0u, MidiQueue::CAPACITY - 1, "MIDI queue position");
    v.count(st.midi, MidiQueue::CAPACITY - 1, "MIDI queue length");
    for (ChipState::MidiEntry& e : st.midi) {
        v(e.byte);
        v(e.stamp);
    }
    v(st.overflow_reported);
    v(st.counters.frames_rendered);
    v(st.counters.fade_gain);
    v.check(st.counters.fade_gain >= 0.0f && st.counters.fade_gain <= 1.0f, "fade out of range");
    v(st.counters.timeref_event, -1, static_cast<int64_t>(SaveState::MAX_EVENTS), "time reference event");
}

} // namespace Sound
