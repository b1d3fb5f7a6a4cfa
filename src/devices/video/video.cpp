// The video chip's state, lifecycle, bus dispatch and its three small memory windows.
#include "devices/video/video.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/endian.h"
#include "base/memory.h"
#include "devices/video/render.h"
#include "devices/video/video_internal.h"

namespace Video {

// The whole chip's state in one record; initialize replaces it wholesale, so any field added to
// State is reset with the rest.
State vdp;

namespace {

// The bus hands us every access between 0x04050000 and 0x0405FFFF that is not in a video RAM
// page or the console I/O window; bits 12-15 pick the window.
enum WindowId : uint32_t {
    // The window number is address bits 12-15, so 0x04051004 gives 1, the palette. Numbers 3-7 and
    // 0xD have no window and reach the unsupported handlers.
    WIN_OBJ_TABLE = 0x0,
    WIN_PALETTE = 0x1,
    WIN_CAPTURE = 0x2,
    WIN_SYS = 0x8,
    WIN_BM = 0x9,
    WIN_BG = 0xA,
    WIN_DISP = 0xB,
    WIN_CMP = 0xC,
    WIN_DMA = 0xE,
    WIN_FILL = 0xF,
};

// Example: 0x0405C002 >> 12 is 0x405C, and & 0xF leaves 0xC, the compare interrupt window.
uint32_t window_of(uint32_t addr) { return (addr >> 12) & 0xF; }

// Used only to label log messages and their once-only keys. Any number not listed, including 3-7
// and 0xD, is reported as "unassigned".
const char* window_name(uint32_t addr) {
    switch (window_of(addr)) {
    case WIN_OBJ_TABLE: return "object table";
    case WIN_PALETTE: return "palette";
    case WIN_CAPTURE: return "capture";
    case WIN_SYS: return "system";
    case WIN_BM: return "bitmap layer";
    case WIN_BG: return "tile layer";
    case WIN_DISP: return "display";
    case WIN_CMP: return "compare interrupt";
    case WIN_DMA: return "line fill";
    case WIN_FILL: return "line fill trigger";
    default: return "unassigned";
    }
}

// Byte offset within a 512-byte memory window. An access that would run past the end of the
// window wraps to its start, byte by byte, so it never leaves the 512 bytes.
constexpr uint32_t SMALL_MASK = 0x1FF;

// Builds the value big-endian, with the first byte the most significant. At offset 0x1FF a 2-byte
// read gives mem[0x1FF] << 8 | mem[0x000].
uint32_t load_wrapped(const std::array<uint8_t, 512>& mem, uint32_t addr, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; i++)
        value = (value << 8) | mem[(addr + static_cast<uint32_t>(i)) & SMALL_MASK];
    return value;
}

// The reverse of load_wrapped: the most significant byte goes to addr, and later bytes wrap past
// 0x1FF to 0x000.
void store_wrapped(std::array<uint8_t, 512>& mem, uint32_t addr, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++)
        mem[(addr + static_cast<uint32_t>(i)) & SMALL_MASK] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

} // namespace

// The key combines width, window and offset within the window, so each distinct kind of
// unsupported read is reported only once. The caller supplies the 0 result.
void unsupported_read(uint32_t addr, int width) {
    const char* name = window_name(addr);
    char key[96];
    std::snprintf(key, sizeof key, "Video read%d %s %03X", width, name, addr & 0xFFF);
    if (Log::first_time(key))
        report("notice: unsupported %d-bit read of the %s window at offset %03X (%08X); answered 0\n", width, name,
               addr & 0xFFF, addr);
}

// The value is printed with width / 4 hex digits: 2 for a byte, 4 for 16 bits, 8 for 32 bits.
void unsupported_write(uint32_t addr, int width, uint32_t value) {
    const char* name = window_name(addr);
    char key[96];
    std::snprintf(key, sizeof key, "Video write%d %s %03X", width, name, addr & 0xFFF);
    if (Log::first_time(key))
        report("notice: unsupported %d-bit write of %0*X to the %s window at offset %03X (%08X); ignored\n", width,
               width / 4, value, name, addr & 0xFFF, addr);
}

// ---- lifecycle ----

void initialize() {
    // The reset must come before the object table is filled and the clock is started, because it
    // also clears the scheduler handles.
    vdp = State{};
    vdp.visible_lines = 224;
    vdp.frame.assign(FRAME_PIXELS, 0);
    // Nothing the renderer cached from the previous state may outlive the reset.
    drop_render_cache();
    // Each entry is stored big-endian through the normal write path; the window mask turns
    // OBJ_TABLE_ADDR + 4i into offset 4i.
    for (uint32_t i = 0; i < OBJ_COUNT; i++)
        obj_table_write32(OBJ_TABLE_ADDR + 4 * i, OBJ_RESET_ENTRY);

    // The two mappings share the same storage, so a write through either address is seen at both.
    Memory::map(vdp.bitmap_vram.data(), BITMAP_VRAM_ADDR, BITMAP_VRAM_SIZE);
    Memory::map(vdp.bitmap_vram.data(), BITMAP_VRAM_MIRROR_ADDR, BITMAP_VRAM_SIZE);
    Memory::map(vdp.tile_vram.data(), TILE_VRAM_ADDR, TILE_VRAM_SIZE);

    start_line_clock();
}

void shutdown() {}

void start_frame() {
    vdp.frame_done = false;
    // The size is given in bytes, which is two per pixel.
    std::memset(vdp.frame.data(), 0, vdp.frame.size() * sizeof(uint16_t));
}

bool is_frame_done() { return vdp.frame_done; }

const uint16_t* get_frame() { return vdp.frame.data(); }

// ---- bus dispatch ----

uint8_t io_read8(uint32_t addr) {
    switch (window_of(addr)) {
    case WIN_PALETTE: return palette_read8(addr);
    case WIN_BG: return bg_read8(addr);
    default: unsupported_read(addr, 8); return 0;
    }
}

// The only window missing here is the fill trigger, which has a write handler only, so reading it
// is logged as unsupported.
uint16_t io_read16(uint32_t addr) {
    switch (window_of(addr)) {
    case WIN_OBJ_TABLE: return obj_table_read16(addr);
    case WIN_PALETTE: return palette_read16(addr);
    case WIN_CAPTURE: return capture_read16(addr);
    case WIN_SYS: return sys_read16(addr);
    case WIN_BM: return bm_read16(addr);
    case WIN_BG: return bg_read16(addr);
    case WIN_DISP: return disp_read16(addr);
    case WIN_CMP: return cmp_read16(addr);
    case WIN_DMA: return dma_read16(addr);
    default: unsupported_read(addr, 16); return 0;
    }
}

// 32-bit access exists only for the two plain memories, the object table and the palette.
uint32_t io_read32(uint32_t addr) {
    switch (window_of(addr)) {
    case WIN_OBJ_TABLE: return obj_table_read32(addr);
    case WIN_PALETTE: return palette_read32(addr);
    default: unsupported_read(addr, 32); return 0;
    }
}

// Only the palette takes byte writes, even though the tile window can be read a byte at a time.
void io_write8(uint32_t addr, uint8_t value) {
    switch (window_of(addr)) {
    case WIN_PALETTE: return palette_write8(addr, value);
    default: return unsupported_write(addr, 8, value);
    }
}

void io_write16(uint32_t addr, uint16_t value) {
    switch (window_of(addr)) {
    case WIN_OBJ_TABLE: return obj_table_write16(addr, value);
    case WIN_PALETTE: return palette_write16(addr, value);
    case WIN_SYS: return sys_write16(addr, value);
    case WIN_BM: return bm_write16(addr, value);
    case WIN_BG: return bg_write16(addr, value);
    case WIN_DISP: return disp_write16(addr, value);
    case WIN_CMP: return cmp_write16(addr, value);
    case WIN_DMA: return dma_write16(addr, value);
    case WIN_FILL: return fill_write16(addr, value);
    default: return unsupported_write(addr, 16, value);
    }
}

void io_write32(uint32_t addr, uint32_t value) {
    switch (window_of(addr)) {
    case WIN_OBJ_TABLE: return obj_table_write32(addr, value);
    case WIN_PALETTE: return palette_write32(addr, value);
    default: return unsupported_write(addr, 32, value);
    }
}

// ---- object table, palette and capture: plain big-endian memory ----

uint16_t obj_table_read16(uint32_t addr) { return static_cast<uint16_t>(load_wrapped(vdp.obj_table, addr, 2)); }
uint32_t obj_table_read32(uint32_t addr) { return load_wrapped(vdp.obj_table, addr, 4); }
void obj_table_write16(uint32_t addr, uint16_t value) { store_wrapped(vdp.obj_table, addr, value, 2); }
void obj_table_write32(uint32_t addr, uint32_t value) { store_wrapped(vdp.obj_table, addr, value, 4); }

// A single byte cannot run past the end of the window, so masking the address is enough.
uint8_t palette_read8(uint32_t addr) { return vdp.palette[addr & SMALL_MASK]; }
uint16_t palette_read16(uint32_t addr) { return static_cast<uint16_t>(load_wrapped(vdp.palette, addr, 2)); }
uint32_t palette_read32(uint32_t addr) { return load_wrapped(vdp.palette, addr, 4); }
void palette_write8(uint32_t addr, uint8_t value) { vdp.palette[addr & SMALL_MASK] = value; }
void palette_write16(uint32_t addr, uint16_t value) { store_wrapped(vdp.palette, addr, value, 2); }
void palette_write32(uint32_t addr, uint32_t value) { store_wrapped(vdp.palette, addr, value, 4); }

// The capture window has no write handler, so the bus can only read it.
uint16_t capture_read16(uint32_t addr) { return static_cast<uint16_t>(load_wrapped(vdp.capture, addr, 2)); }

} // namespace Video
