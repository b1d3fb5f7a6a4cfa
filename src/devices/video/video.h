#pragma once
// The video chip: four bitmap planes, two tile backgrounds, 128 objects and a colour mixer that
// produce a 256 x 240 picture, one scan line at a time on the processor's clock.
//
// The whole chip lives in one record, `vdp`. The processor reaches the two video RAMs through
// bus pages and everything else through the register windows below; the scan-line clock
// (video_timing.cpp) renders each visible line when it ends and raises the chip's interrupts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/timing.h"

namespace Video {

constexpr int FRAME_WIDTH = 256;
constexpr int FRAME_HEIGHT = 240;
constexpr int FRAME_PIXELS = FRAME_WIDTH * FRAME_HEIGHT; // 61440

// Memories, all in the processor's (big-endian) byte order.
constexpr size_t BITMAP_VRAM_SIZE = 0x20000; // 128 KiB, mapped twice
constexpr size_t TILE_VRAM_SIZE = 0x10000;   // 64 KiB
constexpr size_t OBJ_TABLE_SIZE = 0x200;     // 128 entries of 32 bits
constexpr size_t PALETTE_SIZE = 0x200;       // 256 colours of 16 bits
constexpr size_t CAPTURE_SIZE = 0x200;       // one captured line
constexpr int OBJ_COUNT = 128;
constexpr uint32_t OBJ_RESET_ENTRY = 0x00000200; // vertical position 256: below the picture

// Processor addresses of the chip.
constexpr uint32_t BITMAP_VRAM_ADDR = 0x04000000;
constexpr uint32_t BITMAP_VRAM_MIRROR_ADDR = 0x04020000;
constexpr uint32_t TILE_VRAM_ADDR = 0x04040000;
constexpr uint32_t OBJ_TABLE_ADDR = 0x04050000;
constexpr uint32_t PALETTE_ADDR = 0x04051000;
constexpr uint32_t CAPTURE_ADDR = 0x04052000;
constexpr uint32_t SYS_REGS_ADDR = 0x04058000;     // MODE, STATUS, VCOUNT, CTRL_006, SYNC_IRQ_CTRL
constexpr uint32_t BM_REGS_ADDR = 0x04059000;      // bitmap layers
constexpr uint32_t BG_REGS_ADDR = 0x0405A000;      // tile layers and objects
constexpr uint32_t DISP_REGS_ADDR = 0x0405B000;    // layer mixing
constexpr uint32_t CMP_REGS_ADDR = 0x0405C000;     // compare interrupt
constexpr uint32_t DMA_REGS_ADDR = 0x0405E000;     // line fill mask and value
constexpr uint32_t FILL_TRIGGER_ADDR = 0x0405F000; // line fill trigger
constexpr uint32_t REG_WINDOW_SIZE = 0x1000;       // each register group's window

// Scan-line timing, in processor cycles.
constexpr int LINE_CYCLES = 1013;                       // end of one line to the end of the next
constexpr int HSYNC_CYCLES = 759;                       // horizontal sync starts this long into a line
constexpr int VSYNC_JUMP = 249;                         // added to the line counter at vertical sync start
constexpr int VCOUNT_WRAP = 512;                        // the counter restarts at 0 here
constexpr int FRAME_LINES = 263;                        // 224 visible + 39 blanking, or 240 + 23
constexpr int FRAME_CYCLES = FRAME_LINES * LINE_CYCLES; // 266419
constexpr uint16_t STATUS_HSYNC = 0x0100;               // STATUS bit 8: horizontal sync in progress

// The interrupt controller's sources the chip pulses (the system checks them against it).
constexpr int32_t IRQ_SOURCE_NMI = 0;  // NMI: vertical sync start
constexpr int32_t IRQ_SOURCE_IRQ0 = 2; // IRQ0: compare interrupt, at horizontal sync
constexpr int32_t IRQ_SOURCE_IRQ1 = 3; // IRQ1: sync interrupt, horizontal or vertical

// MODE (system window 0x000, 16-bit, reset 0)
//   bit 0    use_pal: PAL timing requested (not modelled; the timing stays as for 60 Hz)
//   bit 1    lines240: 240 visible lines instead of 224
//   bits 2-5 stored and read back, no effect
//   bits 6-15 dropped, read 0
struct Mode {
    bool use_pal = false;
    bool lines240 = false;
    uint8_t stored = 0; // 4 bits
};

// One bitmap layer's registers (bitmap window, group + 2n, 16-bit, reset 0).
struct BitmapLayer {
    uint16_t scroll_x = 0;    // 9 bits, BMn_SCROLLX
    uint16_t scroll_y = 0;    // 9 bits, BMn_SCROLLY
    uint16_t screen_x = 0;    // 9 bits, BMn_SCREENX
    uint16_t screen_y = 0;    // 9 bits, BMn_SCREENY
    uint8_t clip_width = 0;   // 8 bits, BMn_CLIPWIDTH low byte
    uint8_t clip_left = 0;    // 8 bits, BMn_CLIPWIDTH high byte
    uint8_t height = 0;       // 8 bits, BMn_HEIGHT
    uint16_t buffer_ctrl = 0; // 16 bits, BMn_BUFFER_CTRL
    uint8_t hold = 0;         // no register: the colour hold byte the bitmap renderer keeps
};

// One tile background's registers (tile window, 16-bit, reset 0).
struct TileLayer {
    uint16_t scroll_x = 0; // 12 bits, BGn_SCROLLX
    uint16_t scroll_y = 0; // 12 bits, BGn_SCROLLY
    uint16_t palsel = 0;   // 16 bits, BGn_PALSEL
};

struct State {
    // Memories.
    std::array<uint8_t, BITMAP_VRAM_SIZE> bitmap_vram{};
    std::array<uint8_t, TILE_VRAM_SIZE> tile_vram{};
    std::array<uint8_t, OBJ_TABLE_SIZE> obj_table{};
    std::array<uint8_t, PALETTE_SIZE> palette{};
    std::array<uint8_t, CAPTURE_SIZE> capture{};

    // Frame and line state.
    std::vector<uint16_t> frame; // FRAME_PIXELS, row-major, 256 per row; bits 14-10 R, 9-5 G, 4-0 B
    bool frame_done = false;     // set at vertical sync start, cleared by start_frame
    int visible_lines = 224;     // 224 or 240, from MODE bit 1
    uint16_t vcount = 0;         // scan line counter
    uint16_t status = 0;         // STATUS; only bit 8 (horizontal sync) is ever set
    std::array<std::array<uint8_t, FRAME_WIDTH>, 2> line_index{}; // screen A, screen B; 0 = nothing drawn
    bool capture_armed = false;                                   // set by CTRL_006 bit 0

    // System window.
    Mode mode;
    bool sync_irq_enable = false;   // SYNC_IRQ_CTRL bit 0
    bool sync_irq_on_hsync = false; // SYNC_IRQ_CTRL bit 1

    // Bitmap layer window.
    std::array<BitmapLayer, 4> bm{};
    uint16_t bm_ctrl = 0;   // 16 bits, BM_CTRL
    uint16_t bm_palsel = 0; // 16 bits, BM_PALSEL

    // Tile layer and object window.
    bool shared_map = false;               // BG_CTRL bit 0
    uint8_t map_size = 0;                  // 2 bits, BG_CTRL bits 1-2
    bool bg0_8bpp = false;                 // BG_CTRL bit 3
    std::array<uint8_t, 2> bg_tile_size{}; // 2 bits each; [1] BG_CTRL bits 4-5, [0] bits 6-7
    std::array<TileLayer, 2> bg{};
    uint8_t tilebase = 0;                 // 8 bits, TILEBASE
    uint8_t obj_split = 0;                // 8 bits, OBJ_CTRL bits 0-7
    std::array<uint8_t, 2> obj_bank{};    // 3 bits each; [1] OBJ_CTRL bits 8-10, [0] bits 11-13
    bool obj_8bpp = false;                // OBJ_CTRL bit 14
    std::array<uint16_t, 2> obj_palsel{}; // 16 bits each, OBJ0_PALSEL, OBJ1_PALSEL

    // Display window.
    uint8_t dispmode = 0;               // 3 bits, DISPMODE
    std::array<bool, 2> bg_enable{};    // LAYER_CTRL bits 0-1
    std::array<bool, 4> bm_enable{};    // LAYER_CTRL bits 2-5
    std::array<bool, 2> obj_enable{};   // LAYER_CTRL bits 6-7
    std::array<uint8_t, 2> bm_route{};  // 2 bits each: [0] layers 0-1 bits 8-9, [1] layers 2-3 bits 10-11
    std::array<uint8_t, 2> obj_route{}; // 2 bits each: [0] bits 12-13, [1] bits 14-15
    uint8_t layer_order = 0;            // 4 bits, COLORPRIO bits 0-3
    bool b_backdrop_only = false;       // COLORPRIO bit 4
    bool b_enable = false;              // COLORPRIO bit 5
    bool a_enable = false;              // COLORPRIO bit 6
    bool subtract = false;              // COLORPRIO bit 7
    std::array<uint16_t, 2> backdrop{}; // [0] screen A (BACKDROP_A), [1] screen B (BACKDROP_B)
    uint8_t capture_line = 0;           // 8 bits, CAPTURE_CTRL bits 0-7
    uint8_t capture_mode = 0;           // 2 bits, CAPTURE_CTRL bits 8-9

    // Compare interrupt window.
    bool cmp_enable = false;       // CMP_IRQ_CTRL bit 1
    bool cmp_nmi_on_vsync = false; // CMP_IRQ_CTRL bit 2
    bool cmp_match_only = false;   // CMP_IRQ_CTRL bit 5
    bool cmp_master = false;       // CMP_IRQ_CTRL bit 7
    uint16_t cmp_002 = 0;          // 9 bits, CMP_002 (stored only)
    uint16_t cmp_vcount = 0;       // 9 bits, CMP_VCOUNT

    // Line fill registers.
    uint16_t dma_mask = 0; // 9 bits, DMA_MASK (bit 8 takes no part in the fill)
    uint8_t dma_value = 0; // 8 bits, DMA_VALUE
    // The scan-line clock's scheduler callbacks, registered by initialize.
    Timing::FuncHandle inc_vcount_func;
    Timing::FuncHandle start_hsync_func;
};

extern State vdp;

// Lifecycle, called by the system core.
void initialize(); // resets `vdp`, maps the video RAMs, starts the line clock
void shutdown();
void start_frame(); // clears frame_done and the picture
bool is_frame_done();
const uint16_t* get_frame();

// The four memories in the video memory dump's layout (see video_dump.cpp), for outside tools;
// the front end writes them to a file.
std::vector<uint8_t> dump_memories();

// Every access the bus routes to the chip: the object table, palette and capture windows and
// the register windows at 0x04058000-0x0405FFFF except the console I/O window. They dispatch
// to the window handlers below.
uint8_t io_read8(uint32_t addr);
uint16_t io_read16(uint32_t addr);
uint32_t io_read32(uint32_t addr);
void io_write8(uint32_t addr, uint8_t value);
void io_write16(uint32_t addr, uint16_t value);
void io_write32(uint32_t addr, uint32_t value);

// Window handlers: the masked processor address, and the value for writes.
uint16_t obj_table_read16(uint32_t addr);
uint32_t obj_table_read32(uint32_t addr);
void obj_table_write16(uint32_t addr, uint16_t value);
void obj_table_write32(uint32_t addr, uint32_t value);
uint8_t palette_read8(uint32_t addr);
uint16_t palette_read16(uint32_t addr);
uint32_t palette_read32(uint32_t addr);
void palette_write8(uint32_t addr, uint8_t value);
void palette_write16(uint32_t addr, uint16_t value);
void palette_write32(uint32_t addr, uint32_t value);
uint16_t capture_read16(uint32_t addr);
uint16_t sys_read16(uint32_t addr);
void sys_write16(uint32_t addr, uint16_t value);
uint16_t bm_read16(uint32_t addr);
void bm_write16(uint32_t addr, uint16_t value);
uint8_t bg_read8(uint32_t addr);
uint16_t bg_read16(uint32_t addr);
void bg_write16(uint32_t addr, uint16_t value);
uint16_t disp_read16(uint32_t addr);
void disp_write16(uint32_t addr, uint16_t value);
uint16_t cmp_read16(uint32_t addr);
void cmp_write16(uint32_t addr, uint16_t value);
uint16_t dma_read16(uint32_t addr);
void dma_write16(uint32_t addr, uint16_t value);
void fill_write16(uint32_t addr, uint16_t value);

// Scan-line clock (scheduler callbacks "Video::inc_vcount" and "Video::start_hsync").
void inc_vcount(uint64_t param, int32_t cycles_late);  // end of a scan line
void start_hsync(uint64_t param, int32_t cycles_late); // horizontal sync, 759 cycles into a line
void start_vsync();                                    // vcount has just reached visible_lines

// Where the chip's interrupt pulses go: the system wires the interrupt controller at start-up,
// tests a listener of their own. The chip's interrupts are one-shot pulses (an assert followed
// at once by a clear, vector offset 0). nullptr drops them.
using IrqListener = void (*)(int32_t source);
void set_irq_listener(IrqListener listener);

// Renders line `line` (0 to visible_lines - 1) of the layers into `frame` (render.cpp).
void render_line(int line);

} // namespace Video
