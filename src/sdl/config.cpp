#include "sdl/config.h"

#include <SDL.h>

#include "core/loopy_io.h"

namespace Config {

const std::array<PadButton, PAD_BUTTON_COUNT> PAD_BUTTONS = {{
    {"up", LoopyIO::PAD_UP},
    {"down", LoopyIO::PAD_DOWN},
    {"left", LoopyIO::PAD_LEFT},
    {"right", LoopyIO::PAD_RIGHT},
    {"start", LoopyIO::PAD_START},
    {"a", LoopyIO::PAD_A},
    {"b", LoopyIO::PAD_B},
    {"c", LoopyIO::PAD_C},
    {"d", LoopyIO::PAD_D},
    {"l", LoopyIO::PAD_L1},
    {"r", LoopyIO::PAD_R1},
}};

namespace {

using Input::Action;

constexpr size_t act(Action a) { return static_cast<size_t>(a); }

} // namespace

Settings defaults() {
    Settings s;
    Bindings& k = s.keyboard;
    k.pad = {{{SDLK_UP},
              {SDLK_DOWN},
              {SDLK_LEFT},
              {SDLK_RIGHT},
              {SDLK_RETURN},
              {SDLK_z},
              {SDLK_x},
              {SDLK_a},
              {SDLK_s},
              {SDLK_q},
              {SDLK_w}}};
    k.actions[act(Action::Pause)] = {SDLK_p};
    k.actions[act(Action::FrameAdvance)] = {SDLK_n};
    k.actions[act(Action::FastForward)] = {SDLK_TAB};
    k.actions[act(Action::Screenshot)] = {SDLK_F12};
    k.actions[act(Action::Fullscreen)] = {SDLK_RETURN | Input::MOD_ALT};
    k.actions[act(Action::DumpVideo)] = {SDLK_F11};
    Bindings& g = s.gamepad;
    g.pad = {{{SDL_CONTROLLER_BUTTON_DPAD_UP},
              {SDL_CONTROLLER_BUTTON_DPAD_DOWN},
              {SDL_CONTROLLER_BUTTON_DPAD_LEFT},
              {SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
              {SDL_CONTROLLER_BUTTON_START},
              {SDL_CONTROLLER_BUTTON_A},
              {SDL_CONTROLLER_BUTTON_B},
              {SDL_CONTROLLER_BUTTON_X},
              {SDL_CONTROLLER_BUTTON_Y},
              {SDL_CONTROLLER_BUTTON_LEFTSHOULDER},
              {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER}}};
    return s;
}

void apply(const Bindings& b, bool keyboard, Input::State& input) {
    for (size_t i = 0; i < b.pad.size(); i++)
        for (int32_t code : b.pad[i])
            keyboard ? Input::bind_key(input, code, PAD_BUTTONS[i].mask)
                     : Input::bind_button(input, code, PAD_BUTTONS[i].mask);
    for (size_t i = 0; i < b.actions.size(); i++)
        for (int32_t code : b.actions[i])
            keyboard ? Input::bind_key_action(input, code, static_cast<Action>(i))
                     : Input::bind_button_action(input, code, static_cast<Action>(i));
}

} // namespace Config
