// Rebinding by pressing: which presses are taken, which bindings are refused, and that nothing
// but the setting rebound changes.
#include <gtest/gtest.h>

#include <SDL.h>
#include <vector>

#include "sdl/input_window.h"

namespace {

using Input::Action;
using InputWindow::Setting;

// Index 0 of a setting's pad list, which the cases treat as up: its default keyboard binding is
// SDLK_UP and its default gamepad binding is DPAD_UP.
constexpr int UP = 0;
// Turns an Action into the integer index a Setting stores, so the cases can name actions instead
// of numbers.
int action(Action a) { return static_cast<int>(a); }

// Picks the keyboard or gamepad bindings by t.keyboard, then the pad list or the actions list by
// t.pad, at t.index. It returns a reference, so assigning to it replaces only that one list.
std::vector<int32_t>& inputs(Config::Settings& s, const Setting& t) {
    Config::Bindings& b = t.keyboard ? s.keyboard : s.gamepad;
    return t.pad ? b.pad[static_cast<size_t>(t.index)] : b.actions[static_cast<size_t>(t.index)];
}

// Every case starts from the defaults, so refusals are judged against the default bindings. The
// expected settings are the defaults with only the target's list set to after, so a change
// anywhere else fails the comparison.
TEST(InputWindow, RebindingRefusesConflictsAndChangesOnlyItsSetting) {
    const Setting key_up{true, true, UP};
    const Setting key_pause{true, false, action(Action::Pause)};
    const Setting pad_up{false, true, UP};
    const Setting pad_pause{false, false, action(Action::Pause)};
    struct Case {
        Setting target;
        int32_t code;
        bool adding;
        // Otherwise this is text the returned reason must contain, not the whole reason.
        const char* refused; // empty: bound
        std::vector<int32_t> after;
    };
    // A refused case keeps the default list in after: {SDLK_UP} for up and {SDLK_p} for pause.
    // Adding SDLK_k to pause appends it, giving {SDLK_p, SDLK_k}.
    const Case cases[] = {
        {key_up, SDLK_k, false, "", {SDLK_k}},
        {key_up, SDLK_a, false, "A is already bound to c", {SDLK_UP}},
        {key_up, SDLK_F1, false, "F1 is already bound to load_state_1", {SDLK_UP}},
        {key_up, SDLK_k | Input::MOD_SHIFT, false, "without Alt, Ctrl or Shift", {SDLK_UP}},
        {key_up, SDLK_SCANCODE_MASK | 499, false, "no name", {SDLK_UP}},
        {key_up, SDLK_UP, false, "", {SDLK_UP}}, // its own key is no conflict
        {key_pause, SDLK_k | Input::MOD_CTRL, false, "", {SDLK_k | Input::MOD_CTRL}},
        {key_pause, SDLK_F1 | Input::MOD_SHIFT, false, "already bound to save_state_1", {SDLK_p}},
        {key_pause, SDLK_p | Input::MOD_CTRL, false, "already bound to play_movie", {SDLK_p}},
        {key_pause, SDLK_k, true, "", {SDLK_p, SDLK_k}},
        {key_pause, SDLK_p, true, "", {SDLK_p}}, // adding what it holds adds nothing
        {key_pause, SDLK_z, true, "Z is already bound to a", {SDLK_p}},
        {pad_up, SDL_CONTROLLER_BUTTON_A, false, "a is already bound to a", {SDL_CONTROLLER_BUTTON_DPAD_UP}},
        {pad_up, SDL_CONTROLLER_BUTTON_BACK, false, "", {SDL_CONTROLLER_BUTTON_BACK}},
        // The keyboard's and the gamepad's codes are apart: key code 0x61 on the pad is not 'a'.
        {pad_pause, SDL_CONTROLLER_BUTTON_GUIDE, false, "", {SDL_CONTROLLER_BUTTON_GUIDE}},
    };
    for (const Case& c : cases) {
        // The trace names the setting and the code, so a failure inside the loop shows which case
        // it came from.
        SCOPED_TRACE(InputWindow::setting_name(c.target) + " <- " + Config::input_name(c.target.keyboard, c.code));
        Config::Settings s = Config::defaults();
        // adding chooses add_binding, which keeps the inputs already bound. Otherwise rebind is
        // called, which leaves only the new code, as the after lists show.
        std::string why =
            c.adding ? InputWindow::add_binding(s, c.target, c.code) : InputWindow::rebind(s, c.target, c.code);
        // A refusal is checked only as a substring of why, and why is printed when the check
        // fails.
        if (*c.refused)
            EXPECT_NE(why.find(c.refused), std::string::npos) << why;
        else
            EXPECT_EQ(why, "");
        Config::Settings expected = Config::defaults();
        inputs(expected, c.target) = c.after;
        // The whole Settings is compared, so a side effect on any other list or on the other
        // device fails the case.
        EXPECT_TRUE(s == expected);
    }
}

// Both devices lose their up binding, then only the keyboard is reset. The keyboard must then
// equal the defaults in full, while the gamepad's up stays empty.
TEST(InputWindow, ResetRestoresOneDeviceOnly) {
    Config::Settings s = Config::defaults();
    InputWindow::clear(s, {true, true, UP});
    InputWindow::clear(s, {false, true, UP});
    InputWindow::reset(s, true);
    EXPECT_EQ(s.keyboard, Config::defaults().keyboard);
    EXPECT_TRUE(s.gamepad.pad[UP].empty());
}

// Only the type, key, modifiers and repeat are set; value-initialisation zeroes the rest. A
// nonzero repeat marks an auto-repeated press.
SDL_Event key(Uint32 type, SDL_Keycode k, Uint16 mods = KMOD_NONE, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = k;
    e.key.keysym.mod = mods;
    e.key.repeat = repeat;
    return e;
}
// The button is narrowed to Uint8 because SDL's cbutton field holds it that way.
SDL_Event button(SDL_GameControllerButton b) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = static_cast<Uint8>(b);
    return e;
}

// Each case waits on a fresh State and feeds its events in order. It checks what capture_event
// returned for each event, then the captured code and whether waiting goes on.
TEST(InputWindow, CaptureTakesTheNextPressWithItsModifiers) {
    const Setting key_up{true, true, UP};
    const Setting key_pause{true, false, action(Action::Pause)};
    const Setting pad_up{false, true, UP};
    struct Case {
        const char* what;
        Setting target;
        std::vector<SDL_Event> events;
        std::vector<bool> swallowed; // what capture_event returned for each event
        // Empty both when the capture is still waiting and when it was cancelled; still_waiting
        // tells the two apart.
        std::optional<int32_t> captured;
        bool still_waiting;
    };
    // The modifier cases show the rules. Shift held for pause becomes MOD_SHIFT in the code, Ctrl
    // held for up is dropped, and a lone Shift press and release captures SDLK_LSHIFT itself.
    const Case cases[] = {
        {"a plain key", key_up, {key(SDL_KEYDOWN, SDLK_k)}, {true}, SDLK_k, false},
        {"a hot key with the modifier held",
         key_pause,
         {key(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT), key(SDL_KEYDOWN, SDLK_F1, KMOD_LSHIFT)},
         {true, true},
         SDLK_F1 | Input::MOD_SHIFT,
         false},
        {"a console button drops the modifier",
         key_up,
         {key(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL), key(SDL_KEYDOWN, SDLK_j, KMOD_LCTRL)},
         {true, true},
         SDLK_j,
         false},
        {"a modifier let go alone is the key",
         key_up,
         {key(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT), key(SDL_KEYUP, SDLK_LSHIFT)},
         {true, true},
         SDLK_LSHIFT,
         false},
        {"a release seen before waiting passes", key_up, {key(SDL_KEYUP, SDLK_RETURN)}, {false}, std::nullopt, true},
        {"auto-repeat is not a press", key_up, {key(SDL_KEYDOWN, SDLK_k, 0, 1)}, {true}, std::nullopt, true},
        {"Escape cancels", key_up, {key(SDL_KEYDOWN, SDLK_ESCAPE)}, {true}, std::nullopt, false},
        {"a pad button cancels a key's capture",
         key_up,
         {button(SDL_CONTROLLER_BUTTON_A)},
         {true},
         std::nullopt,
         false},
        {"a pad setting takes a button, not a key",
         pad_up,
         {key(SDL_KEYDOWN, SDLK_k), button(SDL_CONTROLLER_BUTTON_Y)},
         {true, true},
         SDL_CONTROLLER_BUTTON_Y,
         false},
        {"Escape cancels a pad capture too", pad_up, {key(SDL_KEYDOWN, SDLK_ESCAPE)}, {true}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InputWindow::State s;
        InputWindow::start_waiting(s, c.target, false);
        for (size_t i = 0; i < c.events.size(); i++)
            EXPECT_EQ(InputWindow::capture_event(s, c.events[i]), c.swallowed[i]) << "event " << i;
        EXPECT_EQ(s.captured, c.captured);
        EXPECT_EQ(s.waiting, c.still_waiting);
    }
    // A State that was never started passes the event on: capture_event returns false, so the key
    // reaches the game.
    InputWindow::State idle;
    EXPECT_FALSE(InputWindow::capture_event(idle, key(SDL_KEYDOWN, SDLK_k))); // the game's key
}

TEST(InputWindow, ACapturedPressIsBoundOnceOrRefusedWithTheReason) {
    Config::Settings s = Config::defaults();
    InputWindow::State w;
    InputWindow::start_waiting(w, {true, true, UP}, false);
    InputWindow::capture_event(w, key(SDL_KEYDOWN, SDLK_i));
    EXPECT_TRUE(InputWindow::apply_captured(w, s));
    EXPECT_EQ(s.keyboard.pad[UP], std::vector<int32_t>{SDLK_i});
    EXPECT_FALSE(InputWindow::apply_captured(w, s)); // taken once

    InputWindow::start_waiting(w, {true, true, UP}, false);
    InputWindow::capture_event(w, key(SDL_KEYDOWN, SDLK_z)); // the a button's
    EXPECT_FALSE(InputWindow::apply_captured(w, s));
    EXPECT_TRUE(w.refused);
    EXPECT_NE(w.message.find("already bound to a"), std::string::npos) << w.message;
    EXPECT_EQ(s.keyboard.pad[UP], std::vector<int32_t>{SDLK_i});
}

} // namespace
