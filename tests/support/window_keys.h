#pragma once
// A key press or release as the player's keyboard would give it, handed to the window's event loop.

#include <SDL.h>

#include "sdl/host.h"

inline void push_key(Host::State& host, SDL_Keycode sym, bool down, uint16_t mod = KMOD_NONE) {
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.key.keysym.sym = sym;
    ev.key.keysym.mod = mod;
    SDL_PushEvent(&ev);
    Host::pump_events(host);
}
