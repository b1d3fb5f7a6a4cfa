#include "machine/sections.h"

#include <algorithm>
#include <mutex>

#include "devices/io/loopy_io.h"
#include "base/memory.h"
#include "devices/sh2/sh2_blocks.h"
#include "devices/sound/sound.h"
#include "devices/sound/upd937.h"

namespace SaveState {

namespace {

constexpr uint32_t MAX_EVENTS = 4096; // far above the dozen a machine keeps pending
constexpr uint32_t MAX_FUNCS = 256;
constexpr int MAX_CYCLES_PER_BIT = (32 << 6) * 256; // slowest clock select, largest bitrate factor

// ---- processor and on-chip peripherals ----

void write_cpu(Writer& w) {
    const SH2::State& c = SH2::state;
    for (uint32_t r : c.regs)
        w.u32(r);
    for (uint32_t v : {c.pc, c.pr, c.macl, c.mach, c.gbr, c.vbr, c.sr})
        w.u32(v);
    w.i32(c.irq_level);
    w.i32(c.irq_vector);
    w.boolean(c.in_delay_slot);
    w.boolean(c.slot_exception);
}

void read_cpu(Reader& r, SH2::State& c) {
    for (uint32_t& reg : c.regs)
        reg = r.u32();
    for (uint32_t* v : {&c.pc, &c.pr, &c.macl, &c.mach, &c.gbr, &c.vbr, &c.sr})
        *v = r.u32();
    if (c.sr & ~SH2::SR_MASK)
        r.fail("status register has bits that cannot be set");
    c.irq_level = r.ranged(r.i32(), 0, SH2::NMI_LEVEL, "interrupt level");
    c.irq_vector = r.ranged(r.i32(), 0, 255, "interrupt vector");
    c.in_delay_slot = r.boolean();
    c.slot_exception = r.boolean();
    c.cycles = 0; // states are taken between slices
}

void write_peripherals(Writer& w) {
    for (const DMAC::Channel& ch : DMAC::state.channels) {
        w.u32(ch.sar);
        w.u32(ch.dar);
        w.u32(ch.tcr);
        w.u16(DMAC::chcr(ch));
    }
    w.u16(DMAC::state.dmaor);
    for (uint8_t req : DMAC::state.requests)
        w.u8(req);
    w.boolean(DMAC::state.running);
    w.boolean(DMAC::state.rescan);

    for (int i = 0; i < INTC::SOURCE_COUNT; i++) {
        w.i32(INTC::state.vector_base[i]);
        w.i32(INTC::state.priority[i]);
        w.i32(INTC::state.asserted[i]);
        w.i32(INTC::state.vector_offset[i]);
    }

    for (const Serial::Port& p : Serial::state.ports) {
        w.i64(p.event.value);
        w.u8(p.bitrate);
        w.i32(p.cycles_per_bit);
        w.u8(Serial::pack_mode(p.mode));
        w.u8(Serial::pack_ctrl(p.ctrl));
        w.boolean(p.status.tx_empty);
        w.i32(p.bits_left);
        w.u8(p.shift);
        w.u8(p.data);
        w.u8(p.out);
    }

    w.i32(Timer::state.master_enable);
    w.i32(Timer::state.sync_ctrl);
    w.i32(Timer::state.mode);
    for (const Timer::Channel& ch : Timer::state.channels) {
        w.i64(ch.event.value);
        w.boolean(ch.running);
        w.u8(ch.ctrl.clock);
        w.u8(ch.ctrl.edge_mode);
        w.u8(ch.ctrl.clear_mode);
        w.u8(ch.intr_enable);
        w.u8(ch.intr_flag);
        w.u32(ch.counter);
        w.u32(ch.sync_counter);
        w.u32(ch.general[0]);
        w.u32(ch.general[1]);
        w.i64(ch.sync_time);
    }
}

void read_peripherals(Reader& r, Staging& s) {
    for (DMAC::Channel& ch : s.dmac.channels) {
        ch.sar = r.u32();
        ch.dar = r.u32();
        ch.tcr = r.ranged(r.u32(), 0u, DMAC::TCR_MAX, "DMA transfer count");
        uint16_t v = r.u16();
        ch.ctrl.dst_mode = static_cast<uint8_t>(v >> 14 & 3);
        ch.ctrl.src_mode = static_cast<uint8_t>(v >> 12 & 3);
        ch.ctrl.resource_select = static_cast<uint8_t>(v >> 8 & 15);
        ch.ctrl.ack_mode = static_cast<uint8_t>(v >> 5 & 7);
        ch.ctrl.transfer_mode = v >> 4 & 1;
        ch.ctrl.transfer_size = v >> 3 & 1;
        ch.ctrl.irq_enable = v >> 2 & 1;
        ch.ctrl.transfer_end = v >> 1 & 1;
        ch.ctrl.enable = v & 1;
    }
    s.dmac.dmaor = r.u16();
    for (uint8_t& req : s.dmac.requests)
        req = r.ranged<uint8_t>(r.u8(), 0, 1, "DMA request line");
    s.dmac.running = r.boolean();
    s.dmac.rescan = r.boolean();
    if (s.dmac.running)
        r.fail("taken in the middle of a DMA transfer");

    for (int i = 0; i < INTC::SOURCE_COUNT; i++) {
        s.intc.vector_base[i] = r.ranged(r.i32(), 0, 255, "interrupt vector base");
        s.intc.priority[i] = r.ranged(r.i32(), 0, INTC::NMI_LEVEL, "interrupt priority");
        s.intc.asserted[i] = r.ranged(r.i32(), 0, 1, "interrupt line");
        s.intc.vector_offset[i] = r.ranged(r.i32(), 0, 255, "interrupt vector offset");
    }

    for (Serial::Port& p : s.serial.ports) {
        p.event = Timing::EventHandle{r.ranged<int64_t>(r.i64(), -1, MAX_EVENTS, "serial event")};
        p.bitrate = r.u8();
        p.cycles_per_bit = r.ranged(r.i32(), 1, MAX_CYCLES_PER_BIT, "serial bit time");
        p.mode = Serial::unpack_mode(r.u8());
        p.ctrl = Serial::unpack_ctrl(r.u8());
        p.status.tx_empty = r.boolean();
        p.bits_left = r.ranged(r.i32(), 0, 8, "serial bits left");
        p.shift = r.u8();
        p.data = r.u8();
        p.out = r.u8();
    }

    s.timer.master_enable = r.ranged(r.i32(), 0, 0x1F, "timer master enable");
    s.timer.sync_ctrl = r.ranged(r.i32(), 0, 0x1F, "timer synchronisation");
    s.timer.mode = r.ranged(r.i32(), 0, 0x7F, "timer mode");
    for (Timer::Channel& ch : s.timer.channels) {
        ch.event = Timing::EventHandle{r.ranged<int64_t>(r.i64(), -1, MAX_EVENTS, "timer event")};
        ch.running = r.boolean();
        ch.ctrl.clock = r.ranged<uint8_t>(r.u8(), 0, 7, "timer clock");
        ch.ctrl.edge_mode = r.ranged<uint8_t>(r.u8(), 0, 3, "timer edge");
        ch.ctrl.clear_mode = r.ranged<uint8_t>(r.u8(), 0, 3, "timer clear mode");
        ch.intr_enable = r.u8();
        ch.intr_flag = r.u8();
        ch.counter = r.ranged(r.u32(), 0u, Timer::COUNTER_RANGE - 1, "timer counter");
        ch.sync_counter = r.ranged(r.u32(), 0u, Timer::COUNTER_RANGE - 1, "timer counter");
        ch.general[0] = r.ranged(r.u32(), 0u, Timer::COUNTER_RANGE - 1, "timer compare value");
        ch.general[1] = r.ranged(r.u32(), 0u, Timer::COUNTER_RANGE - 1, "timer compare value");
        ch.sync_time = r.i64();
    }
}

// ---- scheduler: events name their function; the names table maps them to this run's handles ----

void write_scheduler(Writer& w) {
    const Timing::Timer& t = Timing::state.timer;
    w.i64(t.timestamp);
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
        map[i] = Timing::find_func(name);
        if (r.ok() && !map[i].is_valid())
            r.fail("unknown scheduler function \"" + name + "\"");
    }
    uint32_t nevents = r.ranged(r.u32(), 0u, MAX_EVENTS, "event count");
    t.events.assign(r.ok() ? nevents : 0, {});
    for (Timing::Event& e : t.events) {
        e.time = r.i64();
        e.param = r.u64();
        int32_t f = r.ranged(r.i32(), 0, static_cast<int32_t>(nfuncs) - 1, "event function");
        e.func = r.ok() ? map[static_cast<size_t>(f)] : Timing::FuncHandle{};
        e.slot = r.i32();
    }
    for (size_t i = 1; i < t.events.size(); i++)
        if (t.events[(i - 1) / 2].time > t.events[i].time)
            r.fail("event queue out of order");
    uint32_t nslots = r.ranged(r.u32(), 0u, MAX_EVENTS, "slot count");
    uint32_t nfree = r.ranged(r.u32(), 0u, nslots, "free slot count");
    t.slots.assign(r.ok() ? nslots : 0, -1);
    t.free_slots.assign(r.ok() ? nfree : 0, 0);
    for (int32_t& slot : t.free_slots)
        slot = r.i32();
    if (r.ok() && !Timing::rebuild_slots(t))
        r.fail("event slots inconsistent");
    t.slice_length = 0;
    t.running = false;
}

// ---- memories and the pad ----

void write_memory(Writer& w) {
    w.raw(Memory::state->ram.data(), Memory::RAM_SIZE);
    w.raw(Memory::state->onchip_ram.data(), Memory::ONCHIP_RAM_SIZE);
}

void read_memory(Reader& r, Staging& s) {
    s.ram.resize(Memory::RAM_SIZE);
    r.raw(s.ram.data(), Memory::RAM_SIZE);
    s.onchip_ram.resize(Memory::ONCHIP_RAM_SIZE);
    r.raw(s.onchip_ram.data(), Memory::ONCHIP_RAM_SIZE);
}

void write_sram(Writer& w) {
    w.u32(static_cast<uint32_t>(LoopyIO::state.sram.size()));
    w.raw(LoopyIO::state.sram.data(), LoopyIO::state.sram.size());
    w.i32(LoopyIO::state.frame_counter);
}

void read_sram(Reader& r, Staging& s) {
    uint32_t size = r.u32();
    if (size != LoopyIO::state.sram.size()) {
        r.fail("save RAM size differs from the cartridge's");
        return;
    }
    s.sram.resize(size);
    r.raw(s.sram.data(), size);
    s.sram_frame_counter = r.ranged(r.i32(), 0, LoopyIO::SAVE_INTERVAL_FRAMES, "save counter");
}

// ---- video chip ----

template <size_t N> void put_array(Writer& w, const std::array<uint8_t, N>& a) { w.raw(a.data(), N); }
template <size_t N> void get_array(Reader& r, std::array<uint8_t, N>& a) { r.raw(a.data(), N); }

void write_video(Writer& w) {
    const Video::State& v = Video::vdp;
    put_array(w, v.bitmap_vram);
    put_array(w, v.tile_vram);
    put_array(w, v.obj_table);
    put_array(w, v.palette);
    put_array(w, v.capture);
    w.u16_array(v.frame.data(), v.frame.size());
    w.boolean(v.frame_done);
    w.i32(v.visible_lines);
    w.u16(v.vcount);
    w.u16(v.status);
    for (const auto& line : v.line_index)
        put_array(w, line);
    w.boolean(v.capture_armed);
    w.boolean(v.mode.use_pal);
    w.boolean(v.mode.lines240);
    w.u8(v.mode.stored);
    w.boolean(v.sync_irq_enable);
    w.boolean(v.sync_irq_on_hsync);
    for (const Video::BitmapLayer& b : v.bm) {
        for (uint16_t x : {b.scroll_x, b.scroll_y, b.screen_x, b.screen_y, b.buffer_ctrl})
            w.u16(x);
        for (uint8_t x : {b.clip_width, b.clip_left, b.height, b.hold})
            w.u8(x);
    }
    w.u16(v.bm_ctrl);
    w.u16(v.bm_palsel);
    w.boolean(v.shared_map);
    w.u8(v.map_size);
    w.boolean(v.bg0_8bpp);
    put_array(w, v.bg_tile_size);
    for (const Video::TileLayer& t : v.bg)
        for (uint16_t x : {t.scroll_x, t.scroll_y, t.palsel})
            w.u16(x);
    w.u8(v.tilebase);
    w.u8(v.obj_split);
    put_array(w, v.obj_bank);
    w.boolean(v.obj_8bpp);
    w.u16(v.obj_palsel[0]);
    w.u16(v.obj_palsel[1]);
    w.u8(v.dispmode);
    for (bool b : v.bg_enable)
        w.boolean(b);
    for (bool b : v.bm_enable)
        w.boolean(b);
    for (bool b : v.obj_enable)
        w.boolean(b);
    put_array(w, v.bm_route);
    put_array(w, v.obj_route);
    w.u8(v.layer_order);
    for (bool b : {v.b_backdrop_only, v.b_enable, v.a_enable, v.subtract})
        w.boolean(b);
    w.u16(v.backdrop[0]);
    w.u16(v.backdrop[1]);
    w.u8(v.capture_line);
    w.u8(v.capture_mode);
    for (bool b : {v.cmp_enable, v.cmp_nmi_on_vsync, v.cmp_match_only, v.cmp_master})
        w.boolean(b);
    w.u16(v.cmp_002);
    w.u16(v.cmp_vcount);
    w.u16(v.dma_mask);
    w.u8(v.dma_value);
}

// Bit widths as the register writes mask them: the renderers index tables with these fields.
template <class T> T bits(Reader& r, T v, int width, const char* what) {
    return r.ranged<T>(v, 0, static_cast<T>((1u << width) - 1), what);
}

void read_video(Reader& r, Video::State& v) {
    get_array(r, v.bitmap_vram);
    get_array(r, v.tile_vram);
    get_array(r, v.obj_table);
    get_array(r, v.palette);
    get_array(r, v.capture);
    v.frame.resize(Video::FRAME_PIXELS);
    r.u16_array(v.frame.data(), v.frame.size());
    v.frame_done = r.boolean();
    v.visible_lines = r.i32();
    if (v.visible_lines != 224 && v.visible_lines != 240)
        r.fail("visible line count " + std::to_string(v.visible_lines));
    v.vcount = bits<uint16_t>(r, r.u16(), 9, "line counter");
    v.status = r.u16();
    for (auto& line : v.line_index)
        get_array(r, line);
    v.capture_armed = r.boolean();
    v.mode.use_pal = r.boolean();
    v.mode.lines240 = r.boolean();
    v.mode.stored = bits<uint8_t>(r, r.u8(), 4, "mode bits");
    v.sync_irq_enable = r.boolean();
    v.sync_irq_on_hsync = r.boolean();
    for (Video::BitmapLayer& b : v.bm) {
        for (uint16_t* x : {&b.scroll_x, &b.scroll_y, &b.screen_x, &b.screen_y})
            *x = bits<uint16_t>(r, r.u16(), 9, "bitmap position");
        b.buffer_ctrl = r.u16();
        for (uint8_t* x : {&b.clip_width, &b.clip_left, &b.height, &b.hold})
            *x = r.u8();
    }
    v.bm_ctrl = r.u16();
    v.bm_palsel = r.u16();
    v.shared_map = r.boolean();
    v.map_size = bits<uint8_t>(r, r.u8(), 2, "map size");
    v.bg0_8bpp = r.boolean();
    for (uint8_t& x : v.bg_tile_size)
        x = bits<uint8_t>(r, r.u8(), 2, "tile size");
    for (Video::TileLayer& t : v.bg) {
        t.scroll_x = bits<uint16_t>(r, r.u16(), 12, "tile scroll");
        t.scroll_y = bits<uint16_t>(r, r.u16(), 12, "tile scroll");
        t.palsel = r.u16();
    }
    v.tilebase = r.u8();
    v.obj_split = r.u8();
    for (uint8_t& x : v.obj_bank)
        x = bits<uint8_t>(r, r.u8(), 3, "object bank");
    v.obj_8bpp = r.boolean();
    v.obj_palsel[0] = r.u16();
    v.obj_palsel[1] = r.u16();
    v.dispmode = bits<uint8_t>(r, r.u8(), 3, "display mode");
    for (bool& b : v.bg_enable)
        b = r.boolean();
    for (bool& b : v.bm_enable)
        b = r.boolean();
    for (bool& b : v.obj_enable)
        b = r.boolean();
    for (uint8_t& x : v.bm_route)
        x = bits<uint8_t>(r, r.u8(), 2, "layer route");
    for (uint8_t& x : v.obj_route)
        x = bits<uint8_t>(r, r.u8(), 2, "layer route");
    v.layer_order = bits<uint8_t>(r, r.u8(), 4, "layer order");
    for (bool* b : {&v.b_backdrop_only, &v.b_enable, &v.a_enable, &v.subtract})
        *b = r.boolean();
    v.backdrop[0] = r.u16();
    v.backdrop[1] = r.u16();
    v.capture_line = r.u8();
    v.capture_mode = bits<uint8_t>(r, r.u8(), 2, "capture mode");
    for (bool* b : {&v.cmp_enable, &v.cmp_nmi_on_vsync, &v.cmp_match_only, &v.cmp_master})
        *b = r.boolean();
    v.cmp_002 = bits<uint16_t>(r, r.u16(), 9, "compare register");
    v.cmp_vcount = bits<uint16_t>(r, r.u16(), 9, "compare line");
    v.dma_mask = bits<uint16_t>(r, r.u16(), 9, "line fill mask");
    v.dma_value = r.u8();
}

// ---- sound chip: synthesiser voices, MIDI queue and parser, filters, resampler, counters ----

void write_biquad(Writer& w, const Sound::Biquad& b) {
    for (int ch = 0; ch < 2; ch++)
        for (float x : {b.x1[ch], b.x2[ch], b.y1[ch], b.y2[ch]})
            w.f32(x);
}

void write_sound(Writer& w) {
    Sound::Upd937* chip = Sound::get_chip();
    w.boolean(chip != nullptr);
    if (!chip)
        return;
    std::lock_guard<std::mutex> lock(chip->render_mutex);
    const Sound::Synth& s = *chip->synth;
    for (const Sound::Synth::Channel& c : s.channels) {
        w.boolean(c.enabled);
        for (int x : {c.first_voice, c.voice_count, c.tone_base, c.key_map, c.bend, c.cursor})
            w.i32(x);
        w.boolean(c.sustain);
        w.boolean(c.four_voices);
    }
    for (const Sound::Synth::Voice& v : s.voices) {
        for (int x : {v.channel,    v.key,         v.pitch,       v.amp,         v.env_target, v.env_step,
                      v.env_period, v.env_counter, v.env_program, v.env_segment, v.env_hold,   v.pm_program,
                      v.pm_segment, v.pm_delay,    v.pm_value,    v.pm_rate,     v.pm_target,  v.loop_end,
                      v.loop_start, v.position,    v.phase,       v.last_sample})
            w.i32(x);
        for (bool b : {v.gate, v.sustained, v.env_falling})
            w.boolean(b);
    }
    w.i32(s.level_select[0]);
    w.i32(s.level_select[1]);
    w.i32(s.pm_clock);
    w.i32(s.env_toggle);
    w.i64(s.tick_count);
    w.i32(s.status);
    w.i32(s.running_status);
    put_array(w, s.data);
    w.i32(s.data_count);
    w.boolean(s.in_sysex);
    write_biquad(w, *chip->lowpass);
    write_biquad(w, *chip->highpass);
    for (int ch = 0; ch < 2; ch++) {
        w.i32(chip->raw[ch]);
        w.f32(chip->current[ch]);
        w.f32(chip->previous[ch]);
        w.f32(chip->output[ch]);
    }
    w.f32(chip->resample_phase);
    w.i32(chip->sample_count.load(std::memory_order_relaxed));
    w.i32(chip->timeref_target);
    w.boolean(chip->timeref_running.load(std::memory_order_relaxed));
    w.i32(chip->ctrl_bits);
    w.i32(chip->ctrl_state);
    w.boolean(chip->input_off);
    const Sound::MidiQueue& q = chip->midi_queue;
    uint32_t rd = q.read_pos.load(std::memory_order_acquire);
    uint32_t wr = q.write_pos.load(std::memory_order_relaxed);
    uint32_t count = (wr + Sound::MidiQueue::CAPACITY - rd) % Sound::MidiQueue::CAPACITY;
    w.u32(rd);
    w.u32(count);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t at = (rd + i) % Sound::MidiQueue::CAPACITY;
        w.u8(q.bytes[at]);
        w.i32(q.stamps[at]);
    }
    w.boolean(q.overflow_reported);
    Sound::OutputCounters oc = Sound::get_output_counters();
    w.i64(oc.frames_rendered);
    w.f32(oc.fade_gain);
    w.i64(oc.timeref_event);
}

void read_biquad(Reader& r, float (&h)[8]) {
    for (float& x : h)
        x = r.f32();
}

void read_sound(Reader& r, SoundStage& st) {
    st.present = r.boolean();
    if (st.present != (Sound::get_chip() != nullptr)) {
        r.fail(st.present ? "has a sound chip this machine lacks" : "lacks the sound chip this machine has");
        return;
    }
    if (!st.present)
        return;
    using Synth = Sound::Synth;
    for (Synth::Channel& c : st.channels) {
        c.enabled = r.boolean();
        c.first_voice = r.ranged(r.i32(), 0, Synth::NUM_VOICES, "first voice");
        c.voice_count = r.ranged(r.i32(), 0, Synth::NUM_VOICES - c.first_voice, "voice count");
        c.tone_base = r.i32();
        c.key_map = r.i32();
        c.bend = r.ranged(r.i32(), -128, 127, "pitch bend");
        c.cursor = r.ranged(r.i32(), 0, std::max(c.voice_count - 1, 0), "voice cursor");
        c.sustain = r.boolean();
        c.four_voices = r.boolean();
    }
    for (Synth::Voice& v : st.voices) {
        v.channel = r.ranged(r.i32(), 0, Synth::NUM_CHANNELS - 1, "voice channel");
        for (int* x :
             {&v.key,         &v.pitch,       &v.amp,      &v.env_target, &v.env_step,   &v.env_period, &v.env_counter,
              &v.env_program, &v.env_segment, &v.env_hold, &v.pm_program, &v.pm_segment, &v.pm_delay,   &v.pm_value,
              &v.pm_rate,     &v.pm_target,   &v.loop_end, &v.loop_start, &v.position,   &v.phase,      &v.last_sample})
            *x = r.i32();
        v.env_segment = r.ranged(v.env_segment, 0, 31, "envelope segment");
        v.pm_segment = r.ranged(v.pm_segment, 0, 7, "modulation segment");
        v.phase = r.ranged(v.phase, 0, 0x7FFF, "sample phase");
        // The synthesiser's arithmetic on these stays within 32 bits only inside the ranges it
        // keeps them in itself (16-bit table words, 24-bit sample addresses, the modulation limit).
        constexpr int WORD = 0xFFFF, ADDRESS = 0xFFFFFF, MODULATION = 1 << 24;
        v.key = r.ranged(v.key, 0, 0xFF, "voice key");
        v.pitch = r.ranged(v.pitch, -WORD, WORD, "voice pitch");
        v.amp = r.ranged(v.amp, 0, WORD, "voice amplitude");
        v.env_target = r.ranged(v.env_target, 0, WORD, "envelope target");
        v.env_step = r.ranged(v.env_step, 0, WORD, "envelope step");
        v.env_period = r.ranged(v.env_period, 0, 0x100, "envelope period");
        v.env_counter = r.ranged(v.env_counter, 0, 0x100, "envelope counter");
        v.env_program = r.ranged(v.env_program, 0, WORD, "envelope program");
        v.env_hold = r.ranged(v.env_hold, 0, 0x100, "envelope hold");
        v.pm_program = r.ranged(v.pm_program, 0, WORD, "modulation program");
        v.pm_delay = r.ranged(v.pm_delay, -WORD, WORD + 1, "modulation delay");
        v.pm_value = r.ranged(v.pm_value, -MODULATION, MODULATION, "modulation value");
        v.pm_target = r.ranged(v.pm_target, -MODULATION, MODULATION, "modulation target");
        v.pm_rate = r.ranged(v.pm_rate, -0xFFF, 0xFFF, "modulation rate");
        v.position = r.ranged(v.position, 0, 2 * ADDRESS, "sample position");
        v.loop_end = r.ranged(v.loop_end, 0, ADDRESS, "loop end");
        v.loop_start = r.ranged(v.loop_start, 0, ADDRESS, "loop start");
        v.last_sample = r.ranged(v.last_sample, -0x800, 0x7FF, "last sample");
        for (bool* b : {&v.gate, &v.sustained, &v.env_falling})
            *b = r.boolean();
    }
    for (int& l : st.level_select)
        l = r.ranged(r.i32(), 0, static_cast<int>(Synth::PART_LEVELS.size()) - 1, "part level");
    st.pm_clock = r.i32();
    st.env_toggle = r.ranged(r.i32(), 0, 1, "envelope toggle");
    st.tick_count = r.i64();
    st.parser.status = r.ranged(r.i32(), 0, 0xFF, "MIDI status");
    st.parser.running_status = r.ranged(r.i32(), 0, 0xFF, "MIDI running status");
    get_array(r, st.parser.data);
    st.parser.data_count = r.ranged(r.i32(), 0, static_cast<int>(st.parser.data.size()), "MIDI data count");
    st.parser.in_sysex = r.boolean();
    read_biquad(r, st.filter_history[0]);
    read_biquad(r, st.filter_history[1]);
    for (int ch = 0; ch < 2; ch++) {
        st.raw[ch] = r.i32();
        st.current[ch] = r.f32();
        st.previous[ch] = r.f32();
        st.output[ch] = r.f32();
    }
    st.resample_phase = r.f32();
    if (!(st.resample_phase >= 0.0f && st.resample_phase < 1.0f)) // also refuses a NaN
        r.fail("resampler phase out of range");
    st.sample_count = r.i32();
    st.timeref_target = r.i32();
    st.timeref_running = r.boolean();
    st.ctrl_bits = r.ranged(r.i32(), 0, 0xFFF, "control word");
    st.ctrl_state = r.i32();
    if (st.ctrl_state != Sound::Upd937::STATE_RESET && st.ctrl_state != Sound::Upd937::STATE_SINGLE &&
        st.ctrl_state != Sound::Upd937::STATE_SPLIT && st.ctrl_state != Sound::Upd937::STATE_SPLIT_CH3)
        r.fail("sound control state " + std::to_string(st.ctrl_state));
    st.input_off = r.boolean();
    st.midi_read_pos = r.ranged(r.u32(), 0u, Sound::MidiQueue::CAPACITY - 1, "MIDI queue position");
    uint32_t count = r.ranged(r.u32(), 0u, Sound::MidiQueue::CAPACITY - 1, "MIDI queue length");
    st.midi_bytes.assign(r.ok() ? count : 0, 0);
    st.midi_stamps.assign(st.midi_bytes.size(), 0);
    for (size_t i = 0; i < st.midi_bytes.size(); i++) {
        st.midi_bytes[i] = r.u8();
        st.midi_stamps[i] = r.i32();
    }
    st.overflow_reported = r.boolean();
    st.frames_rendered = r.i64();
    st.fade_gain = r.f32();
    if (!(st.fade_gain >= 0.0f && st.fade_gain <= 1.0f))
        r.fail("fade out of range");
    st.timeref_event = Timing::EventHandle{r.ranged<int64_t>(r.i64(), -1, MAX_EVENTS, "time reference event")};
}

void commit_sound(const SoundStage& st) {
    Sound::Upd937* chip = Sound::get_chip();
    if (!chip)
        return;
    std::lock_guard<std::mutex> lock(chip->render_mutex);
    Sound::Synth& s = *chip->synth;
    s.channels = st.channels;
    s.voices = st.voices;
    s.level_select = st.level_select;
    s.pm_clock = st.pm_clock;
    s.env_toggle = st.env_toggle;
    s.tick_count = st.tick_count;
    s.status = st.parser.status;
    s.running_status = st.parser.running_status;
    s.data = st.parser.data;
    s.data_count = st.parser.data_count;
    s.in_sysex = st.parser.in_sysex;
    Sound::Biquad* filters[2] = {chip->lowpass.get(), chip->highpass.get()};
    for (int f = 0; f < 2; f++)
        for (int ch = 0; ch < 2; ch++) {
            const float* h = &st.filter_history[f][4 * ch];
            filters[f]->x1[ch] = h[0];
            filters[f]->x2[ch] = h[1];
            filters[f]->y1[ch] = h[2];
            filters[f]->y2[ch] = h[3];
        }
    for (int ch = 0; ch < 2; ch++) {
        chip->raw[ch] = st.raw[ch];
        chip->current[ch] = st.current[ch];
        chip->previous[ch] = st.previous[ch];
        chip->output[ch] = st.output[ch];
    }
    chip->resample_phase = st.resample_phase;
    chip->sample_count.store(st.sample_count, std::memory_order_relaxed);
    chip->timeref_target = st.timeref_target;
    chip->timeref_running.store(st.timeref_running, std::memory_order_relaxed);
    chip->ctrl_bits = st.ctrl_bits;
    chip->ctrl_state = st.ctrl_state;
    chip->input_off = st.input_off;
    Sound::MidiQueue& q = chip->midi_queue;
    for (size_t i = 0; i < st.midi_bytes.size(); i++) {
        uint32_t at = static_cast<uint32_t>((st.midi_read_pos + i) % Sound::MidiQueue::CAPACITY);
        q.bytes[at] = st.midi_bytes[i];
        q.stamps[at] = st.midi_stamps[i];
    }
    q.read_pos.store(st.midi_read_pos, std::memory_order_relaxed);
    q.write_pos.store(static_cast<uint32_t>((st.midi_read_pos + st.midi_bytes.size()) % Sound::MidiQueue::CAPACITY),
                      std::memory_order_release);
    q.overflow_reported = st.overflow_reported;
    Sound::set_output_counters({st.frames_rendered, st.fade_gain, st.timeref_event.value});
}

// A device's handle must name a pending event of its own function and parameter.
void check_handle(Reader& r, const Timing::Timer& t, Timing::EventHandle h, const char* func, uint64_t param,
                  const char* what) {
    if (!h.is_valid())
        return;
    size_t slot = static_cast<size_t>(h.value);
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
    switch (index) {
    case 0: write_cpu(w); break;
    case 1: write_peripherals(w); break;
    case 2: write_memory(w); break;
    case 3: write_sram(w); break;
    case 4: w.u16(LoopyIO::state.pad_state); break;
    case 5: write_video(w); break;
    case 6: write_scheduler(w); break;
    case 7: write_sound(w); break;
    }
}

void read_section(int index, Reader& r, Staging& s) {
    switch (index) {
    case 0: read_cpu(r, s.cpu); break;
    case 1: read_peripherals(r, s); break;
    case 2: read_memory(r, s); break;
    case 3: read_sram(r, s); break;
    case 4: s.pad = r.u16(); break;
    case 5: read_video(r, *s.video); break;
    case 6: read_scheduler(r, s.scheduler); break;
    case 7: read_sound(r, s.sound); break;
    }
}

void check_links(const Staging& s, Reader& r) {
    for (const Serial::Port& p : s.serial.ports) {
        check_handle(r, s.scheduler, p.event, "Serial::tx_event", static_cast<uint64_t>(p.index), "serial event");
        if (p.event.is_valid() != (p.bits_left != 0))
            r.fail("serial transmitter and its event disagree");
    }
    for (const Timer::Channel& ch : s.timer.channels)
        check_handle(r, s.scheduler, ch.event, "Timer::intr_event", static_cast<uint64_t>(ch.index), "timer event");
    if (s.sound.present)
        check_handle(r, s.scheduler, s.sound.timeref_event, "Sound::timeref", 0, "time reference event");
    // The line clock ends every frame: exactly one end-of-line event, due within one line.
    // Without it (or with it far away) no frame would ever end.
    const Timing::FuncHandle line = Timing::find_func("Video::inc_vcount");
    int lines = 0;
    for (const Timing::Event& e : s.scheduler.events) {
        if (!(e.func == line))
            continue;
        lines++;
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
    std::copy(s.sram.begin(), s.sram.end(), LoopyIO::state.sram.begin());
    // Memory changed behind the bus: code decoded from it before is forgotten.
    SH2::Blocks::flush();
    LoopyIO::state.frame_counter = s.sram_frame_counter;
    LoopyIO::state.pad_state = s.pad;
    Video::vdp = *s.video;
    commit_sound(s.sound);
}

} // namespace SaveState
