#pragma once
// The line renderer: eight layers (two tile backgrounds, four bitmap layers, two object groups)
// are drawn as palette indices into the two line buffers of screens A and B, in the order that
// COLORPRIO sets, and the two screens are then mixed or selected into one row of the frame.
// Video::render_line (declared in video.h) is the entry point; everything here reads `vdp` and
// writes only `line_index`, the bitmap layers' colour hold bytes, `frame` and `capture`.

#include <cstdint>

namespace Video {

constexpr int SCREEN_A = 0; // line_index[SCREEN_A], backdrop[SCREEN_A]
constexpr int SCREEN_B = 1;
constexpr int LINE_PIXELS = 256;   // visible columns of a line
constexpr int H_SPACE = 512;       // the horizontal coordinate space wraps at 512 columns
constexpr int V_SPACE = 512;       // and so does the vertical one for objects
constexpr int TOP_BORDER_ROWS = 8; // a 224-line picture sits in frame rows 8-231

// Route bits of `bm_route` and `obj_route`.
constexpr unsigned ROUTE_B = 1;
constexpr unsigned ROUTE_A = 2;

// Draws the eight layers of screen line y into line_index, bottom to top.
void draw_layers(int y);

// Bitmap layer n (0-3) for screen line y; may update bm[n].hold.
void draw_bitmap(int n, int y);

// Tile background n (0-1) for screen line y.
void draw_bg(int n, int y);

// Object group g (0-1) for screen line y.
void draw_obj(int g, int y);

} // namespace Video
