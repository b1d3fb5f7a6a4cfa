/*
 * Draws a script's shapes and its error line over the picture with the SDL renderer, after the
 * picture itself. draw maps machine coordinates to window pixels by the picture's scale and clips
 * to the picture. It sends text to draw_text, which builds two textured triangles per glyph from a
 * font texture that make_font creates on first use and keeps for one renderer. State carries the
 * atlas, the texture and that renderer between frames; shutdown frees them and empties the State,
 * so the next draw builds the font again.
 */
#include "sdl/overlay.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "machine/machine.h"

namespace Overlay {

namespace {

constexpr uint32_t ERROR_COLOUR = 0xFFFF6060;
constexpr uint32_t ERROR_BACKING = 0xC0000000;

// The font at a whole multiple of its own pixels, about half the picture's scale: at the window's
// usual 2x a glyph's pixel is one screen pixel, and its 13 pixels stand about 6.5 lines high.
int text_scale(const Host::Rect& picture) { return std::max(1, picture.w / Machine::FRAME_WIDTH / 2); }

// Unpacks 0xAARRGGBB into SDL's r, g, b, a order: 0x80102030 gives r 0x10, g 0x20, b 0x30 and
// alpha 0x80.
SDL_Color colour_of(uint32_t argb) {
    return {static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb),
            static_cast<uint8_t>(argb >> 24)};
}

// The texture is reused only while it belongs to this same renderer. A different renderer, or a
// texture that was never made, frees everything and rasterises the default font again.
bool make_font(State& s, SDL_Renderer* renderer) {
    if (s.owner == renderer && s.font)
        return true;
    shutdown(s);
    s.atlas = new ImFontAtlas();
    s.atlas->AddFontDefault();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    s.atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
    s.font = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h); // R, G, B, A bytes
    if (!s.font)
        return false;
    // The pitch is four bytes per pixel, and blending lets each glyph's alpha cut the letters out
    // of the quad.
    SDL_UpdateTexture(s.font, nullptr, pixels, w * 4);
    SDL_SetTextureBlendMode(s.font, SDL_BLENDMODE_BLEND);
    s.owner = renderer;
    return true;
}

// One line of text (a newline starts another) with its top left at (x, y) in window pixels.
void draw_text(State& s, SDL_Renderer* renderer, float x, float y, int scale, const std::string& text, uint32_t argb) {
    const ImFont* font = s.atlas->Fonts[0];
    const SDL_Color colour = colour_of(argb);
    // Every glyph's quad goes into one vertex list, so the whole string is a single
    // SDL_RenderGeometry call.
    std::vector<SDL_Vertex> vertices;
    const float left = x;
    for (unsigned char c : text) {
        if (c == '\n') {
            x = left;
            y += font->FontSize * scale;
            continue;
        }
        // Bytes are read unsigned, so any byte from 0x80 up draws as '?'. A glyph the font lacks
        // draws nothing and does not move the pen.
        const ImFontGlyph* g = font->FindGlyph(c < 0x80 ? static_cast<ImWchar>(c) : static_cast<ImWchar>('?'));
        if (!g)
            continue;
        // Glyph box offsets are in font pixels from the pen, so each is multiplied by scale; the
        // vertex colour tints the glyph's pixels.
        const float x0 = x + g->X0 * scale, y0 = y + g->Y0 * scale, x1 = x + g->X1 * scale, y1 = y + g->Y1 * scale;
        // The quad is split into two triangles, (x0,y0)-(x1,y0)-(x1,y1) and
        // (x0,y0)-(x1,y1)-(x0,y1), each corner carrying its atlas coordinates.
        const SDL_Vertex quad[6] = {{{x0, y0}, colour, {g->U0, g->V0}}, {{x1, y0}, colour, {g->U1, g->V0}},
                                    {{x1, y1}, colour, {g->U1, g->V1}}, {{x0, y0}, colour, {g->U0, g->V0}},
                                    {{x1, y1}, colour, {g->U1, g->V1}}, {{x0, y1}, colour, {g->U0, g->V1}}};
        vertices.insert(vertices.end(), std::begin(quad), std::end(quad));
        x += g->AdvanceX * scale;
    }
    if (!vertices.empty())
        SDL_RenderGeometry(renderer, s.font, vertices.data(), static_cast<int>(vertices.size()), nullptr, 0);
}

} // namespace

void draw(State& s, SDL_Renderer* renderer, const Host::Rect& picture, const std::vector<Script::Shape>& shapes,
          const std::string& error) {
    // With nothing to draw it returns before the font is built, so a script that never draws makes
    // no texture.
    if ((shapes.empty() && error.empty()) || !make_font(s, renderer))
        return;
    // This converts machine pixels to window pixels. A picture twice the frame width gives sx 2,
    // so a shape at x 10 lands 20 pixels right of picture.x.
    const float sx = static_cast<float>(picture.w) / Machine::FRAME_WIDTH;
    const float sy = static_cast<float>(picture.h) / Machine::FRAME_HEIGHT;
    const int scale = text_scale(picture);
    const SDL_Rect clip = {picture.x, picture.y, picture.w, picture.h};
    // The clip keeps anything reaching past the machine's frame inside the picture's rectangle.
    SDL_RenderSetClipRect(renderer, &clip);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    for (const Script::Shape& shape : shapes) {
        const float x = picture.x + shape.x * sx, y = picture.y + shape.y * sy;
        if (shape.kind == Script::Shape::Kind::Text) {
            draw_text(s, renderer, x, y, scale, shape.text, shape.colour);
            continue;
        }
        const SDL_Color c = colour_of(shape.colour);
        SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
        const SDL_FRect box = {x, y, shape.w * sx, shape.h * sy};
        if (shape.fill) {
            SDL_RenderFillRectF(renderer, &box);
        } else {
            // A border one machine pixel wide, as thick as the picture's pixels.
            const float t = std::max(1.0f, std::floor(sx));
            // For example, sx 2.5 gives t 2. The strips are top, bottom, left and right, all
            // inside the box.
            const SDL_FRect sides[4] = {{box.x, box.y, box.w, t},
                                        {box.x, box.y + box.h - t, box.w, t},
                                        {box.x, box.y, t, box.h},
                                        {box.x + box.w - t, box.y, t, box.h}};
            SDL_RenderFillRectsF(renderer, sides, 4);
        }
    }
    if (!error.empty()) {
        // The band is one text line plus 4 pixels high and sits flush with the picture's bottom,
        // with the text inset 2 pixels. Lines after a newline fall below the picture and are
        // clipped.
        const float line = s.atlas->Fonts[0]->FontSize * scale;
        const SDL_Color b = colour_of(ERROR_BACKING);
        SDL_SetRenderDrawColor(renderer, b.r, b.g, b.b, b.a);
        const SDL_FRect band = {static_cast<float>(picture.x), picture.y + picture.h - line - 4.0f,
                                static_cast<float>(picture.w), line + 4.0f};
        SDL_RenderFillRectF(renderer, &band);
        draw_text(s, renderer, band.x + 2.0f, band.y + 2.0f, scale, error, ERROR_COLOUR);
    }
    // This leaves the renderer with no blending and no clip rectangle.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_RenderSetClipRect(renderer, nullptr);
}

// It also works on an empty State, since deleting a null atlas does nothing. Resetting to State{}
// clears owner too, so make_font rebuilds next time.
void shutdown(State& s) {
    if (s.font)
        SDL_DestroyTexture(s.font);
    delete s.atlas;
    s = State{};
}

} // namespace Overlay
