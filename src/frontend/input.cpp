/*
 * Maps host keys, controller buttons and the left stick to console pad bits and hot-key actions.
 * Each input's Binding holds either a pad mask or an action. The handlers report actions through
 * the HotKey out-parameter and keep pad-bound inputs in held sets. pad_bits rebuilds the pad from
 * those sets and the stick, so a release clears a bit only when no other held input still carries
 * it.
 */
#include "frontend/input.h"

#include "machine/machine.h"

namespace Input {

namespace {

// emplace leaves an existing entry untouched, which is how an input keeps its first binding.
void bind(std::unordered_map<int32_t, Binding>& map, int32_t input, Binding b) { map.emplace(input, b); }

bool handle(const std::unordered_map<int32_t, Binding>& map, std::unordered_set<int32_t>& held, int32_t input,
            bool pressed, HotKey* hot) {
    auto it = map.find(input);
    if (it == map.end())
        return false;
    // Hot keys never enter the held set, so they never change the pad bits; both their press and
    // their release are reported.
    if (it->second.action >= 0) {
        *hot = {static_cast<Action>(it->second.action), pressed};
        return true;
    }
    if (pressed)
        held.insert(input);
    else
        held.erase(input);
    return false;
}

uint16_t held_bits(const std::unordered_map<int32_t, Binding>& map, const std::unordered_set<int32_t>& held) {
    uint16_t bits = 0;
    // Every held input was found in the map before it was inserted, so at() always finds it.
    for (int32_t input : held)
        bits |= map.at(input).pad_mask;
    return bits;
}

uint16_t stick_directions(int32_t x, int32_t y) {
    uint16_t bits = 0;
    if (x <= -STICK_THRESHOLD)
        bits |= Machine::PAD_LEFT;
    if (x >= STICK_THRESHOLD)
        bits |= Machine::PAD_RIGHT;
    if (y <= -STICK_THRESHOLD)
        bits |= Machine::PAD_UP;
    if (y >= STICK_THRESHOLD)
        bits |= Machine::PAD_DOWN;
    return bits;
}

} // namespace

void initialize(State& s) { s = State{}; }

void bind_key(State& s, int32_t key, uint16_t pad_mask) { bind(s.keys, key, {pad_mask, -1}); }
void bind_key_action(State& s, int32_t key, Action action) { bind(s.keys, key, {0, static_cast<int>(action)}); }
void bind_button(State& s, int32_t button, uint16_t pad_mask) { bind(s.buttons, button, {pad_mask, -1}); }
void bind_button_action(State& s, int32_t button, Action action) {
    bind(s.buttons, button, {0, static_cast<int>(action)});
}

bool handle_key(State& s, int32_t key, int32_t mods, bool pressed, HotKey* hot) {
    // Only a press tries key | mods, and only an action bound there wins; anything else falls
    // through to the plain key.
    if (mods != 0 && pressed) {
        auto it = s.keys.find(key | mods);
        if (it != s.keys.end() && it->second.action >= 0) {
            *hot = {static_cast<Action>(it->second.action), pressed};
            return true;
        }
    }
    return handle(s.keys, s.held_keys, key, pressed, hot);
}

bool handle_button(State& s, int32_t button, bool pressed, HotKey* hot) {
    return handle(s.buttons, s.held_buttons, button, pressed, hot);
}

void handle_axis(State& s, Axis axis, int32_t value) {
    (axis == Axis::LeftX ? s.stick_x : s.stick_y) = value;
    s.stick_bits = stick_directions(s.stick_x, s.stick_y);
}

void release_pad(State& s) {
    // Keyboard keys stay held; only the controller's buttons and stick are cleared.
    s.held_buttons.clear();
    s.stick_x = s.stick_y = 0;
    s.stick_bits = 0;
}

uint16_t pad_bits(const State& s) {
    return held_bits(s.keys, s.held_keys) | held_bits(s.buttons, s.held_buttons) | s.stick_bits;
}

} // namespace Input
