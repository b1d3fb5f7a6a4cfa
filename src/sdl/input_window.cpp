#include "sdl/input_window.h"

namespace InputWindow {

bool draw(State&, Config::Settings&) { return false; }
bool capture_event(State&, const SDL_Event&) { return false; }

} // namespace InputWindow
