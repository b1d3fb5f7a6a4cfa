// Bitmap layers: four windows onto the shared 128 KiB frame store, drawn a line at a time.
#include <cstdio>

#include "core/log.h"
#include "video/render.h"
#include "video/video.h"

namespace Video {

namespace {

// BM_CTRL values that select a frame store format (all four layers share it).
constexpr uint16_t BM_FORMAT_PAGED = 0; // 8 bpp, two 256 x 256 pages; bit 8 of scroll_y picks the page
constexpr uint16_t BM_FORMAT_TALL = 1;  // 8 bpp, 256 x 512
constexpr uint16_t BM_FORMAT_4BPP = 4;  // 4 bpp, 512 x 512

constexpr uint32_t BM_VRAM_MASK = 0x1FFFF; // 128 KiB frame store
constexpr uint16_t HOLD_ENABLE = 0x100;    // buffer_ctrl bit 8; bits 0-7 are the threshold
constexpr uint8_t HOLD_BYTE = 0xFF;        // stands for the held colour
constexpr int HOLD_LAST_COLUMN = 255;      // at this column 0xFF is drawn as index 255

// Which nibble of bm_palsel banks each layer's 4-bit pixels: BM0 bits 12-15 ... BM3 bits 0-3.
constexpr int palsel_shift(int n) { return 12 - 4 * n; }

// A half-open range of screen columns.
struct Span {
    int lo, hi;
};

// The columns a layer may draw on this line: its window (screen_x, clip_width + 1 columns,
// wrapping at 512), no column left of clip_left, and only the visible 256. At most two spans.
int drawable_spans(int start, int end, int clip_left, Span out[2]) {
    Span window[2];
    int count = 0;
    if (end > start) {
        window[count++] = {start, end};
    } else {
        window[count++] = {start, H_SPACE};
        window[count++] = {0, end};
    }
    int n = 0;
    for (int i = 0; i < count; i++) {
        int lo = window[i].lo > clip_left ? window[i].lo : clip_left;
        int hi = window[i].hi < LINE_PIXELS ? window[i].hi : LINE_PIXELS;
        if (lo < hi)
            out[n++] = {lo, hi};
    }
    // The wrapped window's second span lies left of the first; draw left to right.
    if (n == 2 && out[1].lo < out[0].lo) {
        Span t = out[0];
        out[0] = out[1];
        out[1] = t;
    }
    return n;
}

inline void put(uint8_t* a, uint8_t* b, int x, uint8_t p) {
    if (a)
        a[x] = p;
    if (b)
        b[x] = p;
}

// Without colour hold only the drawable columns need a fetch: nothing else changes state.
template <bool FOUR_BPP>
void draw_spans(const uint8_t* vram, uint32_t row_base, int c_first, int c_mask, int first_x, const Span* spans,
                int count, uint8_t bank, uint8_t* a, uint8_t* b) {
    for (int i = 0; i < count; i++) {
        int c = (c_first + spans[i].lo - first_x) & c_mask;
        for (int x = spans[i].lo; x < spans[i].hi; x++, c = (c + 1) & c_mask) {
            uint8_t p;
            if constexpr (FOUR_BPP) {
                uint8_t byte = vram[(row_base + (c >> 1)) & BM_VRAM_MASK];
                p = (c & 1) ? (byte & 0xF) : (byte >> 4);
                if (p == 0)
                    continue;
                p |= bank;
            } else {
                p = vram[(row_base + c) & BM_VRAM_MASK];
                if (p == 0)
                    continue;
            }
            put(a, b, x, p);
        }
    }
}

// With colour hold every column of the row is scanned in order, drawn or not, because each
// byte below the threshold becomes the held colour for the bytes after it.
template <bool FOUR_BPP>
void draw_held(const uint8_t* vram, uint32_t row_base, int c_first, int width, int first_x, const Span* spans,
               int count, uint8_t bank, uint8_t threshold, uint8_t& hold, uint8_t* a, uint8_t* b) {
    const int c_mask = width - 1;
    int c = (c_first - first_x) & c_mask; // column of screen x = 0
    int span = 0;
    for (int x = 0; x < width; x++, c = (c + 1) & c_mask) {
        uint8_t p;
        if constexpr (FOUR_BPP) {
            uint8_t byte = vram[(row_base + (c >> 1)) & BM_VRAM_MASK];
            p = (c & 1) ? (byte & 0xF) : (byte >> 4);
        } else {
            p = vram[(row_base + c) & BM_VRAM_MASK];
        }
        if (p == HOLD_BYTE && x != HOLD_LAST_COLUMN)
            p = hold;
        else if (p < threshold)
            hold = p;
        while (span < count && x >= spans[span].hi)
            span++;
        if (p == 0 || span == count || x < spans[span].lo)
            continue;
        put(a, b, x, FOUR_BPP ? static_cast<uint8_t>(p | bank) : p);
    }
}

} // namespace

void draw_bitmap(int n, int y) {
    if (!vdp.bm_enable[n])
        return;
    auto& layer = vdp.bm[n];
    const int screen_y = layer.screen_y;
    if (y < screen_y || y > screen_y + layer.height)
        return;

    int width;
    uint32_t row;
    const int line = layer.scroll_y + y - screen_y;
    switch (vdp.bm_ctrl) {
    case BM_FORMAT_PAGED:
        width = 256;
        row = (line & 0xFF) | (layer.scroll_y & 0x100);
        break;
    case BM_FORMAT_TALL:
        width = 256;
        row = line & 0x1FF;
        break;
    case BM_FORMAT_4BPP:
        width = 512;
        row = line & 0x1FF;
        break;
    default: {
        char what[96];
        std::snprintf(what, sizeof what, "BM_CTRL %04X selects no bitmap format; enabled bitmap layers are not drawn",
                      vdp.bm_ctrl);
        Log::notice("[Video] ", what);
        return;
    }
    }
    const bool four_bpp = vdp.bm_ctrl == BM_FORMAT_4BPP;
    // Byte address of the row's first pixel: 256 bytes per row in every format.
    const uint32_t row_base = row * 256;

    const int start = layer.screen_x;
    const int end = (layer.screen_x + layer.clip_width + 1) & (H_SPACE - 1);
    Span spans[2];
    int count = drawable_spans(start, end, layer.clip_left, spans);

    const unsigned route = vdp.bm_route[n >> 1];
    uint8_t* a = (route & ROUTE_A) ? vdp.line_index[SCREEN_A].data() : nullptr;
    uint8_t* b = (route & ROUTE_B) ? vdp.line_index[SCREEN_B].data() : nullptr;
    if (!a && !b)
        count = 0; // scanned for the colour hold only

    const uint8_t bank = static_cast<uint8_t>(((vdp.bm_palsel >> palsel_shift(n)) & 0xF) << 4);
    const uint8_t* vram = &vdp.bitmap_vram[0];
    const int c_first = layer.scroll_x; // frame store column shown at screen column screen_x

    if (layer.buffer_ctrl & HOLD_ENABLE) {
        const uint8_t threshold = static_cast<uint8_t>(layer.buffer_ctrl & 0xFF);
        uint8_t hold = layer.hold;
        if (four_bpp)
            draw_held<true>(vram, row_base, c_first, width, start, spans, count, bank, threshold, hold, a, b);
        else
            draw_held<false>(vram, row_base, c_first, width, start, spans, count, bank, threshold, hold, a, b);
        layer.hold = hold;
    } else if (four_bpp) {
        draw_spans<true>(vram, row_base, c_first, width - 1, start, spans, count, bank, a, b);
    } else {
        draw_spans<false>(vram, row_base, c_first, width - 1, start, spans, count, bank, a, b);
    }
}

} // namespace Video
