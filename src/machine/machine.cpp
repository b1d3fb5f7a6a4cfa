/*
 * Puts the whole machine behind one front-end API: image checks, power, frames, pad, audio, save
 * RAM, states, debugging and logging, each mostly a thin call into a device. The file-level State
 * keeps the images and audio setup that power_on was given, so reset can rebuild the machine from
 * them. Hooks keeps the host's hooks and listeners across power cycles; power_on installs them
 * into each newly built machine through install_hooks. The hook functions always update that
 * stored list, and they touch the live debugger only while powered. Calls that reach the devices
 * need a powered machine; reset asserts this.
 */
#include "machine/machine.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "base/endian.h"
#include "base/log.h"
#include "base/memory.h"
#include "devices/io/loopy_io.h"
#include "devices/sh2/debug.h"
#include "devices/sh2/sh2.h"
#include "devices/sh2/sh2_interpreter.h"
#include "devices/sound/sound.h"
#include "devices/video/video.h"
#include "machine/machine_config.h"
#include "machine/save_state.h"
#include "machine/sections.h"
#include "machine/system.h"

// The header's constants are the devices' own, restated so that a front end needs no device header.
static_assert(Machine::FRAME_WIDTH == Video::FRAME_WIDTH && Machine::FRAME_HEIGHT == Video::FRAME_HEIGHT);
static_assert(Machine::FRAME_CYCLES == Video::FRAME_CYCLES);
static_assert(Machine::CPU_CLOCK_HZ == Timing::CPU_CLOCK_HZ);
static_assert(Machine::BIOS_SIZE == Memory::BIOS_SIZE);
static_assert(Machine::RAM_ADDR == Memory::RAM_START && Machine::RAM_SIZE == Memory::RAM_SIZE);
static_assert(Machine::ONCHIP_RAM_SIZE == Memory::ONCHIP_RAM_SIZE);
static_assert(Machine::ROM_ADDR == LoopyIO::ROM_START && Machine::SRAM_ADDR == LoopyIO::SRAM_START);
static_assert(Machine::SAVE_PAGE_SIZE == Memory::PAGE_SIZE);
static_assert(Machine::SAVE_INTERVAL_FRAMES == LoopyIO::SAVE_INTERVAL_FRAMES);
static_assert(Machine::PAD_START == LoopyIO::PAD_START && Machine::PAD_L == LoopyIO::PAD_L1 &&
              Machine::PAD_R == LoopyIO::PAD_R1 && Machine::PAD_A == LoopyIO::PAD_A &&
              Machine::PAD_B == LoopyIO::PAD_B && Machine::PAD_C == LoopyIO::PAD_C &&
              Machine::PAD_D == LoopyIO::PAD_D && Machine::PAD_UP == LoopyIO::PAD_UP &&
              Machine::PAD_DOWN == LoopyIO::PAD_DOWN && Machine::PAD_LEFT == LoopyIO::PAD_LEFT &&
              Machine::PAD_RIGHT == LoopyIO::PAD_RIGHT);
static_assert(Machine::AUDIO_RATE == Sound::OUT_RATE && Machine::AUDIO_CHANNELS == Sound::OUT_CHANNELS &&
              Machine::AUDIO_DEVICE_BUFFER_FRAMES == Sound::OUT_BUFFER_FRAMES);
static_assert(Machine::SR_MASK == SH2::SR_MASK);
static_assert(Machine::LOG_VERBOSE == Log::VERBOSE && int{Machine::LOG_TRACE} == int{Log::TRACE} &&
              int{Machine::LOG_SOUND} == int{Log::SOUND});

namespace Cartridge {

// Forwards the vector as a span to Machine::sram_size, so both callers read the header the same
// way.
uint32_t sram_size(const std::vector<uint8_t>& rom) { return Machine::sram_size(rom); }

} // namespace Cartridge

namespace Machine {

namespace {

// What the machine was built from, for reset, and whether it exists.
struct State {
    bool powered = false;
    // The images of the last power_on; reset copies these but swaps in the current save RAM.
    Images images;
    AudioSetup audio;
    // Zero until the first power_on.
    size_t max_state_size = 0;
};
State state;

// A host's hooks and listeners: wiring, kept across power cycles and put back into every machine
// built.
struct Hooks {
    // Gets each access hook hit, converted from the debugger's own Access into the front end's
    // type.
    std::function<void(const Access&)> access_listener;
    std::function<void(uint32_t, uint32_t)> exec_listener;
    // A stored length is never below 1, because add_access_hook clamps it.
    struct Range {
        uint32_t addr, length;
        bool write;
    };
    std::vector<Range> access;
    // May hold the same address more than once; remove_exec_hook removes one copy per call.
    std::vector<uint32_t> exec;
};
Hooks hooks;

void report_access(const Debug::Access& a) {
    if (hooks.access_listener)
        hooks.access_listener({a.addr, a.value, a.size, a.write, a.hook_addr, a.hook_length});
}

// Compares translated addresses, so a hook placed on another alias of pc still fires. A hook
// address added twice is reported only once per hit.
void report_exec(uint32_t pc) {
    if (!hooks.exec_listener)
        return;
    std::vector<uint32_t> hit; // the listener may add or remove hooks
    for (uint32_t addr : hooks.exec)
        if (Bus::translate(addr) == Bus::translate(pc) && std::find(hit.begin(), hit.end(), addr) == hit.end())
            hit.push_back(addr);
    for (uint32_t addr : hit)
        hooks.exec_listener(pc, addr);
}

// Called by power_on after System::initialize has built a fresh debugger, so the stored hooks and
// the two report functions carry over into every new machine.
void install_hooks() {
    Debug::set_hook_listeners(report_access, report_exec);
    for (const Hooks::Range& h : hooks.access)
        Debug::add_access_hook(h.addr, h.length, h.write);
    for (uint32_t addr : hooks.exec)
        Debug::add_exec_hook(addr);
}

} // namespace

// ---- Images ----

uint32_t sram_size(std::span<const uint8_t> rom) {
    // A header too short to hold the offsets gives 0, so the loads below never read past the
    // image.
    if (rom.size() < CARTRIDGE_HEADER_SIZE)
        return 0;
    // The end offset is inclusive: start 0x0000 and end 0x1FFF give 0x2000 bytes.
    return load_be32(&rom[Cartridge::SRAM_END_OFFSET]) - load_be32(&rom[Cartridge::SRAM_START_OFFSET]) + 1;
}

size_t sram_file_size(std::span<const uint8_t> rom) {
    // Widened to 64 bits so that rounding a size near 4 GiB up to a page cannot overflow. A size
    // of 0 stays 0, and a size one byte over a page multiple grows by a whole page.
    uint64_t size = sram_size(rom);
    return static_cast<size_t>((size + SAVE_PAGE_SIZE - 1) / SAVE_PAGE_SIZE * SAVE_PAGE_SIZE);
}

// Returns the first failing check as a message. A short firmware image is still accepted, and the
// warning is written only once every check has passed; it is left empty when the firmware is full
// size.
std::optional<std::string> check_images(const Images& images, std::string* warning) {
    if (images.rom.size() < CARTRIDGE_HEADER_SIZE)
        return "Cartridge image is too short: " + std::to_string(images.rom.size()) + " bytes, its header needs " +
               std::to_string(CARTRIDGE_HEADER_SIZE);
    if (images.rom.size() > MAX_ROM_SIZE)
        return "Cartridge image is too large: " + std::to_string(images.rom.size()) +
               " bytes, the cartridge window holds " + std::to_string(MAX_ROM_SIZE);
    if (sram_size(images.rom) > MAX_SRAM_SIZE)
        return "Cartridge image asks for " + std::to_string(sram_size(images.rom)) +
               " bytes of save RAM, more than the save RAM window's " + std::to_string(MAX_SRAM_SIZE);
    if (warning)
        *warning = images.bios.size() < BIOS_SIZE ? "Firmware image is only " + std::to_string(images.bios.size()) +
                                                        " bytes; the rest of its 32 KiB reads as zero"
                                                  : "";
    return std::nullopt;
}

// ---- Power ----

void power_on(const Images& images, const AudioSetup& audio) {
    assert(!check_images(images) && "images checked before power-on");
    // Powering on over a running machine shuts the old one down first.
    if (state.powered)
        power_off();
    state.images = images;
    state.audio = audio;
    // The first output option is true exactly when device_rate is zero.
    Sound::set_output_options({audio.device_rate == 0, audio.device_rate, audio.device_buffer_frames});
    System::initialize(images);
    install_hooks();
    state.powered = true;
    // The largest state: this one with the queues whose length varies at their longest.
    state.max_state_size = capture_state().size() + SaveState::variable_size_bound();
}

// Does nothing when already off.
void power_off() {
    if (!state.powered)
        return;
    System::shutdown();
    state.powered = false;
}

bool powered() { return state.powered; }

void reset() {
    assert(state.powered);
    // Copied, because power_on assigns its argument to state.images and a reference to that member
    // would alias it.
    Images images = state.images;
    // Read before shutdown, so the game's current save RAM, not the one it started with, carries
    // over into the new machine.
    std::span<const uint8_t> sram = save_ram();
    images.sram.assign(sram.begin(), sram.end());
    System::shutdown();
    // Cleared by hand so that power_on does not shut the machine down a second time.
    state.powered = false;
    power_on(images, state.audio);
}

// ---- Frames ----

bool run_frame() { return System::run_frame(); }
void replay_frame() { System::replay_frame(); }
int64_t frame_number() { return System::frame_number(); }
const uint16_t* frame() { return Video::get_frame(); }
std::vector<uint8_t> video_dump() { return Video::dump_memories(); }

// ---- Pad ----

void set_pad(uint16_t bits) { LoopyIO::set_pad(bits & PAD_BUTTONS); }
uint16_t pad() { return LoopyIO::state.pad_state & PAD_BUTTONS; }

// ---- Audio ----

std::span<const float> frame_audio() { return Sound::get_chip() ? Sound::frame_output() : std::span<const float>{}; }
void pull_audio(float* out, int frames) { Sound::pull(out, frames); }
void set_mute(bool muted) { Sound::set_mute(muted); }

void set_audio_recorder(std::function<void(std::span<const float> samples)> recorder) {
    // An empty recorder clears the device's recorder instead of wrapping an empty function.
    if (!recorder)
        return Sound::set_recorder({});
    Sound::set_recorder([recorder = std::move(recorder)](const float* frames, size_t count) {
        // The device counts frames and the host gets floats: with two channels, 512 frames become
        // a span of 1024 floats.
        recorder(std::span<const float>(frames, count * AUDIO_CHANNELS));
    });
}

int recording_rate() { return Sound::recording_rate(); }

// ---- Save RAM ----

// ---- Memory ----

std::span<uint8_t> work_ram() { return Memory::state->ram; }

std::span<uint8_t> save_ram() { return LoopyIO::state.sram; }

// Returns the flag and clears it in one step, so each due save is reported only once.
bool take_save_due() { return std::exchange(LoopyIO::state.save_due, false); }

// ---- States ----

std::vector<uint8_t> capture_state() { return System::capture_state(); }
void capture_state(std::vector<uint8_t>& out, bool compressed) { System::capture_state(out, compressed); }

std::optional<std::string> restore_state(std::span<const uint8_t> bytes) {
    return System::restore_state(bytes);
}

size_t max_state_size() { return state.max_state_size; }

uint64_t hash_bytes(std::span<const uint8_t> bytes) { return SaveState::hash_bytes(bytes.data(), bytes.size()); }
size_t state_length(std::span<const uint8_t> bytes) { return SaveState::length(bytes.data(), bytes.size()); }

void set_state_codec(StateCodec codec) { SaveState::set_codec({std::move(codec.pack), std::move(codec.unpack)}); }

// ---- Debugging ----

namespace {

// Indexed by Reg. The first 16 entries are the general registers, which reg and set_reg rely on
// when they treat any index below 16 as r0 to r15.
constexpr const char* REG_NAMES[static_cast<int>(Reg::COUNT)] = {
    "r0", "r1", "r2",  "r3",  "r4",  "r5",   "r6",   "r7",  "r8", "r9", "r10", "r11",
    "r12", "r13", "r14", "r15", "pc", "pr", "gbr", "vbr", "mach", "macl", "sr"};

} // namespace

uint32_t reg(Reg r) {
    const SH2::State& s = SH2::state;
    int i = static_cast<int>(r);
    if (i < 16)
        return s.regs[i];
    switch (r) {
    case Reg::PC: return s.pc - 4; // the next instruction to execute
    case Reg::PR: return s.pr;
    case Reg::GBR: return s.gbr;
    case Reg::VBR: return s.vbr;
    case Reg::MACH: return s.mach;
    case Reg::MACL: return s.macl;
    case Reg::SR: return s.sr;
    default: return 0;
    }
}

void set_reg(Reg r, uint32_t value) {
    SH2::State& s = SH2::state;
    int i = static_cast<int>(r);
    if (i < 16) {
        s.regs[i] = value;
        return;
    }
    switch (r) {
    // Goes through SH2::set_pc rather than writing s.pc, because s.pc runs 4 ahead of the value
    // reg reports.
    case Reg::PC: SH2::set_pc(value); break;
    case Reg::PR: s.pr = value; break;
    case Reg::GBR: s.gbr = value; break;
    case Reg::VBR: s.vbr = value; break;
    case Reg::MACH: s.mach = value; break;
    case Reg::MACL: s.macl = value; break;
    // Bits outside SR_MASK are dropped.
    case Reg::SR: s.sr = value & SR_MASK; break; // a pending interrupt is taken when the machine runs
    default: break;
    }
}

// Any value at or past COUNT gives "?".
const char* reg_name(Reg r) { return r < Reg::COUNT ? REG_NAMES[static_cast<int>(r)] : "?"; }

bool peek8(uint32_t addr, uint8_t& value) { return Bus::peek8(addr, value); }
bool poke8(uint32_t addr, uint8_t value) { return Bus::poke8(addr, value); }

// Reads the two bytes through peek8, so only memory and plain windows can be disassembled.
// Instructions are big-endian: bytes 0x12 and 0x34 form 0x1234. An address inside a device
// register window gives "?".
std::string disassemble(uint32_t addr) {
    uint8_t hi = 0, lo = 0;
    if (!peek8(addr, hi) || !peek8(addr + 1, lo))
        return "?";
    return SH2::disassemble(static_cast<uint16_t>(hi << 8 | lo), addr);
}

void debug_attach() { Debug::attach(); }
void debug_detach() { Debug::detach(); }
bool debug_attached() { return Debug::state.attached; }
bool stopped() { return Debug::state.stopped; }
StopReason stop_reason() { return static_cast<StopReason>(Debug::state.reason); }
uint32_t watch_hit_addr() { return Debug::state.hit_addr; }
WatchKind watch_hit_kind() { return static_cast<WatchKind>(Debug::state.hit_kind); }
void resume(bool step) { Debug::resume(step); }
void request_stop() { Debug::request_stop(); }
void add_breakpoint(uint32_t addr) { Debug::add_breakpoint(addr); }
void remove_breakpoint(uint32_t addr) { Debug::remove_breakpoint(addr); }
// Returns a copy, so the caller may add or remove breakpoints while walking it.
std::vector<uint32_t> breakpoints() { return {Debug::state.breakpoints.begin(), Debug::state.breakpoints.end()}; }

void add_watchpoint(uint32_t addr, uint32_t length, WatchKind kind) {
    Debug::add_watchpoint(addr, length, static_cast<Debug::WatchKind>(kind));
}

void remove_watchpoint(uint32_t addr, uint32_t length, WatchKind kind) {
    Debug::remove_watchpoint(addr, length, static_cast<Debug::WatchKind>(kind));
}

void set_access_listener(std::function<void(const Access& access)> listener) {
    hooks.access_listener = std::move(listener);
}

void set_exec_listener(std::function<void(uint32_t pc, uint32_t hook_addr)> listener) {
    hooks.exec_listener = std::move(listener);
}

void add_access_hook(uint32_t addr, uint32_t length, bool write) {
    // A length of 0 is stored as 1. The live debugger gets the raw length, as remove_access_hook
    // passes it too.
    hooks.access.push_back({addr, std::max<uint32_t>(length, 1), write});
    if (state.powered)
        Debug::add_access_hook(addr, length, write);
}

void remove_access_hook(uint32_t addr, uint32_t length, bool write) {
    // Uses the same clamp, so a hook added with length 0 can be removed with 0 or 1. Only the
    // first match is erased.
    auto it = std::find_if(hooks.access.begin(), hooks.access.end(), [&](const Hooks::Range& h) {
        return h.addr == addr && h.length == std::max<uint32_t>(length, 1) && h.write == write;
    });
    if (it == hooks.access.end())
        return;
    hooks.access.erase(it);
    if (state.powered)
        Debug::remove_access_hook(addr, length, write);
}

void add_exec_hook(uint32_t addr) {
    hooks.exec.push_back(addr);
    if (state.powered)
        Debug::add_exec_hook(addr);
}

void remove_exec_hook(uint32_t addr) {
    auto it = std::find(hooks.exec.begin(), hooks.exec.end(), addr);
    if (it == hooks.exec.end())
        return;
    hooks.exec.erase(it);
    // Another hook may hold the same address: the machine's set keeps it while one is left.
    if (state.powered && std::find(hooks.exec.begin(), hooks.exec.end(), addr) == hooks.exec.end())
        Debug::remove_exec_hook(addr);
}

static_assert(static_cast<int>(StopReason::Watch) == static_cast<int>(Debug::StopReason::Watch));
static_assert(static_cast<int>(WatchKind::Access) == static_cast<int>(Debug::WatchKind::Access));

// ---- Logging ----

void set_traces(uint32_t mask) {
    // The per-instruction trace follows the TRACE category only while it has no sink of its own.
    Log::set_traces(mask);
    // The per-instruction trace as log lines, unless it goes to a sink of its own.
    if (!SH2::state.trace_log.to_sink)
        SH2::set_trace(Log::tracing(Log::TRACE));
}

// A relaxed load: the mask only gates logging and orders no other data.
uint32_t traces() { return Log::trace_mask.load(std::memory_order_relaxed); }

std::optional<uint32_t> parse_log_categories(std::string_view list, std::string& bad) {
    return Log::parse_categories(list, bad);
}

std::string log_category_names() { return Log::names(); }

void set_log_sink(LogSink sink) { Log::set_sink({std::move(sink.write), std::move(sink.flush)}); }

void log_line(std::string_view text) { Log::line(text); }

void set_instruction_trace(std::function<void(std::string_view line)> sink) {
    SH2::set_trace_sink(std::move(sink));
    // Setting or clearing the sink applies the same rule as set_traces, so an empty sink puts the
    // trace back under the TRACE category.
    if (!SH2::state.trace_log.to_sink)
        SH2::set_trace(Log::tracing(Log::TRACE));
}

} // namespace Machine
