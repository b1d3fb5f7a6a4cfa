// The machine header's debugger views: what the views read, copied or decoded from the modules'
// records so that no front end sees one.
#include <algorithm>
#include <mutex>

#include "base/endian.h"
#include "base/memory.h"
#include "base/timing.h"
#include "devices/io/loopy_io.h"
#include "devices/sh2/peripherals/sh2_dmac.h"
#include "devices/sh2/peripherals/sh2_intc.h"
#include "devices/sh2/peripherals/sh2_serial.h"
#include "devices/sh2/peripherals/sh2_timers.h"
#include "devices/sound/sound.h"
#include "devices/sound/upd937.h"
#include "devices/video/render.h"
#include "devices/video/video.h"
#include "machine/machine.h"

namespace Machine {

namespace {

// These asserts tie the header's sizes and counts to the video module's own, so a change on either
// side fails the build instead of letting tools read layouts of the wrong length.
static_assert(BITMAP_VRAM_SIZE == Video::BITMAP_VRAM_SIZE && TILE_VRAM_SIZE == Video::TILE_VRAM_SIZE &&
              OBJ_TABLE_SIZE == Video::OBJ_TABLE_SIZE && PALETTE_SIZE == Video::PALETTE_SIZE &&
              OBJ_COUNT == Video::OBJ_COUNT);
// video_regs copies the route bytes unchanged, so the bit values here must equal the video
// module's.
static_assert(ROUTE_A == Video::ROUTE_A && ROUTE_B == Video::ROUTE_B);
// voices() returns one entry per synthesiser voice, so the header's count must match the
// synthesiser's.
static_assert(VOICE_COUNT == Sound::Synth::NUM_VOICES);

// For example, a buffer control of 0x1A0 reads as hold on with threshold 0xA0.
constexpr uint16_t HOLD_ENABLE = 0x100;  // BMn_BUFFER_CTRL bit 8; bits 0-7 the threshold
constexpr uint16_t ENTRY_HFLIP = 0x4000; // object entry bits
constexpr uint16_t ENTRY_VFLIP = 0x8000;
// Only the low two bits of the clock code are used as the shift, so the counter advances every 1,
// 2, 4 or 8 cycles.
constexpr uint8_t TIMER_CLOCK_INTERNAL = 3; // clock codes 0-3 divide the processor clock

// The layer switch bits in LAYER_CTRL's layout, by Layer.
constexpr uint8_t HIDE_BIT[LAYER_COUNT] = {
    Video::HIDE_BM0, Video::HIDE_BM0 << 1, Video::HIDE_BM0 << 2, Video::HIDE_BM0 << 3,
    Video::HIDE_BG0, Video::HIDE_BG0 << 1, Video::HIDE_OBJ0,     Video::HIDE_OBJ0 << 1,
};

// The order matches the interrupt controller's per-source arrays; peripheral_regs reads exactly as
// many sources as this list names.
constexpr const char* SOURCE_NAMES[] = {"NMI",  "UBC",  "IRQ0", "IRQ1",  "IRQ2",  "IRQ3",  "IRQ4",
                                        "IRQ5", "IRQ6", "IRQ7", "DMAC0", "DMAC1", "DMAC2", "DMAC3",
                                        "ITU0", "ITU1", "ITU2", "ITU3",  "ITU4",  "SCI0",  "SCI1"};

// Each bytes_of overload gives a span over the container's own storage rather than a copy, so it
// follows later writes and lives as long as that storage does.
std::span<const uint8_t> bytes_of(const std::vector<uint8_t>& v) { return {v.data(), v.size()}; }

template <size_t N> std::span<const uint8_t> bytes_of(const std::array<uint8_t, N>& a) { return {a.data(), N}; }

// The timer counter now, without bringing the channel's record up to date (reading TCNT would).
uint16_t timer_counter(const Timer::Channel& ch) {
    // With no scheduled event the record's counter is taken as it stands.
    if (!ch.event.is_valid())
        return static_cast<uint16_t>(ch.counter);
    const int clock = ch.ctrl.clock & TIMER_CLOCK_INTERNAL;
    // Counts are the cycles since the last sync shifted by the clock code: with code 2, 1000
    // cycles add 250 to sync_counter. The mask wraps the sum within COUNTER_RANGE.
    const int64_t counts = (Timing::get_timestamp() - ch.sync_time) >> clock;
    return static_cast<uint16_t>((ch.sync_counter + counts) & (Timer::COUNTER_RANGE - 1));
}

// The program whose table entry set the part's tone and key map; -1 if none does.
int program_of(const Sound::Synth& synth, const Sound::Synth::Channel& ch) {
    // Each table entry takes 4 bytes: a 16-bit tone base at offset 0 and the key map byte at
    // offset 2. The first match wins, so duplicate entries report the lowest program number.
    for (int p = 0; p < Sound::Synth::PROGRAM_COUNT; p++) {
        const int32_t entry = Sound::Synth::PROGRAM_TABLE + 4 * p;
        if (static_cast<int>(synth.read16(entry)) == ch.tone_base &&
            static_cast<int>(synth.read8(entry + 2)) == ch.key_map)
            return p;
    }
    return -1;
}

} // namespace

// The first four regions are listed only while Memory::state exists; the video memories are always
// listed.
std::vector<MemoryRegion> memory_regions() {
    std::vector<MemoryRegion> out;
    if (Memory::state) {
        out.push_back({"Work RAM", RAM_ADDR, bytes_of(Memory::state->ram), true});
        out.push_back({"Save RAM", SRAM_ADDR, bytes_of(LoopyIO::state.sram), true});
        out.push_back({"Cartridge ROM", ROM_ADDR, bytes_of(LoopyIO::state.rom), false});
        out.push_back({"On-chip RAM", ONCHIP_RAM_ADDR, bytes_of(Memory::state->onchip_ram), true});
    }
    const Video::State& v = Video::vdp;
    out.push_back({"Bitmap VRAM", Video::BITMAP_VRAM_ADDR, bytes_of(v.bitmap_vram), true});
    out.push_back({"Tile VRAM", Video::TILE_VRAM_ADDR, bytes_of(v.tile_vram), true});
    out.push_back({"Object table", Video::OBJ_TABLE_ADDR, bytes_of(v.obj_table), true});
    out.push_back({"Palette", Video::PALETTE_ADDR, bytes_of(v.palette), true});
    return out;
}

VideoMemories video_memories() {
    const Video::State& v = Video::vdp;
    return {bytes_of(v.bitmap_vram), bytes_of(v.tile_vram), bytes_of(v.obj_table), bytes_of(v.palette)};
}

VideoRegs video_regs() {
    const Video::State& v = Video::vdp;
    VideoRegs r{};
    r.visible_lines = v.visible_lines;
    r.vcount = v.vcount;
    r.bm_format = v.bm_ctrl;
    // Layers 0 and 1 share bm_route[0] and layers 2 and 3 share bm_route[1]. Each layer's palette
    // nibble sits in bm_palsel from bits 12-15 for layer 0 down to bits 0-3 for layer 3, shifted
    // up to bits 4-7: 0x3000 gives layer 0 bank 0x30.
    for (int n = 0; n < 4; n++) {
        const Video::BitmapLayer& b = v.bm[n];
        r.bm[n] = {v.bm_enable[n],
                   v.bm_route[n >> 1],
                   b.scroll_x,
                   b.scroll_y,
                   b.screen_x,
                   b.screen_y,
                   b.clip_left,
                   b.clip_width,
                   b.height,
                   (b.buffer_ctrl & HOLD_ENABLE) != 0,
                   static_cast<uint8_t>(b.buffer_ctrl & 0xFF),
                   static_cast<uint8_t>(((v.bm_palsel >> (12 - 4 * n)) & 0xF) << 4)};
    }
    r.shared_map = v.shared_map;
    r.tilebase = v.tilebase;
    r.cell_offset = Video::tile_data_offset();
    r.nibble_offset = r.cell_offset + v.tilebase * Video::TILEBASE_UNIT;
    // Both backgrounds use one map size code; each has its own tile size code, giving 8 << code
    // pixels.
    const unsigned size = v.map_size & Video::SIZE_CODE_MASK;
    for (int n = 0; n < 2; n++) {
        BackgroundRegs& bg = r.bg[n];
        bg.enabled = v.bg_enable[n];
        // Only background 0 can be 8 bpp.
        bg.eight_bpp = n == 0 && v.bg0_8bpp;
        bg.map_width = Video::MAP_W[size];
        bg.map_height = Video::MAP_H[size];
        bg.tile_size = 8 << (v.bg_tile_size[n] & Video::SIZE_CODE_MASK);
        bg.scroll_x = v.bg[n].scroll_x;
        bg.scroll_y = v.bg[n].scroll_y;
        // Background 1's map follows background 0's unless the map is shared.
        bg.map_offset = (n == 1 && !v.shared_map) ? Video::map_bytes() : 0;
        bg.palette_select = v.bg[n].palsel;
    }
    r.obj_split = v.obj_split;
    r.obj_eight_bpp = v.obj_8bpp;
    for (int g = 0; g < 2; g++)
        r.obj[g] = {v.obj_enable[g], v.obj_route[g], v.obj_bank[g], v.obj_palsel[g]};
    r.dispmode = v.dispmode;
    r.layer_order = v.layer_order;
    r.a_enable = v.a_enable;
    r.b_enable = v.b_enable;
    r.b_backdrop_only = v.b_backdrop_only;
    r.subtract = v.subtract;
    r.backdrop[0] = v.backdrop[0];
    r.backdrop[1] = v.backdrop[1];
    return r;
}

std::vector<ObjectInfo> objects() {
    // Entries are 32-bit big-endian words, four bytes apart in the object table.
    std::vector<ObjectInfo> out(OBJ_COUNT);
    for (int k = 0; k < OBJ_COUNT; k++) {
        const uint32_t e = load_be32(&Video::vdp.obj_table[4 * static_cast<size_t>(k)]);
        const unsigned size = (e >> 10) & Video::SIZE_CODE_MASK;
        ObjectInfo& o = out[static_cast<size_t>(k)];
        o.index = k;
        // X is bits 0-8, the size code starts at bit 10, the palette nibble is bits 12-13, the
        // flips are bits 14 and 15 and the first cell is the top byte.
        o.x = static_cast<int>(e & 0x1FF);
        o.y = Video::obj_y(e);
        o.width = Video::OBJ_W[size];
        o.height = Video::OBJ_H[size];
        o.tile = static_cast<int>(e >> 24);
        o.hflip = e & ENTRY_HFLIP;
        o.vflip = e & ENTRY_VFLIP;
        o.palette = static_cast<int>((e >> 12) & 3);
        // An object is in group 0 when its distance past obj_split, mod 256, is below the group
        // span: with the header's 128-object groups and obj_split 100, object 20 gives 176 and
        // falls in group 1.
        o.group = ((k - Video::vdp.obj_split) & 0xFF) < Video::OBJ_GROUP_SPAN ? 0 : 1;
        o.entry = e;
    }
    return out;
}

void set_layer_shown(Layer layer, bool shown) {
    uint8_t& hidden = Video::render_options.hidden_layers;
    // Only the render options change, so hiding a layer touches no machine state.
    hidden = static_cast<uint8_t>(shown ? hidden & ~HIDE_BIT[layer] : hidden | HIDE_BIT[layer]);
}

bool layer_shown(Layer layer) { return !(Video::render_options.hidden_layers & HIDE_BIT[layer]); }

std::vector<VoiceInfo> voices() {
    std::vector<VoiceInfo> out;
    Sound::Upd937* chip = Sound::get_chip();
    // Without a sound chip or synthesiser the list is empty.
    if (!chip || !chip->synth)
        return out;
    // The audio thread renders with the lock held: the copy sees the voices between two ticks.
    std::lock_guard<std::mutex> lock(chip->render_mutex);
    const Sound::Synth& s = *chip->synth;
    // Programs are looked up once per channel rather than once per voice; a disabled channel
    // reports -1.
    int programs[Sound::Synth::NUM_CHANNELS];
    for (int c = 0; c < Sound::Synth::NUM_CHANNELS; c++)
        programs[c] =
            s.channels[static_cast<size_t>(c)].enabled ? program_of(s, s.channels[static_cast<size_t>(c)]) : -1;
    for (const Sound::Synth::Voice& v : s.voices) {
        // The clamp only keeps the index into programs in range; the voice's own channel value is
        // reported as it is.
        const int channel = std::clamp(v.channel, 0, Sound::Synth::NUM_CHANNELS - 1);
        out.push_back({v.amp > 0, v.gate, v.channel, v.key, programs[channel], v.env_segment, v.amp});
    }
    return out;
}

std::vector<MidiMessage> midi_history() {
    const Sound::MidiHistory& h = Sound::midi_history();
    std::vector<MidiMessage> out;
    MidiMessage m{};
    bool open = false; // a message has its status and waits for data
    auto needed = [](uint8_t status) {
        const int hi = status >> 4;
        // Cx and Dx take one data byte, Fx none (F0 is handled by the caller), all others two.
        return hi == 0xC || hi == 0xD ? 1 : hi == 0xF ? 0 : 2;
    };
    auto finish = [&] {
        out.push_back(m);
        m.length = 0;
    };
    // The oldest byte lies count positions behind next; adding SIZE keeps the remainder
    // non-negative when next < count.
    const int first = (h.next - h.count + Sound::MidiHistory::SIZE) % Sound::MidiHistory::SIZE;
    for (int i = 0; i < h.count; i++) {
        const uint8_t b = h.bytes[(first + i) % Sound::MidiHistory::SIZE];
        if (b >= 0xF8)
            continue; // real-time bytes sit anywhere and carry nothing to show
        if (b >= 0x80) {
            // A new status byte pushes a message that has collected some data; one with a status
            // but no data yet is replaced without being shown.
            if (open && m.length > 0)
                finish(); // a system message cut short
            m = {b, {0, 0}, 0};
            open = true;
            // F0 stays open and keeps up to two data bytes; the message is pushed when the next
            // status byte arrives.
            if (needed(b) == 0 && b != 0xF0)
                finish();
            continue;
        }
        // Until a status byte is seen the ring's data bytes cannot be placed.
        if (!open)
            continue; // data bytes before the first status in the ring
        if (m.length < 2)
            m.data[m.length++] = b;
        // After a push the status stays open, so following data bytes form a new message with the
        // same status.
        if (m.length == needed(m.status))
            finish(); // running status: the next data bytes repeat this status
    }
    // Only the newest MIDI_HISTORY messages are kept.
    if (out.size() > static_cast<size_t>(MIDI_HISTORY))
        out.erase(out.begin(), out.end() - MIDI_HISTORY);
    return out;
}

PeripheralRegs peripheral_regs() {
    PeripheralRegs r{};
    for (int i = 0; i < static_cast<int>(std::size(SOURCE_NAMES)); i++)
        r.interrupts.push_back({SOURCE_NAMES[i], INTC::state.priority[i], INTC::state.asserted[i] != 0,
                                INTC::state.vector_base[i] + INTC::state.vector_offset[i]});
    r.dmaor = DMAC::state.dmaor;
    for (int c = 0; c < DMAC::CHANNEL_COUNT; c++) {
        const DMAC::Channel& ch = DMAC::state.channels[c];
        const DMAC::ChannelCtrl& k = ch.ctrl;
        // Mode codes other than 1 and 2 are shown as 0, fixed.
        auto mode = [](uint8_t m) { return m == 1 || m == 2 ? int{m} : 0; };
        r.dma[c] = {ch.sar,
                    ch.dar,
                    ch.tcr,
                    DMAC::chcr(ch),
                    mode(k.dst_mode),
                    mode(k.src_mode),
                    k.resource_select,
                    k.transfer_size,
                    k.irq_enable,
                    k.transfer_end,
                    k.enable};
    }
    r.timer_master_enable = static_cast<uint8_t>(Timer::state.master_enable);
    for (int t = 0; t < Timer::NUM_TIMERS; t++) {
        const Timer::Channel& ch = Timer::state.channels[t];
        // The counter comes from timer_counter, so reading the view leaves the channel's record as
        // it was.
        r.timers[t] = {ch.running,
                       ch.ctrl.clock,
                       ch.ctrl.clear_mode,
                       ch.intr_enable,
                       ch.intr_flag,
                       timer_counter(ch),
                       static_cast<uint16_t>(ch.general[0]),
                       static_cast<uint16_t>(ch.general[1])};
    }
    for (int p = 0; p < Serial::PORT_COUNT; p++) {
        const Serial::Port& port = Serial::state.ports[p];
        // The mode and control bytes are rebuilt from the decoded fields; a byte counts as being
        // sent while bits are left to shift.
        r.serial[p] = {Serial::pack_mode(port.mode),
                       Serial::pack_ctrl(port.ctrl),
                       port.bitrate,
                       port.mode.clock,
                       port.mode.sync_mode,
                       port.ctrl.tx_enable,
                       port.ctrl.rx_enable,
                       port.ctrl.tx_irq,
                       port.ctrl.rx_irq,
                       port.status.tx_empty,
                       port.bits_left > 0,
                       port.data};
    }
    return r;
}

} // namespace Machine
