#pragma once
// The machine's modules as save-state sections: each writer puts one module's fields into a
// stream; each reader parses them into a staging copy of the module's record and checks every
// range the code relies on (indexes into tables, counts against buffers, event handles), so
// that a refused state leaves the running machine untouched. `commit` then moves all staged
// records in at once.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/sh2/peripherals/sh2_dmac.h"
#include "devices/sh2/peripherals/sh2_intc.h"
#include "devices/sh2/peripherals/sh2_serial.h"
#include "devices/sh2/peripherals/sh2_timers.h"
#include "devices/sh2/sh2.h"
#include "base/state_stream.h"
#include "base/timing.h"
#include "devices/sound/biquad.h"
#include "devices/sound/midi.h"
#include "devices/sound/synth.h"
#include "devices/video/video.h"

namespace SaveState {

// The sound chip's mutable fields (the chip object itself holds a mutex and the firmware).
struct SoundStage {
    bool present = false;
    std::array<Sound::Synth::Channel, Sound::Synth::NUM_CHANNELS> channels{};
    std::array<Sound::Synth::Voice, Sound::Synth::NUM_VOICES> voices{};
    std::array<int, 2> level_select{};
    int pm_clock = 0;
    int env_toggle = 0;
    int64_t tick_count = 0;
    Sound::MidiParserState parser;
    float filter_history[2][8] = {}; // low-pass, high-pass: x1, x2, y1, y2 per side
    int32_t raw[2] = {};
    float current[2] = {}, previous[2] = {}, output[2] = {};
    float resample_phase = 0;
    int32_t sample_count = 0;
    int32_t timeref_target = 0;
    bool timeref_running = false;
    int ctrl_bits = 0;
    int ctrl_state = 0;
    bool input_off = false;
    std::vector<uint8_t> midi_bytes; // queued bytes, oldest first
    std::vector<int32_t> midi_stamps;
    uint32_t midi_read_pos = 0;
    bool overflow_reported = false;
    int64_t frames_rendered = 0;
    float fade_gain = 0;
    Timing::EventHandle timeref_event;
};

struct Staging {
    SH2::State cpu;
    DMAC::State dmac;
    INTC::State intc;
    Serial::State serial;
    Timer::State timer;
    Timing::Timer scheduler;
    std::vector<uint8_t> ram, onchip_ram, sram;
    int32_t sram_frame_counter = 0;
    uint16_t pad = 0;
    std::unique_ptr<Video::State> video;
    SoundStage sound;
};

// Section tags, in file order. The two whose length varies (the event queue, the MIDI queue)
// come last, so that consecutive states of a run line up byte for byte up to them.
constexpr std::array<const char*, 8> SECTION_TAGS = {"CPU ", "PERI", "MEM ", "SRAM", "PAD ", "VID ", "SCHD", "SND "};

void write_section(int index, Writer& w);
// The most that the sections whose length varies (the event queue, the MIDI queue) can hold
// beyond nothing: a state is at most an empty-queued one plus this.
size_t variable_size_bound();
// Parses section `index` into `s`; failures go to the reader.
void read_section(int index, Reader& r, Staging& s);
// Checks what spans sections (the devices' event handles against the staged queue).
void check_links(const Staging& s, Reader& r);
// Copies the live records into `s` (fields the state does not carry keep their live values).
void stage_live(Staging& s);
void commit(Staging& s);

} // namespace SaveState
