/*
 * Copies the sound chip's live state into a ChipState and back. pair_fields names each live field
 * beside its staged copy once, and the ToStage or FromStage functor passed in decides which way
 * the copy goes. Both stage_chip and commit_chip hold the render mutex for the whole copy, so no
 * frame is rendered halfway through it. The MIDI queue is handled after the fields: stage_chip
 * lists its pending bytes oldest first, and commit_chip writes them back from the saved read
 * position.
 */
#include "devices/sound/upd937_fields.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace Sound {

namespace {

// Copies a live field into its staged copy, or back; atomics with relaxed order (the queue's
// positions, which publish its slots, are moved apart from these).
struct ToStage {
    template <class T> void operator()(const T& live, T& staged) const { staged = live; }
    template <class T, size_t N> void operator()(const T (&live)[N], T (&staged)[N]) const {
        std::copy(live, live + N, staged);
    }
    // This overload is picked over the generic one for sample_count and timeref_running, so those
    // atomics are read with relaxed order.
    template <class T> void operator()(const std::atomic<T>& live, T& staged) const {
        staged = live.load(std::memory_order_relaxed);
    }
};
struct FromStage {
    template <class T> void operator()(T& live, const T& staged) const { live = staged; }
    template <class T, size_t N> void operator()(T (&live)[N], const T (&staged)[N]) const {
        std::copy(staged, staged + N, live);
    }
    template <class T> void operator()(std::atomic<T>& live, const T& staged) const {
        live.store(staged, std::memory_order_relaxed);
    }
};

// Each plain field of the chip's objects beside its staged copy, one pair a line for both
// directions. The caller holds the render mutex.
template <class Stage, class Copy> void pair_fields(Upd937& chip, Stage& st, Copy copy) {
    Synth& s = *chip.synth;
    copy(s.channels, st.channels);
    copy(s.voices, st.voices);
    copy(s.level_select, st.level_select);
    copy(s.pm_clock, st.pm_clock);
    copy(s.env_toggle, st.env_toggle);
    copy(s.tick_count, st.tick_count);
    copy(s.status, st.parser.status);
    copy(s.running_status, st.parser.running_status);
    copy(s.data, st.parser.data);
    copy(s.data_count, st.parser.data_count);
    copy(s.in_sysex, st.parser.in_sysex);
    Biquad* filters[2] = {chip.lowpass.get(), chip.highpass.get()};
    for (int f = 0; f < 2; f++) {
        copy(filters[f]->x1, st.filters[f].x1);
        copy(filters[f]->x2, st.filters[f].x2);
        copy(filters[f]->y1, st.filters[f].y1);
        copy(filters[f]->y2, st.filters[f].y2);
    }
    copy(chip.raw, st.raw);
    copy(chip.current, st.current);
    copy(chip.previous, st.previous);
    copy(chip.output, st.output);
    copy(chip.resample_phase, st.resample_phase);
    copy(chip.sample_count, st.sample_count);
    copy(chip.timeref_target, st.timeref_target);
    copy(chip.timeref_running, st.timeref_running);
    copy(chip.ctrl_bits, st.ctrl_bits);
    copy(chip.ctrl_state, st.ctrl_state);
    copy(chip.input_off, st.input_off);
    copy(chip.midi_queue.overflow_reported, st.overflow_reported);
}

} // namespace

void stage_chip(ChipState& st) {
    Upd937* chip = get_chip();
    // present lets visit_fields reject a saved state whose chip presence does not match this
    // machine.
    st.present = chip != nullptr;
    if (!chip)
        return;
    std::lock_guard<std::mutex> lock(chip->render_mutex);
    pair_fields(*chip, st, ToStage{});
    const MidiQueue& q = chip->midi_queue;
    // write_pos is only moved by the emulation thread, which runs this, so a relaxed load is
    // enough for it.
    uint32_t rd = q.read_pos.load(std::memory_order_acquire);
    uint32_t wr = q.write_pos.load(std::memory_order_relaxed);
    st.midi_read_pos = rd;
    // This is the number of pending bytes, counted across the wrap: with rd = CAPACITY - 2 and wr
    // = 1 it is (1 + CAPACITY - (CAPACITY - 2)) % CAPACITY = 3. Equal positions mean empty, which
    // is why visit_fields caps the length at CAPACITY - 1.
    st.midi.resize((wr + MidiQueue::CAPACITY - rd) % MidiQueue::CAPACITY);
    for (size_t i = 0; i < st.midi.size(); i++) {
        uint32_t at = static_cast<uint32_t>((rd + i) % MidiQueue::CAPACITY);
        st.midi[i] = {q.bytes[at], q.stamps[at]};
    }
    st.counters = get_output_counters();
}

void commit_chip(const ChipState& st) {
    Upd937* chip = get_chip();
    if (!chip)
        return;
    std::lock_guard<std::mutex> lock(chip->render_mutex);
    pair_fields(*chip, st, FromStage{});
    MidiQueue& q = chip->midi_queue;
    // Entries go back to the slots they held when saved, starting at midi_read_pos.
    for (size_t i = 0; i < st.midi.size(); i++) {
        uint32_t at = static_cast<uint32_t>((st.midi_read_pos + i) % MidiQueue::CAPACITY);
        q.bytes[at] = st.midi[i].byte;
        q.stamps[at] = st.midi[i].stamp;
    }
    // write_pos is stored last and with release, after the slots it covers have been written.
    q.read_pos.store(st.midi_read_pos, std::memory_order_relaxed);
    q.write_pos.store(static_cast<uint32_t>((st.midi_read_pos + st.midi.size()) % MidiQueue::CAPACITY),
                      std::memory_order_release);
    set_output_counters(st.counters);
}

} // namespace Sound
