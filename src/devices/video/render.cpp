// Compositing: the layer order, the two screens' colours, the output modes, the placement of the
// line in the frame and the line capture.
#include <cassert>
#include <cstdio>
#include <cstring>

#include "base/endian.h"
#include "base/log.h"
#include "devices/video/render.h"
#include "devices/video/video.h"

namespace Video {

namespace {

// DISPMODE values that produce an output pixel.
constexpr int DISP_MIX = 0;      // A + B (or A - B), clamped
constexpr int DISP_MIX_HALF = 1; // the same, halved before clamping
constexpr int DISP_B_OVER_A = 4; // B where a layer drew into B, else A
constexpr int DISP_A_OVER_B = 5; // A where a layer drew into A, else B

constexpr int CAPTURE_SCREEN_A = 3; // the only capture_mode that copies anything
constexpr int CAPTURE_BYTES = 256;  // one line of screen A indices; the rest of `capture` is kept

// COLORPRIO bits 2-3: where object group 0 sits among the other layers.
constexpr int OBJ0_TOP = 0, OBJ0_OVER_BM_LOW = 1, OBJ0_OVER_BG1 = 2, OBJ0_BOTTOM = 3;

constexpr int FIELD_MAX = 31;           // a 5-bit colour field
constexpr uint16_t MIX_FIELDS = 0x7FFF; // the three fields a mix produces; bit 15 reads 0
constexpr uint16_t ALL_BITS = 0xFFFF;   // the selecting modes pass colours on whole

// One 5-bit field of the mix: sum or difference, halved with sign in mode 1, clamped to 0-31.
// 16-bit arithmetic lets the compiler mix eight pixels per vector instruction.
template <bool SUBTRACT, bool HALVE> inline int16_t mix_field(int16_t a, int16_t b) {
    int16_t v = static_cast<int16_t>(SUBTRACT ? a - b : a + b);
    if (HALVE)
        v = static_cast<int16_t>(v >> 1); // arithmetic shift: -3 becomes -2
    v = v < 0 ? int16_t{0} : v;
    return v > FIELD_MAX ? int16_t{FIELD_MAX} : v;
}

template <bool SUBTRACT, bool HALVE> void mix_row(const uint16_t* ca, const uint16_t* cb, uint16_t* out) {
    for (int x = 0; x < LINE_PIXELS; x++) {
        const int16_t a = static_cast<int16_t>(ca[x]), b = static_cast<int16_t>(cb[x]);
        const int16_t r = mix_field<SUBTRACT, HALVE>((a >> 10) & 31, (b >> 10) & 31);
        const int16_t g = mix_field<SUBTRACT, HALVE>((a >> 5) & 31, (b >> 5) & 31);
        const int16_t bl = mix_field<SUBTRACT, HALVE>(a & 31, b & 31);
        out[x] = static_cast<uint16_t>((r << 10) | (g << 5) | bl);
    }
}

// The colours of screen s for each column: its backdrop where nothing was drawn (or, for B with
// b_backdrop_only, everywhere), else the palette entry; all 0 when the screen is disabled. `keep`
// is ALL_BITS, or MIX_FIELDS for colours without bit 15.
void screen_colours(int s, bool enabled, bool backdrop_only, uint16_t keep, uint16_t* out) {
    if (!enabled) {
        std::memset(out, 0, LINE_PIXELS * sizeof(uint16_t));
        return;
    }
    const uint16_t backdrop = vdp.backdrop[s] & keep;
    if (backdrop_only) {
        for (int x = 0; x < LINE_PIXELS; x++)
            out[x] = backdrop;
        return;
    }
    // Index 0 means nothing was drawn here: the backdrop.
    uint16_t* colours = (keep == MIX_FIELDS ? render_cache.mix_colours : render_cache.colours).data();
    colours[0] = backdrop;
    const uint8_t* line = vdp.line_index[s].data();
    for (int x = 0; x < LINE_PIXELS; x += 4) { // four lookups per pass: a quarter of the loop's overhead
        out[x] = colours[line[x]];
        out[x + 1] = colours[line[x + 1]];
        out[x + 2] = colours[line[x + 2]];
        out[x + 3] = colours[line[x + 3]];
    }
}

// Writes the output pixels of the current line_index into `row`; false for a DISPMODE that is
// not an output mode, which leaves the row as it was.
bool compose(uint16_t* row) {
    refresh_palette();
    const bool mix = vdp.dispmode == DISP_MIX || vdp.dispmode == DISP_MIX_HALF;
    const bool halve = vdp.dispmode == DISP_MIX_HALF;
    // A disabled screen adds 0 to every field, and subtracting from 0 leaves 0 after clamping:
    // without halving the mix is then one screen's three fields, or black.
    if (mix && !halve && !vdp.b_enable) {
        screen_colours(SCREEN_A, vdp.a_enable, false, MIX_FIELDS, row);
        return true;
    }
    if (mix && !halve && !vdp.a_enable) {
        screen_colours(SCREEN_B, !vdp.subtract, vdp.b_backdrop_only, MIX_FIELDS, row);
        return true;
    }

    uint16_t ca[LINE_PIXELS], cb[LINE_PIXELS];
    screen_colours(SCREEN_A, vdp.a_enable, false, ALL_BITS, ca);
    screen_colours(SCREEN_B, vdp.b_enable, vdp.b_backdrop_only, ALL_BITS, cb);

    switch (vdp.dispmode) {
    case DISP_MIX:
    case DISP_MIX_HALF: {
        if (vdp.subtract)
            halve ? mix_row<true, true>(ca, cb, row) : mix_row<true, false>(ca, cb, row);
        else
            halve ? mix_row<false, true>(ca, cb, row) : mix_row<false, false>(ca, cb, row);
        return true;
    }
    case DISP_B_OVER_A: {
        const uint8_t* drawn = vdp.line_index[SCREEN_B].data();
        for (int x = 0; x < LINE_PIXELS; x++)
            row[x] = drawn[x] ? cb[x] : ca[x];
        return true;
    }
    case DISP_A_OVER_B: {
        const uint8_t* drawn = vdp.line_index[SCREEN_A].data();
        for (int x = 0; x < LINE_PIXELS; x++)
            row[x] = drawn[x] ? ca[x] : cb[x];
        return true;
    }
    default: return false;
    }
}

void capture_line(int y) {
    if (!vdp.capture_armed || y != vdp.capture_line)
        return;
    if (vdp.capture_mode == CAPTURE_SCREEN_A) {
        std::memcpy(vdp.capture.data(), vdp.line_index[SCREEN_A].data(), CAPTURE_BYTES);
    } else {
        char what[96];
        std::snprintf(what, sizeof what,
                      "line capture with CAPTURE_CTRL mode %d copies nothing; the request is dropped",
                      static_cast<int>(vdp.capture_mode));
        Log::notice("[Video] ", what);
    }
    vdp.capture_armed = false;
}

} // namespace

RenderCache render_cache;
RenderOptions render_options;

void drop_render_cache() {
    render_cache.palette_valid = false;
    render_cache.objects_valid = false;
}

void refresh_palette() {
    RenderCache& c = render_cache;
    if (c.palette_valid && c.palette_bytes == vdp.palette)
        return;
    c.palette_bytes = vdp.palette;
    for (size_t i = 0; i < c.colours.size(); i++) {
        c.colours[i] = load_be16(&vdp.palette[2 * i]);
        c.mix_colours[i] = c.colours[i] & MIX_FIELDS;
    }
    c.palette_valid = true;
}

// Each layer is drawn over the ones before it. COLORPRIO bits 2-3 place object group 0, bit 1
// puts BG0 below or above the bitmap layers, bit 0 swaps the two bitmap pairs.
void draw_layers(int y) {
    const int order = vdp.layer_order & 0xF;
    const int obj0_place = order >> 2;
    const bool bg0_high = order & 2;
    const int low_pair = (order & 1) ? 0 : 2; // bitmap pair drawn first (layers low + 1, then low)
    const int high_pair = 2 - low_pair;

    if (obj0_place == OBJ0_BOTTOM)
        draw_obj(0, y);
    draw_bg(1, y);
    if (!bg0_high)
        draw_bg(0, y);
    if (obj0_place == OBJ0_OVER_BG1)
        draw_obj(0, y);
    draw_bitmap(low_pair + 1, y);
    draw_bitmap(low_pair, y);
    if (obj0_place == OBJ0_OVER_BM_LOW)
        draw_obj(0, y);
    draw_bitmap(high_pair + 1, y);
    draw_bitmap(high_pair, y);
    if (bg0_high)
        draw_bg(0, y);
    draw_obj(1, y);
    if (obj0_place == OBJ0_TOP)
        draw_obj(0, y);
}

// A line captured while layers are hidden: the capture gets every layer, drawn first; the
// colour hold bytes are put back so that the picture's pass advances them once, as always.
void capture_every_layer(int y) {
    std::array<uint8_t, 4> holds;
    for (size_t n = 0; n < holds.size(); n++)
        holds[n] = vdp.bm[n].hold;
    const uint8_t hidden = render_options.hidden_layers;
    render_options.hidden_layers = 0;
    for (auto& line : vdp.line_index)
        line.fill(0);
    draw_layers(y);
    capture_line(y);
    render_options.hidden_layers = hidden;
    for (size_t n = 0; n < holds.size(); n++)
        vdp.bm[n].hold = holds[n];
}

void render_line(int y) {
    assert(y >= 0 && y < FRAME_HEIGHT);
    if (render_options.hidden_layers && vdp.capture_armed && y == vdp.capture_line) [[unlikely]]
        capture_every_layer(y);
    for (auto& line : vdp.line_index)
        line.fill(0);
    draw_layers(y);

    // A 224-line picture is centred in the 240-row frame.
    const int row = vdp.mode.lines240 ? y : y + TOP_BORDER_ROWS;
    if (row < FRAME_HEIGHT && !compose(&vdp.frame[row * FRAME_WIDTH])) {
        char what[96];
        std::snprintf(what, sizeof what, "DISPMODE %d is not an output mode; lines keep their previous pixels",
                      static_cast<int>(vdp.dispmode));
        Log::notice("[Video] ", what);
    }
    capture_line(y);
}

} // namespace Video
