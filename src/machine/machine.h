#pragma once
// The console as a front end sees it: the one header of the machine that the desktop player, the
// libretro core, the browser player and the tools include. It takes images as bytes and hands
// out frames, samples, save RAM and states; it opens no file and prints nothing itself (its lines
// go to the log sink the host sets). One machine exists per process; every call but
// `pull_audio` belongs to the thread that powered it on.
//
// Groups: images and the cartridge header; power; frames; the pad; audio; save RAM; states;
// debugging; logging.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Machine {

// ---- Images and the cartridge header -------------------------------------------------------

constexpr size_t BIOS_SIZE = 0x8000;                  // the processor firmware: its first 32 KiB are mapped
constexpr size_t CARTRIDGE_HEADER_SIZE = 24;          // up to the save RAM range words at 16 and 20
constexpr uint64_t MAX_ROM_SIZE = 0x02000000;         // the cartridge window, 0x06000000-0x07FFFFFF
constexpr uint64_t MAX_SRAM_SIZE = 0x01000000;        // the save RAM window, 0x02000000-0x02FFFFFF
constexpr uint32_t ROM_ADDR = 0x06000000;             // where the cartridge image is mapped
constexpr uint32_t SRAM_ADDR = 0x02000000;            // where the save RAM is mapped
constexpr uint32_t RAM_ADDR = 0x01000000;             // the 512 KiB work RAM
constexpr uint32_t RAM_SIZE = 0x80000;
constexpr uint32_t ONCHIP_RAM_ADDR = 0x0F000000;      // the processor's 1 KiB on-chip RAM
constexpr uint32_t ONCHIP_RAM_SIZE = 0x400;
constexpr uint32_t SAVE_PAGE_SIZE = 0x1000;           // save RAM is kept in whole pages, padded with 0xFF

// What a machine is built from: the images as bytes, and the save RAM it starts with.
struct Images {
    std::vector<uint8_t> rom;        // the cartridge image, the whole file
    std::vector<uint8_t> bios;       // the processor firmware image, the whole file
    std::vector<uint8_t> sound_bios; // the sound firmware image; empty: the game runs silently
    // The save RAM to start from: a save file's bytes (any length: cut or padded with 0xFF to the
    // cartridge's size); empty for a cartridge whose battery was never used (all 0xFF).
    std::vector<uint8_t> sram;
};

// The save RAM size the cartridge header asks for (end - start + 1 of the words at offsets 16
// and 20, modulo 2^32); 0 for an image too short to hold the header.
uint32_t sram_size(std::span<const uint8_t> rom);
// The save RAM as the machine keeps it and a save file holds it: sram_size rounded up to whole
// SAVE_PAGE_SIZE pages.
size_t sram_file_size(std::span<const uint8_t> rom);

// Why the machine cannot be built from these images (the image named: "Cartridge image",
// "Firmware image"), or nothing. A firmware image shorter than BIOS_SIZE is allowed (the rest
// reads as zero); `warning` then says so.
std::optional<std::string> check_images(const Images& images, std::string* warning = nullptr);

// ---- Power ---------------------------------------------------------------------------------

// How the host takes the sound.
struct AudioSetup {
    // 0: no device; the machine renders each frame's samples at AUDIO_RATE when the frame ends
    // (frame_audio), the same on every run. Otherwise the rate of a device that pulls the output
    // from its own thread (pull_audio).
    int device_rate = 0;
    int device_buffer_frames = 0;
};

// Builds the machine from images that check_images accepted and powers it on, dropping any
// machine built before. Nothing is kept of the images but copies.
void power_on(const Images& images, const AudioSetup& audio = {});
// Powers off and frees the machine (the host has stopped pulling audio before).
void power_off();
bool powered();
// The console's power switch off and on again: the same images, the save RAM as it is now.
void reset();

// ---- Frames --------------------------------------------------------------------------------

constexpr int FRAME_WIDTH = 256;
constexpr int FRAME_HEIGHT = 240;
constexpr int FRAME_PIXELS = FRAME_WIDTH * FRAME_HEIGHT;
constexpr int64_t CPU_CLOCK_HZ = 16000000;
constexpr int FRAME_CYCLES = 266419;                                  // 263 lines of 1013 cycles
constexpr double FRAMES_PER_SECOND = double(CPU_CLOCK_HZ) / FRAME_CYCLES; // 60.0557

// Runs to the end of the current frame and returns true; returns false at once, with the frame
// unfinished, when a debugger stops the machine (the next call continues it).
bool run_frame();
// Runs one frame again for rewind, from a state restored between frames: the machine does exactly
// what it did the first time with the same pad bits, but nothing leaves it (no "save due", no
// samples for recording, no log line) and an attached debugger neither sees nor stops it.
void replay_frame();
// Frames run since power-on (or the frame of the state last restored).
int64_t frame_number();
// The finished frame: FRAME_PIXELS pixels, row-major, bits 14-10 red, 9-5 green, 4-0 blue
// (bit 15 means nothing).
const uint16_t* frame();

// The video chip's four memories in the video memory dump's layout (docs/video.md), for tools.
std::vector<uint8_t> video_dump();

// ---- Pad -----------------------------------------------------------------------------------

// Pad bits, set = pressed.
constexpr uint16_t PAD_START = 0x0002;
constexpr uint16_t PAD_L = 0x0004;
constexpr uint16_t PAD_R = 0x0008;
constexpr uint16_t PAD_A = 0x0010;
constexpr uint16_t PAD_D = 0x0020;
constexpr uint16_t PAD_C = 0x0040;
constexpr uint16_t PAD_B = 0x0080;
constexpr uint16_t PAD_UP = 0x0100;
constexpr uint16_t PAD_DOWN = 0x0200;
constexpr uint16_t PAD_LEFT = 0x0400;
constexpr uint16_t PAD_RIGHT = 0x0800;
constexpr uint16_t PAD_BUTTONS = 0x0FFE;

// The buttons held from now on.
void set_pad(uint16_t bits);
uint16_t pad();

// ---- Audio ---------------------------------------------------------------------------------

constexpr int AUDIO_RATE = 48000; // the frame-by-frame output's rate; what a device should be asked for
constexpr int AUDIO_CHANNELS = 2; // interleaved left, right
constexpr int AUDIO_DEVICE_BUFFER_FRAMES = 2048;

// Without a device: the samples of the frame that just ended, interleaved stereo floats at
// AUDIO_RATE (about 800 frames; empty while the machine has no sound firmware). Valid until
// the next frame.
std::span<const float> frame_audio();
// With a device: its audio thread fills `out` with `frames` interleaved stereo frames.
void pull_audio(float* out, int frames);
// Fades the output out (a hidden window, rewinding) or back in.
void set_mute(bool muted);
// Called on the machine's thread after each frame that ran (not replayed) with the samples it
// produced, for a recording: the frame's block without a device, what the device thread rendered
// with one. Empty function: none.
// Set before power_on; kept across power cycles.
void set_audio_recorder(std::function<void(std::span<const float> samples)> recorder);
// After power_on: the rate of what the recorder receives; 0 when there is no output to record (a
// device was asked for and none is open, or no recorder is set).
int recording_rate();

// ---- Memory -------------------------------------------------------------------------------

// The work RAM's RAM_SIZE bytes, as the processor sees them from RAM_ADDR on (the console's byte
// order), for cheat search and memory viewers. Valid until power-off or reset.
std::span<uint8_t> work_ram();

// ---- Save RAM ------------------------------------------------------------------------------

// The save RAM, sram_file_size bytes: what a save file holds. Writable (a front end that loads a
// save after power-on copies it in here).
std::span<uint8_t> save_ram();
// True once every SAVE_INTERVAL_FRAMES frames run: the host should write save_ram() now. Reading
// it clears it.
constexpr int SAVE_INTERVAL_FRAMES = 60;
bool take_save_due();

// ---- States --------------------------------------------------------------------------------

// The whole machine as bytes, between frames, and back. restore checks every byte before
// changing anything; a refused state returns the reason and leaves the machine as it was.
std::vector<uint8_t> capture_state();
// Reusing the buffer; `compressed`: each section packed with the host's codec (a state file).
void capture_state(std::vector<uint8_t>& out, bool compressed = false);
std::optional<std::string> restore_state(std::span<const uint8_t> bytes);
// FNV-1a 64 of some bytes: how a state names the images it was made with and checks its header.
uint64_t hash_bytes(std::span<const uint8_t> bytes);
// The largest uncompressed state this machine can capture: fixed from power-on to power-off.
size_t max_state_size();
// The length of the state that `bytes` begin with, as its header and section lengths give it;
// 0 when they do not begin with a whole state. A host that keeps states in buffers of
// max_state_size (a libretro front end) finds the state in its padding with it.
size_t state_length(std::span<const uint8_t> bytes);

// How the sections of compressed states are packed: the host's codec (zstd on the desktop), so
// the machine needs no compression library. `pack` replaces `out` with the stored form of the
// bytes; `unpack` fills exactly `raw_size` bytes and returns false for damaged input. Without a
// codec, states are captured whole and compressed ones are refused.
struct StateCodec {
    std::function<void(const uint8_t* data, size_t size, std::vector<uint8_t>& out)> pack;
    std::function<bool(const uint8_t* stored, size_t size, uint8_t* out, size_t raw_size)> unpack;
};
void set_state_codec(StateCodec codec);

// ---- Debugging -----------------------------------------------------------------------------

// The processor's registers in GDB's SH numbering.
enum class Reg : uint8_t { R0, R15 = 15, PC, PR, GBR, VBR, MACH, MACL, SR, COUNT };
constexpr uint32_t SR_MASK = 0x3F3; // the status register bits that exist
uint32_t reg(Reg r);
// PC: continue there; SR: masked, and a pending interrupt is taken when the machine runs on.
void set_reg(Reg r, uint32_t value);
const char* reg_name(Reg r);         // "r0" ... "sr"

// Side-effect-free memory access for debuggers and tools: plain memory only (work RAM, firmware,
// cartridge ROM and save RAM, on-chip RAM, video RAM); false for device registers and unmapped
// addresses, which are left untouched.
bool peek8(uint32_t addr, uint8_t& value);
bool poke8(uint32_t addr, uint8_t value);
// The instruction at `addr` as text ("mov.l @(4,pc),r1"), from the instruction list.
std::string disassemble(uint32_t addr);

enum class StopReason { None, Attach, Breakpoint, Step, Interrupt, Watch };
enum class WatchKind { Write, Read, Access };

// Attaching holds the machine stopped before its next instruction; detaching drops every
// breakpoint and watchpoint and lets it run on.
void debug_attach();
void debug_detach();
bool debug_attached();
bool stopped();
StopReason stop_reason();
// The watched address the last watch stop hit, as the debugger gave it, and how.
uint32_t watch_hit_addr();
WatchKind watch_hit_kind();
// Runs on (or, stepping, runs exactly one instruction: a delayed branch with its slot).
void resume(bool step = false);
// Stops before the next instruction the processor would execute.
void request_stop();
void add_breakpoint(uint32_t addr);
void remove_breakpoint(uint32_t addr);
std::vector<uint32_t> breakpoints();
void add_watchpoint(uint32_t addr, uint32_t length, WatchKind kind);
void remove_watchpoint(uint32_t addr, uint32_t length, WatchKind kind);

// ---- Hooks ---------------------------------------------------------------------------------
// What a host's script watches: accesses to address ranges and instructions at addresses. A
// listener always runs between two instructions, on the machine's thread, inside run_frame; it
// may peek, poke and read and set registers, but must not capture or restore a state, reset or
// power off. Pages without a hook keep the bus's fast path, and code without an exec hook keeps
// its pre-decoded blocks. Hooks and listeners are kept across power cycles and resets; frames
// replayed for rewind report nothing.

// An access through the bus (by the processor or by DMA), reported after it is done: the
// address and width as used, the value read or the value written, and the hook's range as it was
// added (an access touching several ranges is reported once for each).
struct Access {
    uint32_t addr;
    uint32_t value;
    uint8_t size; // bytes: 1, 2 or 4 (an access that crosses a page is reported byte by byte)
    bool write;
    uint32_t hook_addr;
    uint32_t hook_length;
};
void set_access_listener(std::function<void(const Access& access)> listener);
// Before the instruction at `pc` runs, once for each hooked address that is `pc` or a mirror of it
// (a delay slot runs with its branch and is never reported). A listener that moves the program
// counter (set_reg PC) skips that instruction.
void set_exec_listener(std::function<void(uint32_t pc, uint32_t hook_addr)> listener);
// Every access touching [addr, addr + length) through any mirror is reported, once for each
// distinct range however many times it was added. Each add is undone by one remove with the same
// arguments.
void add_access_hook(uint32_t addr, uint32_t length, bool write);
void remove_access_hook(uint32_t addr, uint32_t length, bool write);
void add_exec_hook(uint32_t addr);
void remove_exec_hook(uint32_t addr);

// ---- Debugger views ------------------------------------------------------------------------
// What debugger views read: copies and decoded fields, never a module's record. Every call
// belongs to the machine's thread, between frames or while the machine is stopped.

// A piece of memory as the processor sees it (big-endian), valid until the machine is powered
// off or rebuilt. `writable`: poke8 changes it.
struct MemoryRegion {
    const char* name; // "Work RAM", "Save RAM", "Cartridge ROM", "On-chip RAM", "Bitmap VRAM", ...
    uint32_t addr;    // where the processor reads its first byte
    std::span<const uint8_t> bytes;
    bool writable;
};
// Work RAM, save RAM, cartridge ROM, on-chip RAM, bitmap VRAM, tile VRAM, object table, palette.
std::vector<MemoryRegion> memory_regions();

// The video chip's memories, big-endian as the processor sees them.
constexpr size_t BITMAP_VRAM_SIZE = 0x20000; // 512 rows of 256 bytes
constexpr size_t TILE_VRAM_SIZE = 0x10000;   // background maps, then cell data
constexpr size_t OBJ_TABLE_SIZE = 0x200;     // 128 entries of 32 bits
constexpr size_t PALETTE_SIZE = 0x200;       // 256 colours of 16 bits
constexpr int OBJ_COUNT = 128;
struct VideoMemories {
    std::span<const uint8_t> bitmap_vram, tile_vram, obj_table, palette;
};
VideoMemories video_memories();

// Routing bits of a layer: which of the two screens it draws into.
constexpr uint8_t ROUTE_B = 1;
constexpr uint8_t ROUTE_A = 2;

struct BitmapLayerRegs {
    bool enabled;
    uint8_t route; // ROUTE_A | ROUTE_B
    uint16_t scroll_x, scroll_y, screen_x, screen_y;
    uint8_t clip_left, clip_width, height; // the window is clip_width + 1 columns, height + 1 rows
    bool hold;                             // colour hold on, below `hold_threshold`
    uint8_t hold_threshold;
    uint8_t palette_bank; // 4-bit pixels: bits 4-7 of their palette index
};

struct BackgroundRegs {
    bool enabled;
    bool eight_bpp;
    int map_width, map_height; // in tiles
    int tile_size;             // pixels square: 8, 16, 32 or 64 (blocks of 8 x 8 cells, eight to a row)
    uint16_t scroll_x, scroll_y;
    uint32_t map_offset;     // where the map starts in tile VRAM (16-bit entries, row-major)
    uint16_t palette_select; // four banks, one nibble each, chosen by map entry bits 12-13
};

struct ObjectGroupRegs {
    bool enabled;
    uint8_t route;
    uint8_t bank;            // cell block: object tiles count from bank x 256 cells
    uint16_t palette_select; // like a background's, chosen by entry bits 12-13
};

// The video chip's registers, decoded.
struct VideoRegs {
    int visible_lines; // 224 or 240
    uint16_t vcount;
    uint16_t bm_format; // BM_CTRL: 0 paged 8 bpp 256 x 256 x 2, 1 tall 8 bpp 256 x 512, 4: 4 bpp 512 x 512
    BitmapLayerRegs bm[4];
    bool shared_map;        // both backgrounds use the map at offset 0
    uint32_t cell_offset;   // 8-bit cells start here in tile VRAM (after the map or maps)
    uint32_t nibble_offset; // 4-bit cells start here (cell_offset + TILEBASE x 512)
    uint8_t tilebase;
    BackgroundRegs bg[2];
    uint8_t obj_split; // objects obj_split .. obj_split + 127 (mod 256) form group 0
    bool obj_eight_bpp;
    ObjectGroupRegs obj[2];
    uint8_t dispmode;    // 0 mix, 1 mix halved, 4 B over A, 5 A over B
    uint8_t layer_order; // COLORPRIO bits 0-3
    bool a_enable, b_enable, b_backdrop_only, subtract;
    uint16_t backdrop[2]; // screen A, screen B
};
VideoRegs video_regs();

// One entry of the object table, decoded.
struct ObjectInfo {
    int index;
    int x, y;          // 0-511: positions past 255 wrap to the left and top edges
    int width, height; // pixels
    int tile;          // first cell, counted within the group's bank (8-bit cell numbering)
    bool hflip, vflip;
    int palette; // 0-3: nibble of the group's palette select
    int group;   // 0 or 1, from obj_split
    uint32_t entry;
};
std::vector<ObjectInfo> objects();

// Layer switches: a layer switched off is left out of the picture only. The machine runs exactly
// as before (a line capture still sees every layer, the colour hold still advances) and no state
// or save file holds the switches. All on costs nothing.
enum Layer : uint8_t {
    LAYER_BM0,
    LAYER_BM1,
    LAYER_BM2,
    LAYER_BM3,
    LAYER_BG0,
    LAYER_BG1,
    LAYER_OBJ0,
    LAYER_OBJ1,
    LAYER_COUNT
};
void set_layer_shown(Layer layer, bool shown);
bool layer_shown(Layer layer);

// The synthesiser's voices (a copy taken under the sound thread's lock).
struct VoiceInfo {
    bool sounding;        // its envelope is above 0
    bool gate;            // the key is held
    int channel;          // MIDI channel of the part that owns the voice
    int key;              // MIDI key
    int program;          // the part's program (instrument), -1 if none matches
    int envelope_segment; // 0-15 attack to sustain, 16-31 release
    int level;            // envelope amplitude 0-0xFFFF
};
constexpr int VOICE_COUNT = 32;
std::vector<VoiceInfo> voices(); // empty while the machine has no sound firmware

// The last MIDI messages the processor sent to the synthesiser, oldest first (status byte and
// up to two data bytes; a message sent with running status carries the status it repeats).
struct MidiMessage {
    uint8_t status;
    uint8_t data[2];
    uint8_t length; // data bytes
};
constexpr int MIDI_HISTORY = 32;
std::vector<MidiMessage> midi_history();

// The processor's peripherals, decoded by field.
struct InterruptSourceInfo {
    const char* name;
    int priority; // 0: never taken
    bool asserted;
    int vector;
};
struct DmaChannelInfo {
    uint32_t source, destination, count;
    uint16_t chcr;
    int dst_mode, src_mode; // 0 fixed, 1 increment, 2 decrement
    int resource;           // request line
    bool sixteen_bit, irq_enable, transfer_end, enable;
};
struct TimerChannelInfo {
    bool running;
    int clock;      // the counter advances every 2^clock cycles (4-7: external, stands still)
    int clear_mode; // 0 free running, 1 on compare match A, 2 on B, 3 synchronous
    uint8_t intr_enable, intr_flag;
    uint16_t counter, general_a, general_b;
};
struct SerialPortInfo {
    uint8_t smr, scr, brr;
    int clock;
    bool sync_mode, tx_enable, rx_enable, tx_irq, rx_irq, tx_empty;
    bool sending; // a byte is being shifted out
    uint8_t data; // the byte waiting in the transmit data register
};
struct PeripheralRegs {
    std::vector<InterruptSourceInfo> interrupts;
    uint16_t dmaor;
    DmaChannelInfo dma[4];
    uint8_t timer_master_enable;
    TimerChannelInfo timers[5];
    SerialPortInfo serial[2];
};
PeripheralRegs peripheral_regs();

// ---- Logging -------------------------------------------------------------------------------

// Trace categories, one bit each (LOG_VERBOSE: every one but the per-instruction trace).
enum LogCategory : uint8_t { LOG_SH2, LOG_TRACE, LOG_OCPM, LOG_IO, LOG_SERIAL, LOG_TIMER, LOG_VIDEO, LOG_SOUND };
constexpr uint32_t LOG_VERBOSE = 0xFF & ~(1u << LOG_TRACE);
void set_traces(uint32_t mask);
uint32_t traces();
// "video,serial" -> mask; nothing if a name is unknown (`bad` then holds it).
std::optional<uint32_t> parse_log_categories(std::string_view list, std::string& bad);
std::string log_category_names(); // "sh2, trace, ocpm, io, serial, timer, video, sound"

// Where the machine's lines go (each a whole line, newline included), and what flushes them once
// a frame and at power-off. Without a sink lines are dropped. Any thread may write (the audio
// thread's MIDI parser traces too); the machine serialises the calls.
struct LogSink {
    std::function<void(std::string_view text)> write;
    std::function<void()> flush;
};
void set_log_sink(LogSink sink);
// Prints a line through the sink as the machine's own lines are printed (no tag added).
void log_line(std::string_view text);

// The per-instruction trace into a sink of its own, one line per instruction with the registers
// it changed (a file, for the desktop's --trace); an empty function stops it.
void set_instruction_trace(std::function<void(std::string_view line)> sink);

} // namespace Machine
