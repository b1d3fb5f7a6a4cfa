// The Input window: the rules first (plain functions over Config::Bindings), then the capture of
// the next press and the ImGui window that draws them.
#include "sdl/input_window.h"

#include <algorithm>
#include <imgui.h>

namespace InputWindow {

namespace {

// Colour of a "Refused: …" message under the tabs.
const ImVec4 REFUSED_COLOUR{1.0f, 0.45f, 0.45f, 1.0f};
// Colour of the prompt shown in the row whose next press is being captured.
const ImVec4 WAITING_COLOUR{1.0f, 1.0f, 0.4f, 1.0f};

// Keyboard and gamepad each have their own Bindings, so every rule below works within one device
// only.
Config::Bindings& bindings_of(Config::Settings& s, bool keyboard) { return keyboard ? s.keyboard : s.gamepad; }
const Config::Bindings& bindings_of(const Config::Settings& s, bool keyboard) {
    return keyboard ? s.keyboard : s.gamepad;
}

// A setting is either a console button (pad) or a hot-key action, with `index` into the matching
// array; the index must already be in range, since nothing here checks it.
std::vector<int32_t>& inputs_of(Config::Bindings& b, const Setting& s) {
    return s.pad ? b.pad[static_cast<size_t>(s.index)] : b.actions[static_cast<size_t>(s.index)];
}

// All three fields must match: the same index on the other device or in the other table is a
// different setting.
bool same_setting(const Setting& a, const Setting& b) {
    return a.keyboard == b.keyboard && a.pad == b.pad && a.index == b.index;
}

// These keys are not captured on press: capture_event holds them until release, so that they can
// also serve as another key's modifiers.
bool is_modifier_key(SDL_Keycode key) {
    switch (key) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI: return true;
    default: return false;
    }
}

// Joins the names with ", ", shows "?" for a code with no name, and gives "(none)" for an empty
// list; so codes {a named key, an unnamed one} read "<name>, ?".
std::string list_names(bool keyboard, const std::vector<int32_t>& codes) {
    std::string text;
    for (int32_t code : codes) {
        std::string name = Config::input_name(keyboard, code);
        text += (text.empty() ? "" : ", ") + (name.empty() ? "?" : name);
    }
    return text.empty() ? "(none)" : text;
}

} // namespace

std::string setting_name(const Setting& s) {
    return s.pad ? Config::PAD_BUTTONS[static_cast<size_t>(s.index)].name
                 : Input::ACTION_NAMES[static_cast<size_t>(s.index)];
}

// Searches the pad buttons first and then the actions of one device, and returns the first setting
// other than `except` whose list holds `code`; `except` lets a setting keep or re-add its own
// input without counting as a clash.
std::optional<Setting> holder(const Config::Bindings& b, bool keyboard, int32_t code, const Setting& except) {
    for (bool pad : {true, false}) {
        int count = pad ? Config::PAD_BUTTON_COUNT : Config::ACTION_COUNT;
        for (int i = 0; i < count; i++) {
            Setting s{keyboard, pad, i};
            const std::vector<int32_t>& inputs =
                pad ? b.pad[static_cast<size_t>(i)] : b.actions[static_cast<size_t>(i)];
            if (!same_setting(s, except) && std::find(inputs.begin(), inputs.end(), code) != inputs.end())
                return s;
        }
    }
    return std::nullopt;
}

// The checks run in this order, so only the first reason is reported; an empty string means the
// code is allowed.
std::string refusal(const Config::Settings& settings, const Setting& target, int32_t code) {
    std::string name = Config::input_name(target.keyboard, code);
    if (name.empty())
        return "that input has no name the config file can hold";
    if (target.keyboard && target.pad && (code & Input::MOD_MASK))
        return "a console button takes a key without Alt, Ctrl or Shift";
    if (std::optional<Setting> other = holder(bindings_of(settings, target.keyboard), target.keyboard, code, target))
        return name + " is already bound to " + setting_name(*other);
    return {};
}

// Replaces the setting's whole list with the one code, but only when nothing refuses it; a refused
// code leaves the list untouched.
std::string rebind(Config::Settings& settings, const Setting& target, int32_t code) {
    std::string why = refusal(settings, target, code);
    if (why.empty())
        inputs_of(bindings_of(settings, target.keyboard), target) = {code};
    return why;
}

// A code already in this setting's own list counts as a success without changing anything, before
// refusal is even asked.
std::string add_binding(Config::Settings& settings, const Setting& target, int32_t code) {
    std::vector<int32_t>& inputs = inputs_of(bindings_of(settings, target.keyboard), target);
    if (std::find(inputs.begin(), inputs.end(), code) != inputs.end())
        return {}; // already there: nothing to add, nothing refused
    std::string why = refusal(settings, target, code);
    if (why.empty())
        inputs.push_back(code);
    return why;
}

void clear(Config::Settings& settings, const Setting& target) {
    inputs_of(bindings_of(settings, target.keyboard), target).clear();
}

// Only the chosen device's bindings are copied from the defaults; the other device and every other
// setting stay as they are.
void reset(Config::Settings& settings, bool keyboard) {
    Config::Settings d = Config::defaults();
    bindings_of(settings, keyboard) = bindings_of(d, keyboard);
}

// Left and right variants of Shift, Ctrl and Alt set the same bit, and the GUI keys add nothing; a
// capture for a console button skips this entirely.
int32_t key_with_mods(SDL_Keycode key, uint16_t sdl_mods) {
    int32_t code = key;
    if (sdl_mods & KMOD_SHIFT)
        code |= Input::MOD_SHIFT;
    if (sdl_mods & KMOD_CTRL)
        code |= Input::MOD_CTRL;
    if (sdl_mods & KMOD_ALT)
        code |= Input::MOD_ALT;
    return code;
}

// ---- capturing the next press ----

void start_waiting(State& s, const Setting& target, bool adding) {
    // Clearing the previous capture and message here keeps an earlier, not yet applied press from
    // being applied to the new target.
    s.waiting = true;
    s.adding = adding;
    s.target = target;
    s.pending_modifier = 0;
    s.captured.reset();
    s.message.clear();
    s.refused = false;
}

// True means the event was consumed by the capture and should go no further; when not waiting,
// every event passes through.
bool capture_event(State& s, const SDL_Event& ev) {
    if (!s.waiting)
        return false;
    auto take = [&](int32_t code) {
        s.captured = code;
        s.waiting = false;
        s.pending_modifier = 0;
    };
    switch (ev.type) {
    case SDL_KEYDOWN: {
        SDL_Keycode key = ev.key.keysym.sym;
        // Auto-repeats are swallowed but never captured, so holding a key down does not bind it
        // twice or leak to the game.
        if (ev.key.repeat)
            return true;
        if (key == SDLK_ESCAPE) {
            s.waiting = false;
            s.message = "not changed";
            return true;
        }
        if (!s.target.keyboard)
            return true; // waiting for a pad button: keys other than Escape do nothing
        if (is_modifier_key(key)) {
            // A modifier alone binds when it is let go with no other key pressed meanwhile
            // (Left Shift as a console button); with a key it is that key's modifier.
            s.pending_modifier = key;
            return true;
        }
        // A console button gets the bare key even when modifiers are held; an action gets the key
        // with its modifiers, e.g. Ctrl held with a key binds the Ctrl+key combination.
        take(s.target.pad ? key : key_with_mods(key, ev.key.keysym.mod));
        return true;
    }
    case SDL_KEYUP:
        // Pressing another key while a modifier is pending captures that key and clears the
        // pending modifier, so the modifier's later release falls through here and binds nothing.
        if (s.target.keyboard && s.pending_modifier && ev.key.keysym.sym == s.pending_modifier) {
            take(s.pending_modifier);
            return true;
        }
        return false; // a release whose press was seen before waiting began
    case SDL_CONTROLLERBUTTONDOWN:
        if (s.target.keyboard) {
            s.waiting = false; // a pad can cancel a key's capture: the only way back without a keyboard
            s.message = "not changed";
        } else {
            // The controller button number is the captured code, with no modifier bits.
            take(ev.cbutton.button);
        }
        return true;
    default: return false;
    }
}

// ---- the window ----

bool apply_captured(State& s, Config::Settings& settings) {
    // A press is captured in capture_event but applied here, on the next draw, and only once,
    // because `captured` is reset first.
    if (!s.captured)
        return false;
    int32_t code = *s.captured;
    s.captured.reset();
    // On success the message lists the setting's whole list after the change, so an Add shows
    // every input still bound.
    std::string why = s.adding ? add_binding(settings, s.target, code) : rebind(settings, s.target, code);
    s.refused = !why.empty();
    s.message = s.refused
                    ? "Refused: " + why
                    : setting_name(s.target) + " is now " +
                          list_names(s.target.keyboard, inputs_of(bindings_of(settings, s.target.keyboard), s.target));
    return !s.refused;
}

namespace {

bool draw_table(State& s, Config::Settings& settings, bool keyboard) {
    bool changed = false;
    Config::Bindings& b = bindings_of(settings, keyboard);
    constexpr ImGuiTableFlags FLAGS = ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit;
    // The negative height leaves room for about two and a half rows under the table, for the reset
    // button and the message.
    float footer = ImGui::GetFrameHeightWithSpacing() * 2.5f;
    if (!ImGui::BeginTable(keyboard ? "keys" : "buttons", 3, FLAGS, ImVec2(0, -footer)))
        return false;
    ImGui::TableSetupColumn("Setting");
    ImGui::TableSetupColumn("Bound to", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("");
    // Keeps the header row in view while the rows scroll.
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableHeadersRow();
    for (bool pad : {true, false}) {
        int count = pad ? Config::PAD_BUTTON_COUNT : Config::ACTION_COUNT;
        for (int i = 0; i < count; i++) {
            Setting setting{keyboard, pad, i};
            bool waiting_here = s.waiting && same_setting(s.target, setting);
            // Action rows are offset by 100 so that their button IDs differ from the pad rows with
            // the same index, as long as there are fewer than 100 pad buttons.
            ImGui::PushID(pad ? i : 100 + i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(setting_name(setting).c_str());
            ImGui::TableNextColumn();
            if (waiting_here)
                ImGui::TextColored(WAITING_COLOUR,
                                   keyboard ? "press a key (Escape: cancel)" : "press a button (Escape: cancel)");
            else
                ImGui::TextUnformatted(list_names(keyboard, inputs_of(b, setting)).c_str());
            ImGui::TableNextColumn();
            if (ImGui::SmallButton("Set"))
                start_waiting(s, setting, false);
            ImGui::SameLine();
            if (ImGui::SmallButton("Add"))
                start_waiting(s, setting, true);
            ImGui::SameLine();
            // Clicking Clear on an empty list does nothing, so the last message stays and
            // `changed` stays false.
            if (ImGui::SmallButton("Clear") && !inputs_of(b, setting).empty()) {
                clear(settings, setting);
                s.message = setting_name(setting) + " is now unbound";
                s.refused = false;
                changed = true;
            }
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
    if (ImGui::Button(keyboard ? "Reset the keyboard to the defaults" : "Reset the gamepad to the defaults")) {
        // Comparing against a copy reports a change only if the defaults actually differed from
        // what was set.
        Config::Settings before = settings;
        reset(settings, keyboard);
        changed = !(before == settings);
        // A reset also cancels any capture in progress.
        s.waiting = false;
        s.message = keyboard ? "keyboard reset" : "gamepad reset";
        s.refused = false;
    }
    return changed;
}

} // namespace

bool draw(State& s, Config::Settings& settings) {
    // Applying first means the table drawn during this same pass already shows the new binding.
    bool changed = apply_captured(s, settings);
    ImGuiIO& io = ImGui::GetIO();
    // While a pad button is awaited, ImGui must not also take it as navigation.
    if (s.waiting && !s.target.keyboard && (io.ConfigFlags & ImGuiConfigFlags_NavEnableGamepad)) {
        io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
        s.gamepad_nav_paused = true;
    } else if (!s.waiting && s.gamepad_nav_paused) {
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        s.gamepad_nav_paused = false;
    }
    // Closing the window abandons a capture; navigation is restored on the next call, because this
    // check comes after the restore.
    if (!s.open) {
        s.waiting = false;
        return changed;
    }
    // Centred in the window and never larger than it (the game window may be as small as 512 pixels
    // across): when it opens, and again whenever the window it sits in changes size.
    const ImGuiViewport* view = ImGui::GetMainViewport();
    // Always re-placing after a size change recentres the window; otherwise it is placed only when
    // it appears, so the player can move it.
    const ImGuiCond cond =
        (view->WorkSize.x != s.placed_w || view->WorkSize.y != s.placed_h) ? ImGuiCond_Always : ImGuiCond_Appearing;
    s.placed_w = view->WorkSize.x;
    s.placed_h = view->WorkSize.y;
    ImGui::SetNextWindowPos(
        ImVec2(view->WorkPos.x + view->WorkSize.x * 0.5f, view->WorkPos.y + view->WorkSize.y * 0.5f), cond,
        ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(
        ImVec2(std::min(view->WorkSize.x * 0.96f, 560.0f), std::min(view->WorkSize.y * 0.94f, 440.0f)), cond);
    if (ImGui::Begin("Input", &s.open)) {
        if (ImGui::BeginTabBar("devices")) {
            for (bool keyboard : {true, false}) {
                if (ImGui::BeginTabItem(keyboard ? "Keyboard" : "Gamepad")) {
                    // This check runs only for the tab being drawn: a capture for the other device
                    // is dropped once the player switches tabs.
                    if (s.waiting && s.target.keyboard != keyboard)
                        s.waiting = false; // the other tab was chosen meanwhile
                    changed |= draw_table(s, settings, keyboard);
                    ImGui::EndTabItem();
                }
            }
            ImGui::EndTabBar();
        }
        if (!s.message.empty()) {
            if (s.refused)
                ImGui::TextColored(REFUSED_COLOUR, "%s", s.message.c_str());
            else
                ImGui::TextUnformatted(s.message.c_str());
        }
    }
    // End is called whether or not Begin returned true, as ImGui requires.
    ImGui::End();
    return changed;
}

} // namespace InputWindow
