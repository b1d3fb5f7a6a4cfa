/*
 * Maps each section index to code that writes the live records or reads into a Staging copy, then
 * checks and commits what was read. Most sections go through a device's visit_fields with a
 * FieldWriter or FieldReader. The scheduler is written and read by hand, because its events refer
 * to functions by this run's handles. stage_live must fill the Staging before read_section,
 * because the video section reads into *s.video. check_links runs after all sections, and commit
 * moves everything in.
 */
#include "machine/sections.h"

#include <algorithm>

#include "base/memory.h"
#include "base/state_fields.h"
#include "devices/io/loopy_io.h"
#include "devices/sh2/peripherals/sh2_dmac_fields.h"
#include "devices/sh2/peripherals/sh2_intc_fields.h"
#include "devices/sh2/peripherals/sh2_serial_fields.h"
#include "devices/sh2/peripherals/sh2_timers_fields.h"
#include "devices/sh2/sh2_blocks.h"
#include "devices/sh2/sh2_fields.h"
#include "devices/sound/upd937_fields.h"
#include "devices/video/video_fields.h"

namespace SaveState {

namespace {

// Caps the saved function-name count, so a forged count cannot size the reader's name map beyond
// 256 entries.
constexpr uint32_t MAX_FUNCS = 256;

// ---- processor and on-chip peripherals ----

template <class V>
void visit_peripherals(V& v, DMAC::State& dmac, INTC::State& intc, Serial::State& serial, Timer::State& timer) {
    DMAC::visit_fields(v, dmac);
    INTC::visit_fields(v, intc);
    Serial::visit_fields(v, serial);
    Timer::visit_fields(v, timer);
}

// ---- scheduler: events name their function; the names table maps them to this run's handles ----

void write_scheduler(Writer& w) {
    const Timing::Timer& t = Timing::state.timer;
    w.i64(t.timestamp);
    // Event functions are saved as names, and the reader treats each event's function value as an
    // index into this list. Handles are therefore resolved by name in the run that loads the
    // state.
    w.u32(static_cast<uint32_t>(Timing::state.funcs.size()));
    for (const Timing::FuncEntry& f : Timing::state.funcs)
        w.str(f.name);
    w.u32(static_cast<uint32_t>(t.events.size()));
    for (const Timing::Event& e : t.events) {
        w.i64(e.time);
        w.u64(e.param);
        w.i32(e.func.value);
        w.i32(e.slot);
    }
    w.u32(static_cast<uint32_t>(t.slots.size()));
    w.u32(static_cast<uint32_t>(t.free_slots.size()));
    for (int32_t slot : t.free_slots)
        w.i32(slot);
}

void read_scheduler(Reader& r, Timing::Timer& t) {
    t.timestamp = r.i64();
    uint32_t nfuncs = r.ranged(r.u32(), 0u, MAX_FUNCS, "function count");
    std::vector<Timing::FuncHandle> map(nfuncs);
    for (uint32_t i = 0; i < nfuncs && r.ok(); i++) {
        std::string name = r.str();
        // A name that no function registered in this run answers to refuses the whole state.
        map[i] = Timing::find_func(name);
        if (r.ok() && !map[i].is_valid())
            r.fail("unknown scheduler function \"" + name + "\"");
    }
    uint32_t nevents = r.ranged(r.u32(), 0u, MAX_EVENTS, "event count");
    // Sized to zero once the reader has failed, so a bad count creates no events and the loop
    // below does nothing.
    t.events.assign(r.ok() ? nevents : 0, {});
    for (Timing::Event& e : t.events) {
        e.time = r.i64();
        e.param = r.u64();
        int32_t f = r.ranged(r.i32(), 0, static_cast<int32_t>(nfuncs) - 1, "event function");
        e.func = r.ok() ? map[static_cast<size_t>(f)] : Timing::FuncHandle{};
        e.slot = r.i32();
    }
    // The queue is a binary min-heap: no event may be due earlier than its parent at (i-1)/2. For
    // example, events 3 and 4 are checked against event 1.
    for (size_t i = 1; i < t.events.size(); i++)
        if (t.events[(i - 1) / 2].time > t.events[i].time)
            r.fail("event queue out of order");
    uint32_t nslots = r.ranged(r.u32(), 0u, MAX_EVENTS, "slot count");
    uint32_t nfree = r.ranged(r.u32(), 0u, nslots, "free slot count");
    // The slot table itself is not saved. It starts filled with -1, and rebuild_slots reconstructs
    // it from each event's slot and the saved free list.
    t.slots.assign(r.ok() ? nslots : 0, -1);
    t.free_slots.assign(r.ok() ? nfree : 0, 0);
    for (int32_t& slot : t.free_slots)
        slot = r.i32();
    if (r.ok() && !Timing::rebuild_slots(t))
        r.fail("event slots inconsistent");
    // States are taken between slices, so no slice is in progress after loading.
    t.slice_length = 0;
    t.running = false;
}

// ---- memories and the pad ----

template <class V> void visit_memory(V& v, std::vector<uint8_t>& ram, std::vector<uint8_t>& onchip_ram) {
    v.fixed(ram, Memory::RAM_SIZE);
    v.fixed(onchip_ram, Memory::ONCHIP_RAM_SIZE);
}

// The save RAM's size comes first: a state of a cartridge with another size is refused.
template <class V> void visit_sram(V& v, std::vector<uint8_t>& sram, int32_t& frame_counter) {
    uint32_t size = static_cast<uint32_t>(sram.size());
    v(size);
    v.check(size == LoopyIO::state.sram.size(), "save RAM size differs from the cartridge's");
    // Stops before fixed() so that a mismatched size is never used to read the buffer.
    if (!v.ok())
        return;
    v.fixed(sram, size);
    v(frame_counter, 0, LoopyIO::SAVE_INTERVAL_FRAMES, "save counter");
}

// A device's handle must name a pending event of its own function and parameter.
void check_handle(Reader& r, const Timing::Timer& t, Timing::EventHandle h, const char* func, uint64_t param,
                  const char* what) {
    // An invalid handle means the device has no event pending, and is accepted.
    if (!h.is_valid())
        return;
    size_t slot = static_cast<size_t>(h.value);
    // A negative slot entry marks a free slot; otherwise the entry is the event's index in the
    // queue.
    if (slot >= t.slots.size() || t.slots[slot] < 0) {
        r.fail(std::string(what) + " names no pending event");
        return;
    }
    const Timing::Event& e = t.events[static_cast<size_t>(t.slots[slot])];
    if (!(e.func == Timing::find_func(func)) || e.param != param)
        r.fail(std::string(what) + " names another device's event");
}

} // namespace

size_t variable_size_bound() {
    // An event: time, parameter, function, slot; plus its slot and a free-slot entry. A MIDI
    // byte: the byte and its stamp.
    constexpr size_t EVENT_BYTES = 8 + 8 + 4 + 4 + 4;
    constexpr size_t MIDI_BYTES = 1 + 4;
    return size_t{MAX_EVENTS} * EVENT_BYTES + size_t{Sound::MidiQueue::CAPACITY} * MIDI_BYTES;
}

void write_section(int index, Writer& w) {
    FieldWriter v(w);
    switch (index) {
    case 0: SH2::visit_fields(v, SH2::state); break;
    case 1: visit_peripherals(v, DMAC::state, INTC::state, Serial::state, Timer::state); break;
    case 2: visit_memory(v, Memory::state->ram, Memory::state->onchip_ram); break;
    case 3: visit_sram(v, LoopyIO::state.sram, LoopyIO::state.frame_counter); break;
    case 4: v(LoopyIO::state.pad_state); break;
    case 5: Video::visit_fields(v, Video::vdp); break;
    // The scheduler goes straight to w rather than through the field visitor.
    case 6: write_scheduler(w); break;
    case 7: {
        Sound::ChipState st;
        // The sound chip's state is first gathered into a temporary record, then walked like the
        // other records.
        Sound::stage_chip(st);
        Sound::visit_fields(v, st);
        break;
    }
    }
}

void read_section(int index, Reader& r, Staging& s) {
    FieldReader v(r);
    switch (index) {
    case 0:
        SH2::visit_fields(v, s.cpu);
        s.cpu.cycles = 0; // states are taken between slices
        break;
    case 1: visit_peripherals(v, s.dmac, s.intc, s.serial, s.timer); break;
    case 2: visit_memory(v, s.ram, s.onchip_ram); break;
    case 3: visit_sram(v, s.sram, s.sram_frame_counter); break;
    case 4: v(s.pad); break;
    // Reads into the video record that stage_live created; without stage_live first, the pointer
    // is empty.
    case 5: Video::visit_fields(v, *s.video); break;
    case 6: read_scheduler(r, s.scheduler); break;
    case 7: Sound::visit_fields(v, s.sound); break;
    }
}

void check_links(const Staging& s, Reader& r) {
    for (const Serial::Port& p : s.serial.ports) {
        check_handle(r, s.scheduler, p.event, "Serial::tx_event", static_cast<uint64_t>(p.index), "serial event");
        // A pending transmit event and a nonzero bit count must go together; either one alone is
        // refused.
        if (p.event.is_valid() != (p.bits_left != 0))
            r.fail("serial transmitter and its event disagree");
    }
    for (const Timer::Channel& ch : s.timer.channels)
        check_handle(r, s.scheduler, ch.event, "Timer::intr_event", static_cast<uint64_t>(ch.index), "timer event");
    if (s.sound.present)
        check_handle(r, s.scheduler, Timing::EventHandle{s.sound.counters.timeref_event}, "Sound::timeref", 0,
                     "time reference event");
    // The line clock ends every frame: exactly one end-of-line event, due within one line.
    // Without it (or with it far away) no frame would ever end.
    const Timing::FuncHandle line = Timing::find_func("Video::inc_vcount");
    int lines = 0;
    for (const Timing::Event& e : s.scheduler.events) {
        if (!(e.func == line))
            continue;
        lines++;
        // With timestamp 1000, an event at 999 or at 1000 + LINE_CYCLES + 1 is refused; 1000
        // itself is accepted.
        if (e.time < s.scheduler.timestamp || e.time > s.scheduler.timestamp + Video::LINE_CYCLES)
            r.fail("line clock event out of range");
    }
    if (lines != 1)
        r.fail("line clock events: " + std::to_string(lines));
}

void stage_live(Staging& s) {
    s.cpu = SH2::state;
    s.dmac = DMAC::state;
    s.intc = INTC::state;
    s.serial = Serial::state;
    s.timer = Timer::state;
    s.scheduler = Timing::state.timer;
    s.video = std::make_unique<Video::State>(Video::vdp);
}

// Meant only for a Staging that passed every check. The scheduler is moved out, so s is spent
// after one commit.
void commit(Staging& s) {
    SH2::state = s.cpu;
    DMAC::state = s.dmac;
    INTC::state = s.intc;
    Serial::state = s.serial;
    Timer::state = s.timer;
    Timing::state.timer = std::move(s.scheduler);
    // Copied into the live buffers (same sizes), so the page table's pointers stay valid.
    std::copy(s.ram.begin(), s.ram.end(), Memory::state->ram.begin());
    std::copy(s.onchip_ram.begin(), s.onchip_ram.end(), Memory::state->onchip_ram.begin());
    // The RAM buffers were read at their fixed sizes and the save RAM was checked against the live
    // size, so each copy fits its destination exactly.
    std::copy(s.sram.begin(), s.sram.end(), LoopyIO::state.sram.begin());
    // Memory changed behind the bus: code decoded from it before is forgotten.
    SH2::Blocks::flush();
    LoopyIO::state.frame_counter = s.sram_frame_counter;
    LoopyIO::state.pad_state = s.pad;
    Video::vdp = *s.video;
    Sound::commit_chip(s.sound);
}

} // namespace SaveState
