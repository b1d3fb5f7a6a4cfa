// The video chip's scan-line clock: an end-of-line event every 1013 cycles that renders the line
// just finished, a horizontal sync 759 cycles into each line, vertical sync when the line
// counter reaches the number of visible lines, the interrupts they raise, and the frame image
// file written at every vertical sync start.
#include <cstdio>
#include <string>

#include "core/sh2/peripherals/sh2_intc.h"
#include "core/timing.h"
#include "video/video.h"
#include "video/video_internal.h"

namespace Video {

namespace {

// Test wiring, not chip state: where the interrupt pulses go survives initialize.
struct Clock {
    IrqListener irq_listener = nullptr;
};
Clock clock;

static_assert(IRQ_SOURCE_NMI == INTC::NMI && IRQ_SOURCE_IRQ0 == INTC::IRQ0 && IRQ_SOURCE_IRQ1 == INTC::IRQ0 + 1);

constexpr const char* FRAME_IMAGE_NAME = "output_display";

// The chip's interrupts are one-shot pulses: an assert followed at once by a clear of the same
// source, with vector offset 0.
void pulse_irq(int32_t source) {
    if (clock.irq_listener) {
        clock.irq_listener(source);
        return;
    }
    INTC::assert_irq(source, 0);
    INTC::clear_irq(source);
}

} // namespace

void set_irq_listener(IrqListener listener) { clock.irq_listener = listener; }

void start_line_clock() {
    vdp.inc_vcount_func = Timing::register_func("Video::inc_vcount", inc_vcount);
    vdp.start_hsync_func = Timing::register_func("Video::start_hsync", start_hsync);
    inc_vcount(0, 0);
}

void inc_vcount(uint64_t, int32_t cycles_late) {
    vdp.status &= static_cast<uint16_t>(~STATUS_HSYNC);
    if (vdp.vcount < vdp.visible_lines)
        render_line(vdp.vcount);
    vdp.vcount++;
    if (vdp.vcount == vdp.visible_lines)
        start_vsync();
    if (vdp.vcount == VCOUNT_WRAP) {
        log("VSYNC end\n");
        vdp.vcount = 0;
    }
    // Subtracting the lateness keeps the lines on their 1013-cycle grid.
    Timing::add_event(vdp.inc_vcount_func, LINE_CYCLES - cycles_late, 0, 0);
    Timing::add_event(vdp.start_hsync_func, HSYNC_CYCLES - cycles_late, 0, 0);
}

void start_hsync(uint64_t, int32_t) {
    vdp.status |= STATUS_HSYNC;
    if (vdp.cmp_enable && vdp.cmp_master && (!vdp.cmp_match_only || vdp.cmp_vcount == vdp.vcount))
        pulse_irq(IRQ_SOURCE_IRQ0);
    if (vdp.sync_irq_enable && vdp.sync_irq_on_hsync && vdp.vcount < vdp.visible_lines)
        pulse_irq(IRQ_SOURCE_IRQ1);
}

void start_vsync() {
    log("VSYNC start\n");
    vdp.frame_done = true;
    vdp.vcount = (vdp.vcount + VSYNC_JUMP) & (VCOUNT_WRAP - 1);
    if (vdp.cmp_nmi_on_vsync)
        pulse_irq(IRQ_SOURCE_NMI);
    if (vdp.sync_irq_enable && !vdp.sync_irq_on_hsync)
        pulse_irq(IRQ_SOURCE_IRQ1);
    if (frame_image_wanted())
        write_bmp(FRAME_IMAGE_NAME, vdp.frame.data());
}

// ---- frame image file: a 16-bit bottom-up Windows bitmap ----

namespace {

constexpr uint32_t BMP_HEADER_SIZE = 54; // 14-byte file header + 40-byte information header
constexpr uint32_t BMP_INFO_SIZE = 40;
constexpr uint32_t BMP_ROW_BYTES = FRAME_WIDTH * 2;
constexpr uint32_t BMP_FILE_SIZE = BMP_HEADER_SIZE + BMP_ROW_BYTES * FRAME_HEIGHT; // 122934

void put_le16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put_le32(uint8_t* p, uint32_t v) {
    put_le16(p, static_cast<uint16_t>(v));
    put_le16(p + 2, static_cast<uint16_t>(v >> 16));
}

} // namespace

void write_bmp(const char* name, const uint16_t* frame) {
    static_assert(BMP_FILE_SIZE == 122934);
    uint8_t header[BMP_HEADER_SIZE] = {'B', 'M'};
    put_le32(header + 2, BMP_FILE_SIZE);
    put_le32(header + 10, BMP_HEADER_SIZE); // pixel data offset
    put_le32(header + 14, BMP_INFO_SIZE);
    put_le32(header + 18, FRAME_WIDTH);
    put_le32(header + 22, FRAME_HEIGHT); // positive: rows bottom-up
    put_le16(header + 26, 1);            // planes
    put_le16(header + 28, 16);           // bits per pixel; compression, sizes and colours stay 0

    // The frame's pixel layout is the bitmap's 16-bit one (5 bits each, red from bit 10 down).
    uint8_t rows[BMP_ROW_BYTES * FRAME_HEIGHT];
    uint8_t* out = rows;
    for (int y = FRAME_HEIGHT - 1; y >= 0; y--)
        for (int x = 0; x < FRAME_WIDTH; x++, out += 2)
            put_le16(out, frame[y * FRAME_WIDTH + x]);

    // A file that cannot be written is skipped quietly; the next vertical sync tries again.
    std::string path = std::string(name) + ".bmp";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fwrite(header, 1, sizeof header, f);
    std::fwrite(rows, 1, sizeof rows, f);
    std::fclose(f);
}

} // namespace Video
