// Bitmap layers: four windows onto the shared 128 KiB frame store, drawn a line at a time.
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "devices/video/render.h"
#include "devices/video/video.h"

namespace Video {

namespace {

// BM_CTRL values that select a frame store format (all four layers share it).
constexpr uint16_t BM_FORMAT_PAGED = 0; // 8 bpp, two 256 x 256 pages; bit 8 of scroll_y picks the page
constexpr uint16_t BM_FORMAT_TALL = 1;  // 8 bpp, 256 x 512
constexpr uint16_t BM_FORMAT_4BPP = 4;  // 4 bpp, 512 x 512

constexpr int BM_ROW_BYTES = 256; // one row in every format; 512 rows fill the store
static_assert(BITMAP_VRAM_SIZE == 512 * BM_ROW_BYTES);

constexpr uint16_t HOLD_ENABLE = 0x100; // buffer_ctrl bit 8; bits 0-7 are the threshold
constexpr uint8_t HOLD_BYTE = 0xFF;     // stands for the held colour
constexpr int HOLD_LAST_COLUMN = 255;   // at this column 0xFF is drawn as index 255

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
    return n;
}

// Frame store pixels of screen columns [lo, hi) into out[lo..hi), starting at row column c.
// The row is `width` pixels and wraps; 4-bit pixels are left as 0-15.
template <bool FOUR_BPP>
void fetch_row(const uint8_t* row, int width, int c, int lo, int hi, uint8_t* out) {
    while (lo < hi) {
        int n = hi - lo;
        if (n > width - c)
            n = width - c; // the piece up to the row's end; the rest starts again at column 0
        if constexpr (FOUR_BPP) {
            uint8_t* o = out + lo;
            int i = 0;
            if (c & 1) // a run starting on a right-hand pixel
                o[i++] = row[c >> 1] & 0xF;
            for (; i + 1 < n; i += 2) {
                const uint8_t byte = row[(c + i) >> 1];
                o[i] = byte >> 4;
                o[i + 1] = byte & 0xF;
            }
            if (i < n)
                o[i] = row[(c + i) >> 1] >> 4;
        } else {
            std::memcpy(out + lo, row + c, static_cast<size_t>(n));
        }
        lo += n;
        c = 0;
    }
}

// Draws the non-zero pixels of px over the spans of the routed screens.
void blend(const uint8_t* px, const Span* spans, int count, uint8_t* a, uint8_t* b) {
    for (uint8_t* dst : {a, b}) {
        if (!dst)
            continue;
        for (int i = 0; i < count; i++)
            for (int x = spans[i].lo; x < spans[i].hi; x++)
                dst[x] = px[x] ? px[x] : dst[x];
    }
}

// 4-bit pixels take the layer's palette bank; 0 stays transparent.
void add_bank(uint8_t* px, const Span* spans, int count, uint8_t bank) {
    for (int i = 0; i < count; i++)
        for (int x = spans[i].lo; x < spans[i].hi; x++)
            px[x] = px[x] ? static_cast<uint8_t>(px[x] | bank) : 0;
}

// With colour hold every byte of an 8-bit row is scanned in screen order, drawn or not: a byte
// below the threshold becomes the held colour for the 0xFF bytes after it.
void resolve_held8(const uint8_t* row, int c, uint8_t threshold, uint8_t& hold, uint8_t* px) {
    uint8_t held = hold;
    for (int x = 0; x < LINE_PIXELS; x++, c = (c + 1) & 0xFF) {
        uint8_t p = row[c];
        if (p == HOLD_BYTE && x != HOLD_LAST_COLUMN)
            p = held;
        else if (p < threshold)
            held = p;
        px[x] = p;
    }
    hold = held;
}

// 4-bit pixels are never 0xFF, so the hold only records the last pixel below the threshold in
// the 512-column scan; searching backwards from the end of the scan finds it.
void update_held4(const uint8_t* row, int c, uint8_t threshold, uint8_t& hold) {
    for (int x = 2 * LINE_PIXELS - 1; x >= 0; x--) {
        const int col = (c + x) & (2 * LINE_PIXELS - 1);
        const uint8_t byte = row[col >> 1];
        const uint8_t p = (col & 1) ? (byte & 0xF) : (byte >> 4);
        if (p < threshold) {
            hold = p;
            return;
        }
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
    const uint8_t* row_bytes = &vdp.bitmap_vram[row * BM_ROW_BYTES];

    const int start = layer.screen_x;
    const int end = (layer.screen_x + layer.clip_width + 1) & (H_SPACE - 1);
    Span spans[2];
    int count = drawable_spans(start, end, layer.clip_left, spans);

    const unsigned route = vdp.bm_route[n >> 1];
    uint8_t* a = (route & ROUTE_A) ? vdp.line_index[SCREEN_A].data() : nullptr;
    uint8_t* b = (route & ROUTE_B) ? vdp.line_index[SCREEN_B].data() : nullptr;
    if ((!a && !b) || (render_options.hidden_layers & (HIDE_BM0 << n)))
        count = 0; // scanned for the colour hold only

    // Row column shown at screen column 0: screen column screen_x shows scroll_x.
    const int c0 = (layer.scroll_x - start) & (width - 1);
    const bool held = layer.buffer_ctrl & HOLD_ENABLE;
    const uint8_t threshold = static_cast<uint8_t>(layer.buffer_ctrl & 0xFF);

    uint8_t px[LINE_PIXELS];
    if (four_bpp) {
        for (int i = 0; i < count; i++)
            fetch_row<true>(row_bytes, width, (c0 + spans[i].lo) & (width - 1), spans[i].lo, spans[i].hi, px);
        add_bank(px, spans, count, static_cast<uint8_t>(((vdp.bm_palsel >> palsel_shift(n)) & 0xF) << 4));
        if (held && threshold)
            update_held4(row_bytes, c0, threshold, layer.hold);
    } else if (held) {
        resolve_held8(row_bytes, c0, threshold, layer.hold, px);
    } else {
        for (int i = 0; i < count; i++)
            fetch_row<false>(row_bytes, width, (c0 + spans[i].lo) & (width - 1), spans[i].lo, spans[i].hi, px);
    }
    blend(px, spans, count, a, b);
}

} // namespace Video
