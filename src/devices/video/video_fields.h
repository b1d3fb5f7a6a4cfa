/*
 * Walks every saved field of one State through a visitor in a single fixed order, so moving,
 * adding or dropping a line changes the layout. The visitor supplies a plain call per field, fixed
 * for an array of set length, check for a condition on a value just visited, and bits for a field
 * with a width and a name.
 */
#pragma once
// The video chip's saved fields, in state file order (see base/state_fields.h). The bit widths
// are those the register writes mask the fields to: the renderers index tables with them. Not
// saved: the scheduler handles, registered by initialize.

#include "devices/video/video.h"

namespace Video {

template <class V> void visit_fields(V& v, State& s) {
    v(s.bitmap_vram);
    v(s.tile_vram);
    v(s.obj_table);
    v(s.palette);
    v(s.capture);
    v.fixed(s.frame, FRAME_PIXELS);
    v(s.frame_done);
    v(s.visible_lines);
    // The check follows the field so it sees the value just visited; unpack_mode only ever sets
    // 224 or 240, from the lines240 bit.
    v.check(s.visible_lines == 224 || s.visible_lines == 240, "visible line count", s.visible_lines);
    v.bits(s.vcount, 9, "line counter");
    v(s.status);
    v(s.line_index);
    v(s.capture_armed);
    v(s.mode.use_pal);
    v(s.mode.lines240);
    v.bits(s.mode.stored, 4, "mode bits");
    v(s.sync_irq_enable);
    v(s.sync_irq_on_hsync);
    // Each bitmap layer's fields are visited together, layer after layer; the 9 bits match
    // BM_POS_MASK, 0x1FF.
    for (BitmapLayer& b : s.bm) {
        v.bits(b.scroll_x, 9, "bitmap position");
        v.bits(b.scroll_y, 9, "bitmap position");
        v.bits(b.screen_x, 9, "bitmap position");
        v.bits(b.screen_y, 9, "bitmap position");
        v(b.buffer_ctrl);
        v(b.clip_width);
        v(b.clip_left);
        v(b.height);
        v(b.hold);
    }
    v(s.bm_ctrl);
    v(s.bm_palsel);
    v(s.shared_map);
    v.bits(s.map_size, 2, "map size");
    v(s.bg0_8bpp);
    v.bits(s.bg_tile_size, 2, "tile size");
    for (TileLayer& t : s.bg) {
        v.bits(t.scroll_x, 12, "tile scroll");
        v.bits(t.scroll_y, 12, "tile scroll");
        v(t.palsel);
    }
    v(s.tilebase);
    v(s.obj_split);
    v.bits(s.obj_bank, 3, "object bank");
    v(s.obj_8bpp);
    v(s.obj_palsel);
    v.bits(s.dispmode, 3, "display mode");
    v(s.bg_enable);
    v(s.bm_enable);
    v(s.obj_enable);
    v.bits(s.bm_route, 2, "layer route");
    v.bits(s.obj_route, 2, "layer route");
    v.bits(s.layer_order, 4, "layer order");
    v(s.b_backdrop_only);
    v(s.b_enable);
    v(s.a_enable);
    v(s.subtract);
    v(s.backdrop);
    v(s.capture_line);
    v.bits(s.capture_mode, 2, "capture mode");
    v(s.cmp_enable);
    v(s.cmp_nmi_on_vsync);
    v(s.cmp_match_only);
    v(s.cmp_master);
    v.bits(s.cmp_002, 9, "compare register");
    v.bits(s.cmp_vcount, 9, "compare line");
    // Nine bits, as kept by DMA_MASK_BITS, though the line fill uses only the low byte.
    v.bits(s.dma_mask, 9, "line fill mask");
    v(s.dma_value);
}

} // namespace Video
