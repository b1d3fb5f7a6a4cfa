#pragma once
// The Input window: every setting of the config file's [keyboard] and [gamepad] tables rebound by
// pressing a key or a pad button. The rules (names of inputs, conflicts, the reset) are plain
// functions over Config::Bindings, tested by tables; the window only draws them.

#include <SDL.h>
#include <cstdint>
#include <optional>
#include <string>

#include "sdl/config.h"

namespace InputWindow {

// One setting of a bindings table: a console button (`pad`) or a hot key (`action`).
struct Setting {
    bool keyboard = true;
    bool pad = true;
    int index = 0; // into Bindings::pad or Bindings::actions
};

// The setting's name as the config file writes it: "up", "save_state_1".
std::string setting_name(const Setting& s);

// The setting that already holds `code` in `b` (other than `except`), if any.
std::optional<Setting> holder(const Config::Bindings& b, bool keyboard, int32_t code, const Setting& except);

// Why binding `code` to `target` is refused (empty: allowed): an input with no name, a console
// button given a modifier, or an input another setting holds ("already bound to pause").
std::string refusal(const Config::Settings& settings, const Setting& target, int32_t code);
// Binds `code` to `target` in place of what it held. Returns the refusal, or empty when done.
std::string rebind(Config::Settings& settings, const Setting& target, int32_t code);
// Adds `code` to what `target` holds, with the same refusals.
std::string add_binding(Config::Settings& settings, const Setting& target, int32_t code);
void clear(Config::Settings& settings, const Setting& target);
// Every binding of the keyboard (or the gamepad) back to the defaults.
void reset(Config::Settings& settings, bool keyboard);

// The key code with the Input::MOD_* bits of the SDL modifiers held (hot keys only).
int32_t key_with_mods(SDL_Keycode key, uint16_t sdl_mods);

struct State {
    bool open = false;
    bool waiting = false; // the next key or button press goes to `target`
    bool adding = false;  // ...and is added to what it holds instead of replacing it
    Setting target;
    SDL_Keycode pending_modifier = 0; // a modifier key down while waiting, bound if let go alone
    std::optional<int32_t> captured;  // the press taken by capture_event, bound by the next draw
    std::string message;              // the last refusal, or what was bound
    bool refused = false;
    bool gamepad_nav_paused = false;  // ImGui's pad navigation is off while a pad button is awaited
    float placed_w = 0, placed_h = 0; // the size of the area the window was last fitted into
};

// Waits for the next press for `target` (what the window's Set and Add buttons do).
void start_waiting(State& s, const Setting& target, bool adding);

// Binds the press capture_event took (what `draw` does first). True when the settings changed;
// a refusal leaves them and says why in `message`.
bool apply_captured(State& s, Config::Settings& settings);

// Inside the ImGui frame: the Input window when open. Returns true when `settings` changed (the
// caller applies them to its Input::State and writes the config file with Config::write_changes).
bool draw(State& s, Config::Settings& settings);
// Called for every SDL event before anything else sees it: while the window waits for a press it
// takes key and controller-button events (returns true: neither the game nor the hot keys see it).
bool capture_event(State& s, const SDL_Event& ev);

} // namespace InputWindow
