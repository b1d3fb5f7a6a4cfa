#pragma once
// The debugger windows: Dear ImGui in a second SDL window beside the game's, showing video
// memory, the layers, the processor, memory, the chips' registers and the synthesiser's voices.
// Closed, they cost nothing: no window, no ImGui context, no picture drawn.

#include <optional>

union SDL_Event;
struct SDL_Window;

namespace DebugUi {

// The window's size: the size its layout is drawn for, shrunk to fit a screen's usable area
// (the desktop's panels left out) with `margin` pixels to spare each way for the frame the window
// manager draws, and never below `minimum` (a tiny screen gets a window it can scroll).
struct Size {
    int w, h;
};
Size fit(Size wanted, Size usable, int margin, Size minimum);

// Opens the window on the screen that shows `beside` (the first screen without one), sized to
// fit it (false, with a line on standard error, when SDL cannot), or closes it.
bool open(SDL_Window* beside = nullptr);
void close();
void toggle();
bool is_open();

// Offers an event to the window; true when it belonged to the debugger's window (the game must
// not act on it). Keys pressed there go on to the player's hot keys and pad unless a text field
// of the debugger takes them. Closing the debugger's window closes the debugger, not the player.
bool handle_event(const SDL_Event& ev);

// Draws the windows once per pass of the player's frame loop; nothing while closed.
void draw();

// The object the mouse is over in the object list, in frame pixels, for the game picture to
// outline; nothing when none.
struct Outline {
    int x, y, w, h;
};
std::optional<Outline> highlighted_object();

} // namespace DebugUi
