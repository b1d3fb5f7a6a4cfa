// The video chip's register windows and the VRAM line fill. Each register is kept as its
// decoded fields; a read rebuilds the register from them, so bits a write dropped read as 0.
// Every window answers 16-bit accesses only (plus the 8-bit TILEBASE read); the bus dispatch
// in video.cpp reports the other widths.
#include "base/log.h"
#include "devices/video/video.h"
#include "devices/video/video_internal.h"

namespace Video {

namespace {

constexpr uint32_t REG_OFFSET_MASK = 0xFFF; // a register window is 4 KiB

uint32_t offset_of(uint32_t addr) { return addr & REG_OFFSET_MASK; }

void vdp_log(const char* fmt, uint16_t value) { Log::trace(Log::VIDEO, "[VDP] ", fmt, value); }

// ---- system window (0x04058000) ----

enum SysReg : uint32_t { MODE = 0x000, STATUS = 0x002, VCOUNT = 0x004, CTRL_006 = 0x006, SYNC_IRQ_CTRL = 0x008 };

// MODE: 16-bit, reset 0
//   bit 0 use_pal | bit 1 lines240 | bits 2-5 stored | bits 6-15 read 0
void unpack_mode(uint16_t v) {
    vdp.mode.use_pal = v & 1;
    vdp.mode.lines240 = (v >> 1) & 1;
    vdp.mode.stored = (v >> 2) & 0xF;
    vdp.visible_lines = vdp.mode.lines240 ? 240 : 224;
}
uint16_t pack_mode() { return static_cast<uint16_t>(vdp.mode.use_pal | vdp.mode.lines240 << 1 | vdp.mode.stored << 2); }

// CTRL_006: write-only, bit 0 arms the line capture; other bits are not modelled.
constexpr uint16_t CTRL_006_ARM = 0x0001;

// SYNC_IRQ_CTRL: write-only, reset 0
//   bit 0 sync_irq_enable | bit 1 sync_irq_on_hsync (1: every visible line's hsync, 0: vsync start)
void unpack_sync_irq_ctrl(uint16_t v) {
    vdp.sync_irq_enable = v & 1;
    vdp.sync_irq_on_hsync = (v >> 1) & 1;
}

// ---- tile layer and object window (0x0405A000) ----

enum BgReg : uint32_t {
    BG_CTRL = 0x000,
    BG0_SCROLLX = 0x002,
    BG0_SCROLLY = 0x004,
    BG1_SCROLLX = 0x006,
    BG1_SCROLLY = 0x008,
    BG0_PALSEL = 0x00A,
    BG1_PALSEL = 0x00C,
    OBJ_CTRL = 0x010,
    OBJ0_PALSEL = 0x012,
    OBJ1_PALSEL = 0x014,
    TILEBASE = 0x020,
};

constexpr uint16_t BG_SCROLL_MASK = 0xFFF;

// BG_CTRL: 16-bit, reset 0
//   bit 0 shared_map | bits 1-2 map_size | bit 3 bg0_8bpp | bits 4-5 bg_tile_size[1]
//   bits 6-7 bg_tile_size[0] | bits 8-15 read 0
void unpack_bg_ctrl(uint16_t v) {
    vdp.shared_map = v & 1;
    vdp.map_size = (v >> 1) & 3;
    vdp.bg0_8bpp = (v >> 3) & 1;
    vdp.bg_tile_size[1] = (v >> 4) & 3;
    vdp.bg_tile_size[0] = (v >> 6) & 3;
}
uint16_t pack_bg_ctrl() {
    return static_cast<uint16_t>(vdp.shared_map | vdp.map_size << 1 | vdp.bg0_8bpp << 3 | vdp.bg_tile_size[1] << 4 |
                                 vdp.bg_tile_size[0] << 6);
}

// OBJ_CTRL: 16-bit, reset 0
//   bits 0-7 obj_split | bits 8-10 obj_bank[1] | bits 11-13 obj_bank[0] | bit 14 obj_8bpp | bit 15 reads 0
void unpack_obj_ctrl(uint16_t v) {
    vdp.obj_split = v & 0xFF;
    vdp.obj_bank[1] = (v >> 8) & 7;
    vdp.obj_bank[0] = (v >> 11) & 7;
    vdp.obj_8bpp = (v >> 14) & 1;
}
uint16_t pack_obj_ctrl() {
    return static_cast<uint16_t>(vdp.obj_split | vdp.obj_bank[1] << 8 | vdp.obj_bank[0] << 11 | vdp.obj_8bpp << 14);
}

// ---- display window (0x0405B000) ----

enum DispReg : uint32_t {
    DISPMODE = 0x000,
    LAYER_CTRL = 0x002,
    COLORPRIO = 0x004,
    BACKDROP_B = 0x006,
    BACKDROP_A = 0x008,
    CAPTURE_CTRL = 0x00A,
};

// LAYER_CTRL: 16-bit, reset 0, every bit kept
//   bits 0-1 bg_enable[0..1] | bits 2-5 bm_enable[0..3] | bits 6-7 obj_enable[0..1]
//   bits 8-9 bm_route[0] (bitmap layers 0, 1) | bits 10-11 bm_route[1] (layers 2, 3)
//   bits 12-13 obj_route[0] | bits 14-15 obj_route[1]
void unpack_layer_ctrl(uint16_t v) {
    for (int i = 0; i < 2; i++)
        vdp.bg_enable[i] = (v >> i) & 1;
    for (int i = 0; i < 4; i++)
        vdp.bm_enable[i] = (v >> (2 + i)) & 1;
    for (int i = 0; i < 2; i++)
        vdp.obj_enable[i] = (v >> (6 + i)) & 1;
    vdp.bm_route[0] = (v >> 8) & 3;
    vdp.bm_route[1] = (v >> 10) & 3;
    vdp.obj_route[0] = (v >> 12) & 3;
    vdp.obj_route[1] = (v >> 14) & 3;
}
uint16_t pack_layer_ctrl() {
    unsigned v = 0;
    for (int i = 0; i < 2; i++)
        v |= unsigned{vdp.bg_enable[i]} << i;
    for (int i = 0; i < 4; i++)
        v |= unsigned{vdp.bm_enable[i]} << (2 + i);
    for (int i = 0; i < 2; i++)
        v |= unsigned{vdp.obj_enable[i]} << (6 + i);
    v |= unsigned{vdp.bm_route[0]} << 8 | unsigned{vdp.bm_route[1]} << 10;
    v |= unsigned{vdp.obj_route[0]} << 12 | unsigned{vdp.obj_route[1]} << 14;
    return static_cast<uint16_t>(v);
}

// COLORPRIO: 16-bit, reset 0
//   bits 0-3 layer_order | bit 4 b_backdrop_only | bit 5 b_enable | bit 6 a_enable | bit 7 subtract
//   bits 8-15 read 0
void unpack_colorprio(uint16_t v) {
    vdp.layer_order = v & 0xF;
    vdp.b_backdrop_only = (v >> 4) & 1;
    vdp.b_enable = (v >> 5) & 1;
    vdp.a_enable = (v >> 6) & 1;
    vdp.subtract = (v >> 7) & 1;
}
uint16_t pack_colorprio() {
    return static_cast<uint16_t>(vdp.layer_order | vdp.b_backdrop_only << 4 | vdp.b_enable << 5 | vdp.a_enable << 6 |
                                 vdp.subtract << 7);
}

// CAPTURE_CTRL: write-only, reset 0
//   bits 0-7 capture_line | bits 8-9 capture_mode
void unpack_capture_ctrl(uint16_t v) {
    vdp.capture_line = v & 0xFF;
    vdp.capture_mode = (v >> 8) & 3;
}

// ---- compare interrupt window (0x0405C000) ----

enum CmpReg : uint32_t { CMP_IRQ_CTRL = 0x000, CMP_002 = 0x002, CMP_VCOUNT = 0x004 };

constexpr uint16_t CMP_MASK = 0x1FF;

// CMP_IRQ_CTRL: write-only, reset 0
//   bit 1 cmp_enable | bit 2 cmp_nmi_on_vsync | bit 5 cmp_match_only | bit 7 cmp_master; others dropped
void unpack_cmp_irq_ctrl(uint16_t v) {
    vdp.cmp_enable = (v >> 1) & 1;
    vdp.cmp_nmi_on_vsync = (v >> 2) & 1;
    vdp.cmp_match_only = (v >> 5) & 1;
    vdp.cmp_master = (v >> 7) & 1;
}

// ---- line fill (0x0405E000 registers, 0x0405F000 trigger) ----

enum DmaReg : uint32_t { DMA_CTRL_000 = 0x000, DMA_MASK = 0x002, DMA_VALUE = 0x004 };

constexpr uint16_t DMA_MASK_BITS = 0x1FF;
constexpr uint32_t FILL_LINE_BYTES = 256;  // one 8-bit-per-pixel bitmap row
constexpr uint32_t FILL_LINE_MASK = 0x1FF; // 512 lines of 256 bytes cover the bitmap RAM

} // namespace

// ---- system window ----

uint16_t sys_read16(uint32_t addr) {
    switch (offset_of(addr)) {
    case MODE: return pack_mode();
    case STATUS: return vdp.status;
    case VCOUNT: return vdp.vcount;
    default: unsupported_read(addr, 16); return 0;
    }
}

void sys_write16(uint32_t addr, uint16_t value) {
    switch (offset_of(addr)) {
    case MODE:
        log("write MODE: %04X\n", value);
        unpack_mode(value);
        if (vdp.mode.use_pal && Log::first_time("Video MODE use_pal"))
            report("notice: MODE write %04X asks for PAL timing, which is not modelled; the 60 Hz timing stays\n",
                   value);
        break;
    case CTRL_006:
        if (value != CTRL_006_ARM)
            log("write ctrl 006: %04X\n", value);
        if (value & CTRL_006_ARM)
            vdp.capture_armed = true;
        break;
    case SYNC_IRQ_CTRL:
        log("write SYNC_IRQ_CTRL: %04X\n", value);
        unpack_sync_irq_ctrl(value);
        break;
    default: unsupported_write(addr, 16, value); break;
    }
}

// ---- bitmap layer window: group (offset & 0xFF8) picks the register, (offset >> 1) & 3 the layer ----

namespace {
enum BmGroup : uint32_t {
    BM_SCROLLX = 0x000,
    BM_SCROLLY = 0x008,
    BM_SCREENX = 0x010,
    BM_SCREENY = 0x018,
    BM_CLIPWIDTH = 0x020, // high byte clip_left, low byte clip_width
    BM_HEIGHT = 0x028,
    BM_CTRL = 0x030,   // one register for all layers, answers at all eight offsets
    BM_PALSEL = 0x040, // likewise
    BM_BUFFER_CTRL = 0x050,
};
constexpr uint16_t BM_POS_MASK = 0x1FF;
constexpr uint32_t BM_GROUP_MASK = 0xFF8;
} // namespace

uint16_t bm_read16(uint32_t addr) {
    uint32_t o = offset_of(addr);
    const BitmapLayer& l = vdp.bm[(o >> 1) & 3];
    switch (o & BM_GROUP_MASK) {
    case BM_SCROLLX: return l.scroll_x;
    case BM_SCROLLY: return l.scroll_y;
    case BM_SCREENX: return l.screen_x;
    case BM_SCREENY: return l.screen_y;
    case BM_CLIPWIDTH: return static_cast<uint16_t>(l.clip_left << 8 | l.clip_width);
    case BM_HEIGHT: return l.height;
    case BM_CTRL: return vdp.bm_ctrl;
    case BM_PALSEL: return vdp.bm_palsel;
    case BM_BUFFER_CTRL: return l.buffer_ctrl;
    default: unsupported_read(addr, 16); return 0;
    }
}

void bm_write16(uint32_t addr, uint16_t v) {
    uint32_t o = offset_of(addr);
    int n = static_cast<int>((o >> 1) & 3);
    BitmapLayer& l = vdp.bm[static_cast<size_t>(n)];
    switch (o & BM_GROUP_MASK) {
    case BM_SCROLLX:
        log("write BM%d_SCROLLX: %04X\n", n, v);
        l.scroll_x = v & BM_POS_MASK;
        break;
    case BM_SCROLLY:
        log("write BM%d_SCROLLY: %04X\n", n, v);
        l.scroll_y = v & BM_POS_MASK;
        break;
    case BM_SCREENX:
        log("write BM%d_SCREENX: %04X\n", n, v);
        l.screen_x = v & BM_POS_MASK;
        break;
    case BM_SCREENY:
        log("write BM%d_SCREENY: %04X\n", n, v);
        l.screen_y = v & BM_POS_MASK;
        break;
    case BM_CLIPWIDTH:
        log("write BM%d_CLIPWIDTH: %04X\n", n, v);
        l.clip_width = v & 0xFF;
        l.clip_left = static_cast<uint8_t>(v >> 8);
        break;
    case BM_HEIGHT:
        log("write BM%d_HEIGHT: %04X\n", n, v);
        l.height = v & 0xFF;
        break;
    case BM_CTRL:
        log("write BM_CTRL: %04X\n", v);
        vdp.bm_ctrl = v;
        break;
    case BM_PALSEL:
        log("write BM_PALSEL: %04X\n", v);
        vdp.bm_palsel = v;
        break;
    case BM_BUFFER_CTRL:
        log("write BM%d_BUFFER_CTRL: %04X\n", n, v);
        l.buffer_ctrl = v;
        break;
    default: unsupported_write(addr, 16, v); break;
    }
}

// ---- tile layer and object window ----

uint8_t bg_read8(uint32_t addr) {
    if (offset_of(addr) == TILEBASE)
        return vdp.tilebase;
    unsupported_read(addr, 8);
    return 0;
}

uint16_t bg_read16(uint32_t addr) {
    switch (offset_of(addr)) {
    case BG_CTRL: return pack_bg_ctrl();
    case BG0_SCROLLX: return vdp.bg[0].scroll_x;
    case BG0_SCROLLY: return vdp.bg[0].scroll_y;
    case BG1_SCROLLX: return vdp.bg[1].scroll_x;
    case BG1_SCROLLY: return vdp.bg[1].scroll_y;
    case BG0_PALSEL: return vdp.bg[0].palsel;
    case BG1_PALSEL: return vdp.bg[1].palsel;
    case OBJ_CTRL: return pack_obj_ctrl();
    case OBJ0_PALSEL: return vdp.obj_palsel[0];
    case OBJ1_PALSEL: return vdp.obj_palsel[1];
    case TILEBASE: return vdp.tilebase;
    default: unsupported_read(addr, 16); return 0;
    }
}

void bg_write16(uint32_t addr, uint16_t v) {
    switch (offset_of(addr)) {
    case BG_CTRL:
        log("write BG_CTRL: %04X\n", v);
        unpack_bg_ctrl(v);
        break;
    case BG0_SCROLLX:
        log("write BG%d_SCROLLX: %04X\n", 0, v);
        vdp.bg[0].scroll_x = v & BG_SCROLL_MASK;
        break;
    case BG0_SCROLLY:
        log("write BG%d_SCROLLY: %04X\n", 0, v);
        vdp.bg[0].scroll_y = v & BG_SCROLL_MASK;
        break;
    case BG1_SCROLLX:
        log("write BG%d_SCROLLX: %04X\n", 1, v);
        vdp.bg[1].scroll_x = v & BG_SCROLL_MASK;
        break;
    case BG1_SCROLLY:
        log("write BG%d_SCROLLY: %04X\n", 1, v);
        vdp.bg[1].scroll_y = v & BG_SCROLL_MASK;
        break;
    case BG0_PALSEL:
        log("write BG%d_PALSEL: %04X\n", 0, v);
        vdp.bg[0].palsel = v;
        break;
    case BG1_PALSEL:
        log("write BG%d_PALSEL: %04X\n", 1, v);
        vdp.bg[1].palsel = v;
        break;
    case OBJ_CTRL:
        log("write OBJ_CTRL: %04X\n", v);
        unpack_obj_ctrl(v);
        break;
    case OBJ0_PALSEL:
        log("write OBJ%d_PALSEL: %04X\n", 0, v);
        vdp.obj_palsel[0] = v;
        break;
    case OBJ1_PALSEL:
        log("write OBJ%d_PALSEL: %04X\n", 1, v);
        vdp.obj_palsel[1] = v;
        break;
    case TILEBASE:
        log("write TILEBASE: %04X\n", v);
        vdp.tilebase = v & 0xFF;
        break;
    default: unsupported_write(addr, 16, v); break;
    }
}

// ---- display window ----

uint16_t disp_read16(uint32_t addr) {
    switch (offset_of(addr)) {
    case DISPMODE: return vdp.dispmode;
    case LAYER_CTRL: return pack_layer_ctrl();
    case COLORPRIO: return pack_colorprio();
    case BACKDROP_B: return vdp.backdrop[1];
    case BACKDROP_A: return vdp.backdrop[0];
    default: unsupported_read(addr, 16); return 0; // CAPTURE_CTRL is write-only
    }
}

void disp_write16(uint32_t addr, uint16_t v) {
    switch (offset_of(addr)) {
    case DISPMODE:
        log("write DISPMODE: %04X\n", v);
        vdp.dispmode = v & 7;
        break;
    case LAYER_CTRL:
        log("write LAYER_CTRL: %04X\n", v);
        unpack_layer_ctrl(v);
        break;
    case COLORPRIO:
        log("write COLORPRIO: %04X\n", v);
        unpack_colorprio(v);
        break;
    case BACKDROP_B: vdp.backdrop[1] = v; break;
    case BACKDROP_A: vdp.backdrop[0] = v; break;
    case CAPTURE_CTRL: unpack_capture_ctrl(v); break;
    default: unsupported_write(addr, 16, v); break;
    }
}

// ---- compare interrupt window ----

uint16_t cmp_read16(uint32_t addr) {
    switch (offset_of(addr)) {
    case CMP_002: return vdp.cmp_002;
    case CMP_VCOUNT: return vdp.cmp_vcount;
    default: unsupported_read(addr, 16); return 0; // CMP_IRQ_CTRL is write-only
    }
}

void cmp_write16(uint32_t addr, uint16_t v) {
    switch (offset_of(addr)) {
    case CMP_IRQ_CTRL:
        vdp_log("write CMP_IRQ_CTRL: %04X\n", v);
        unpack_cmp_irq_ctrl(v);
        break;
    case CMP_002: vdp.cmp_002 = v & CMP_MASK; break;
    case CMP_VCOUNT: vdp.cmp_vcount = v & CMP_MASK; break;
    default: break; // the chip ignores writes to the rest of this window
    }
}

// ---- line fill ----

uint16_t dma_read16(uint32_t addr) {
    switch (offset_of(addr)) {
    case DMA_MASK: return vdp.dma_mask;
    case DMA_VALUE: return vdp.dma_value;
    default: unsupported_read(addr, 16); return 0; // DMA_CTRL_000 is write-only
    }
}

void dma_write16(uint32_t addr, uint16_t v) {
    switch (offset_of(addr)) {
    case DMA_CTRL_000: log("write dma ctrl 000: %04X\n", v); break; // nothing is stored
    case DMA_MASK: vdp.dma_mask = v & DMA_MASK_BITS; break;
    case DMA_VALUE: vdp.dma_value = v & 0xFF; break;
    default: unsupported_write(addr, 16, v); break;
    }
}

// A write anywhere in the trigger window fills one 256-byte line of the bitmap RAM at once:
// offset 2L selects line L (repeating every 0x400), and the bits set in the mask's low byte
// take the fill value's bits. The written value itself is not used.
void fill_write16(uint32_t addr, uint16_t) {
    uint32_t line = (addr >> 1) & FILL_LINE_MASK;
    uint8_t m = static_cast<uint8_t>(vdp.dma_mask & 0xFF);
    uint8_t set = vdp.dma_value & m;
    uint8_t* p = vdp.bitmap_vram.data() + line * FILL_LINE_BYTES;
    for (uint32_t i = 0; i < FILL_LINE_BYTES; i++)
        p[i] = static_cast<uint8_t>((p[i] & ~m) | set);
}

} // namespace Video
