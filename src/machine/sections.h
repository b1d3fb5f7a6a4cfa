#pragma once
// The machine's modules as save-state sections. Each module lists its saved fields once, beside
// its record (`visit_fields` in the device's *_fields.h); the writer walks the live record with
// that list, the reader walks a staging copy of it and checks every range the code relies on
// (indexes into tables, counts against buffers, event handles), so that a refused state leaves
// the running machine untouched. `commit` then moves all staged records in at once.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/state_stream.h"
#include "base/timing.h"
#include "devices/sh2/peripherals/sh2_dmac.h"
#include "devices/sh2/peripherals/sh2_intc.h"
#include "devices/sh2/peripherals/sh2_serial.h"
#include "devices/sh2/peripherals/sh2_timers.h"
#include "devices/sh2/sh2.h"
#include "devices/sound/upd937_fields.h"
#include "devices/video/video.h"

namespace SaveState {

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
    Sound::ChipState sound;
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
