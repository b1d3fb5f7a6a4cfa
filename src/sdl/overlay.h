#pragma once
// What a script draws over the picture in the window (gui.text, gui.rect) and the line that says
// why a script stopped: drawn with the SDL renderer after the picture, in the machine's pixels
// scaled to where the picture is, so it never reaches the machine's frame, a screenshot, a frame
// image, a movie or a state. Text uses Dear ImGui's built-in font (ProggyClean), rasterised once
// into a texture of our own and drawn as textured triangles.

#include <string>
#include <vector>

#include "frontend/script.h"
#include "sdl/host.h"

struct SDL_Renderer;
struct SDL_Texture;
struct ImFontAtlas;

namespace Overlay {

struct State {
    ImFontAtlas* atlas = nullptr;  // the font's glyphs
    SDL_Texture* font = nullptr;   // its pixels, white with alpha
    SDL_Renderer* owner = nullptr; // the renderer the texture belongs to
};

// Draws the shapes over the picture at `picture`, then `error` (if any) along its bottom edge.
void draw(State& s, SDL_Renderer* renderer, const Host::Rect& picture, const std::vector<Script::Shape>& shapes,
          const std::string& error);
// Frees the font (before the renderer goes).
void shutdown(State& s);

} // namespace Overlay
