// The video chip's scan-line clock: an end-of-line event every 1013 cycles that renders the line
// just finished, a horizontal sync 759 cycles into each line, vertical sync when the line
// counter reaches the number of visible lines, and the interrupts they raise.

#include "base/timing.h"
#include "devices/video/video.h"
#include "devices/video/video_internal.h"

namespace Video {

namespace {

// Wiring, not chip state: where the interrupt pulses go survives initialize.
struct Clock {
    IrqListener irq_listener = nullptr;
};
Clock clock;

void pulse_irq(int32_t source) {
    if (clock.irq_listener)
        clock.irq_listener(source);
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
    Timing::add_event(vdp.inc_vcount_func, LINE_CYCLES - cycles_late, 0);
    Timing::add_event(vdp.start_hsync_func, HSYNC_CYCLES - cycles_late, 0);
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
}

} // namespace Video
