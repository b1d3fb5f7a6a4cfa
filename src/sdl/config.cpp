/*
 * Builds the default key and button bindings, binds them into Input, and reads the TOML config
 * file over them. load reads the whole file, and parse_known parses it with toml++ into a copy of
 * the settings. The read_* helpers walk the tables and throw a Problem carrying a line number for
 * the first bad value. The copy replaces the caller's settings only when nothing was thrown.
 * input_name and input_code turn codes into the file's names and back, so written names are the
 * ones this reader accepts.
 */
#include "sdl/config.h"

#include <SDL.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <toml++/toml.h>
#include <tuple>

#include "machine/machine.h"

namespace Config {

// The order matches Bindings::pad and the defaults below, so index i of every pad array means this
// entry's button.
const std::array<PadButton, PAD_BUTTON_COUNT> PAD_BUTTONS = {{
    {"up", Machine::PAD_UP},
    {"down", Machine::PAD_DOWN},
    {"left", Machine::PAD_LEFT},
    {"right", Machine::PAD_RIGHT},
    {"start", Machine::PAD_START},
    {"a", Machine::PAD_A},
    {"b", Machine::PAD_B},
    {"c", Machine::PAD_C},
    {"d", Machine::PAD_D},
    {"l", Machine::PAD_L},
    {"r", Machine::PAD_R},
}};

namespace {

using Input::Action;

// Index of an action in Bindings::actions.
constexpr size_t act(Action a) { return static_cast<size_t>(a); }

} // namespace

Settings defaults() {
    Settings s;
    Bindings& k = s.keyboard;
    // One list per PAD_BUTTONS entry in the same order: up to r map to the arrows, Return, Z, X,
    // A, S, Q and W.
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
    // State slots are consecutive actions after SaveState1 and LoadState1: slot 0 saves with
    // Shift+F1 and loads with F1, slot 1 uses F2, and so on.
    for (int slot = 0; slot < Input::STATE_SLOTS; slot++) {
        k.actions[act(Action::SaveState1) + slot] = {(SDLK_F1 + slot) | Input::MOD_SHIFT};
        k.actions[act(Action::LoadState1) + slot] = {SDLK_F1 + slot};
    }
    k.actions[act(Action::Rewind)] = {SDLK_BACKSPACE};
    k.actions[act(Action::RecordMovie)] = {SDLK_r | Input::MOD_CTRL};
    k.actions[act(Action::PlayMovie)] = {SDLK_p | Input::MOD_CTRL};
    k.actions[act(Action::DebugWindows)] = {SDLK_F10};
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

// Binds every code of every list, so an empty list binds nothing, which is how the file unbinds an
// input. The pad index picks the mask from PAD_BUTTONS, and the action index is cast back to an
// Action.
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

// ---- the config file ----

namespace Config {

namespace {

constexpr int MAX_SCALE = 8;
constexpr int MAX_FAST_FORWARD_CAP = 64;

// A problem at a line of the file; thrown out of the readers below and turned into the error line.
struct Problem {
    int line;
    std::string what;
};

int line_of(const toml::node& n) { return static_cast<int>(n.source().begin.line); }

// value_exact accepts only the TOML type itself, so a float or a string given where a number or
// bool belongs is refused rather than converted.
template <class T> T get(const toml::node& n, const std::string& name, const char* kind) {
    std::optional<T> v = n.value_exact<T>();
    if (!v)
        throw Problem{line_of(n), name + " must be " + kind};
    return *v;
}

bool get_bool(const toml::node& n, const std::string& name) { return get<bool>(n, name, "true or false"); }

// The value is read as int64_t so that a value like 5000000000 fails the range check instead of
// being truncated to int.
int get_int(const toml::node& n, const std::string& name, int lo, int hi) {
    std::string kind = "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
    int64_t v = get<int64_t>(n, name, kind.c_str());
    if (v < lo || v > hi)
        throw Problem{line_of(n), name + " must be " + kind};
    return static_cast<int>(v);
}

struct Modifier {
    const char* prefix;
    int32_t bit;
};
constexpr Modifier MODIFIERS[] = {{"Alt+", Input::MOD_ALT}, {"Ctrl+", Input::MOD_CTRL}, {"Shift+", Input::MOD_SHIFT}};

// A key name as SDL names it ("K", "Return", "Left"), with "Alt+", "Ctrl+" or "Shift+" in front
// for hot keys.
int32_t key_code(const std::string& text, bool hot_key, int line, const std::string& name) {
    // Prefixes are stripped until none matches, so modifiers may come in any order and case:
    // "shift+ctrl+F1" gives the Ctrl and Shift bits on F1. The size check leaves a bare "Alt+" to
    // be looked up as a key name (and refused), never reduced to an empty one.
    std::string rest = text;
    int32_t mods = 0;
    for (bool found = true; found;) {
        found = false;
        for (const Modifier& m : MODIFIERS) {
            size_t n = std::strlen(m.prefix);
            if (rest.size() > n && SDL_strncasecmp(rest.c_str(), m.prefix, n) == 0) {
                mods |= m.bit;
                rest = rest.substr(n);
                found = true;
            }
        }
    }
    // Console buttons take plain keys; only hot keys (actions) may carry modifier bits.
    if (mods && !hot_key)
        throw Problem{line, name + ": a console button takes a key without Alt, Ctrl or Shift: \"" + text + "\""};
    SDL_Keycode key = SDL_GetKeyFromName(rest.c_str());
    if (key == SDLK_UNKNOWN)
        throw Problem{line, name + ": unknown key name \"" + text + "\""};
    // Modifier bits are ORed into the key code; input_name masks them off again with MOD_MASK.
    return key | mods;
}

int32_t button_code(const std::string& text, int line, const std::string& name) {
    SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(text.c_str());
    if (b == SDL_CONTROLLER_BUTTON_INVALID)
        throw Problem{line, name + ": unknown gamepad button name \"" + text + "\""};
    return b;
}

// One binding: a name or a list of names (an empty list unbinds).
std::vector<int32_t> read_binding(const toml::node& n, const std::string& name, bool keyboard, bool hot_key) {
    // Each name keeps its own line, so an error inside a list points at the item rather than at
    // the start of the list.
    std::vector<std::pair<std::string, int>> names;
    if (const toml::array* list = n.as_array()) {
        for (const toml::node& item : *list)
            names.emplace_back(get<std::string>(item, name, "a name or a list of names"), line_of(item));
    } else {
        names.emplace_back(get<std::string>(n, name, "a name or a list of names"), line_of(n));
    }
    std::vector<int32_t> codes;
    for (const auto& [text, line] : names)
        codes.push_back(keyboard ? key_code(text, hot_key, line, name) : button_code(text, line, name));
    return codes;
}

const toml::table& table_of(const toml::node& n, const std::string& name) {
    const toml::table* t = n.as_table();
    if (!t)
        throw Problem{line_of(n), "[" + name + "] must be a table"};
    return *t;
}

// Set while the config writer reads its own result back: keys the program does not know are the
// player's, kept in the file and skipped here.
struct Reading {
    bool skip_unknown = false;
};

// When skipping, the key's value is neither read nor checked.
void unknown_key(const Reading& r, const toml::key& k, const std::string& where) {
    if (r.skip_unknown)
        return;
    throw Problem{static_cast<int>(k.source().begin.line), "unknown key \"" + std::string(k.str()) + "\"" + where};
}

// [keyboard] or [gamepad]. Inputs the file names replace the defaults; an input the file binds
// leaves the defaults that used it, and one input bound twice in the file is an error.
void read_bindings(const Reading& r, const toml::table& t, const std::string& table, bool keyboard, Bindings& out) {
    // file collects only what the file names, while out still holds the defaults or earlier
    // settings until the merge at the end.
    Bindings file;
    std::array<bool, PAD_BUTTON_COUNT> pad_set{};
    std::array<bool, ACTION_COUNT> action_set{};
    std::vector<std::tuple<int32_t, std::string, int>> seen; // code, setting, line
    for (const auto& [k, v] : t) {
        std::string key(k.str());
        std::string name = table + "." + key;
        std::vector<int32_t>* slot = nullptr;
        bool hot_key = false;
        // If a key matched both a button name and an action name, the action would win, since it
        // is checked last.
        for (size_t i = 0; i < PAD_BUTTONS.size(); i++)
            if (key == PAD_BUTTONS[i].name) {
                slot = &file.pad[i];
                pad_set[i] = true;
            }
        for (size_t i = 0; i < Input::ACTION_NAMES.size(); i++)
            if (key == Input::ACTION_NAMES[i]) {
                slot = &file.actions[i];
                action_set[i] = true;
                hot_key = true;
            }
        if (!slot) {
            unknown_key(r, k, " in [" + table + "]");
            continue;
        }
        *slot = read_binding(v, name, keyboard, hot_key);
        // Each code may appear once across the whole table; a repeat, even inside one list such as
        // ["Up", "Up"], is reported with the line of its first use.
        for (int32_t code : *slot) {
            for (const auto& [other_code, other, line] : seen)
                if (other_code == code)
                    throw Problem{line_of(v),
                                  name + ": already bound to " + other + " (line " + std::to_string(line) + ")"};
            seen.emplace_back(code, name, line_of(v));
        }
    }
    // A default setting keeps only the codes the file did not bind elsewhere: if the file sets a =
    // "Up", the default Up is dropped from the up button, which is then left unbound.
    auto drop_taken = [&](std::vector<int32_t>& defaults) {
        std::erase_if(defaults, [&](int32_t code) {
            return std::any_of(seen.begin(), seen.end(), [&](const auto& s) { return std::get<0>(s) == code; });
        });
    };
    for (size_t i = 0; i < PAD_BUTTONS.size(); i++)
        pad_set[i] ? void(out.pad[i] = file.pad[i]) : drop_taken(out.pad[i]);
    for (size_t i = 0; i < out.actions.size(); i++)
        action_set[i] ? void(out.actions[i] = file.actions[i]) : drop_taken(out.actions[i]);
}

void read_table(const Reading& r, const toml::table& t, const std::string& table, Settings& out) {
    for (const auto& [k, v] : t) {
        std::string key(k.str());
        std::string name = table + "." + key;
        // Each table has its own fixed set of keys, so a key valid in one table counts as unknown
        // in another.
        if (table == "video" && key == "scale")
            out.scale = get_int(v, name, 1, MAX_SCALE);
        else if (table == "video" && key == "fullscreen")
            out.fullscreen = get_bool(v, name);
        else if (table == "video" && key == "integer_scaling")
            out.integer_scaling = get_bool(v, name);
        else if (table == "audio" && key == "volume")
            out.volume = get_int(v, name, 0, 100);
        else if (table == "audio" && key == "mute")
            out.mute = get_bool(v, name);
        else if (table == "paths" && key == "screenshots")
            out.screenshots = get<std::string>(v, name, "a folder name");
        else
            unknown_key(r, k, " in [" + table + "]");
    }
}

void read_settings(const Reading& r, const toml::table& root, Settings& out) {
    for (const auto& [k, v] : root) {
        // keyboard and gamepad fill separate Bindings, and the table name also tells read_bindings
        // whether to parse key names or button names.
        std::string key(k.str());
        if (key == "keyboard" || key == "gamepad")
            read_bindings(r, table_of(v, key), key, key == "keyboard", key == "keyboard" ? out.keyboard : out.gamepad);
        else if (key == "video" || key == "audio" || key == "paths")
            read_table(r, table_of(v, key), key, out);
        else if (key == "pause_on_focus_loss")
            out.pause_on_focus_loss = get_bool(v, key);
        else if (key == "fast_forward_toggle")
            out.fast_forward_toggle = get_bool(v, key);
        else if (key == "fast_forward_cap") {
            out.fast_forward_cap = get_int(v, key, 0, MAX_FAST_FORWARD_CAP);
            // A cap of 1 would be normal speed, so only 0 (no limit) or 2 to MAX_FAST_FORWARD_CAP
            // is accepted.
            if (out.fast_forward_cap == 1)
                throw Problem{line_of(v), "fast_forward_cap must be 0 (no limit) or from 2 to " +
                                              std::to_string(MAX_FAST_FORWARD_CAP)};
        } else
            unknown_key(r, k, "");
    }
}

// The problem as it goes on the error line: names from the file may hold control characters
// (a quoted key "a\nb"), which are written as escapes so that the line stays one line.
std::string one_line(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Newline and tab get their familiar escapes, and other control bytes and DEL become \xNN.
        // Bytes from 0x80 up pass through, so UTF-8 names stay readable.
        auto u = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (u < 0x20 || u == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", u);
            out += escape;
        } else
            out += c;
    }
    return out;
}

} // namespace

// Gamepad codes are SDL button numbers; a number SDL has no name for gives an empty string, which
// the writer reports as an unnamed input.
std::string input_name(bool keyboard, int32_t code) {
    if (!keyboard) {
        const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(code));
        return name ? name : "";
    }
    // The key name is looked up without the modifier bits, which are then added back as prefixes.
    std::string name = SDL_GetKeyName(code & ~Input::MOD_MASK);
    if (name.empty())
        return name;
    // "Ctrl+Alt+Shift+" in that order; the reader takes any order.
    for (const Modifier& m : {MODIFIERS[2], MODIFIERS[0], MODIFIERS[1]}) // Shift, Alt, Ctrl prepended
        if (code & m.bit)
            name = m.prefix + name;
    // For Ctrl and Shift on F1, the prefixes give "Shift+F1" first, then "Ctrl+Shift+F1".
    return name;
}

std::optional<int32_t> input_code(bool keyboard, const std::string& name, bool hot_key) {
    try {
        return keyboard ? key_code(name, hot_key, 0, "") : button_code(name, 0, "");
    } catch (const Problem&) {
        return std::nullopt;
    }
}

// An empty XDG_CONFIG_HOME counts as unset; when HOME is unset too, the path starts at the root as
// "/.config/tavo/config.toml".
std::string default_path() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg)
        return std::string(xdg) + "/tavo/config.toml";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/tavo/config.toml";
}

std::optional<std::string> parse(const std::string& text, const std::string& path, Settings& out) {
    return parse_known(text, path, out, false);
}

std::optional<std::string> parse_known(const std::string& text, const std::string& path, Settings& out,
                                       bool skip_unknown) {
    // Works on a copy, so a file that fails partway through leaves out untouched; out is assigned
    // only after the whole file has been read.
    Settings result = out;
    try {
        toml::table root = toml::parse(text, path);
        read_settings(Reading{skip_unknown}, root, result);
    } catch (const toml::parse_error& e) {
        // toml++ syntax errors and Problem values both come out as one "path:line: message" line.
        return path + ":" + std::to_string(e.source().begin.line) + ": " + one_line(e.description());
    } catch (const Problem& p) {
        return path + ":" + std::to_string(p.line) + ": " + one_line(p.what);
    }
    out = result;
    return std::nullopt;
}

std::optional<std::string> load(const std::string& path, bool must_exist, Settings& out) {
    // A folder is refused up front with a plain reason, rather than being left to fopen or fread.
    if (std::filesystem::is_directory(path))
        return path + ": cannot read the config file: it is a folder";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A missing file is accepted only when the player did not name it; any other failure to open,
    // such as missing permission, is an error even then.
    if (!f) {
        if (!must_exist && !std::filesystem::exists(path))
            return std::nullopt;
        return path + ": cannot read the config file: " + std::strerror(errno);
    }
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    // A file that opens but fails to read is an error, never an empty file's defaults.
    int error = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (error)
        return path + ": cannot read the config file: " + std::strerror(error);
    // The text is parsed over whatever out already holds.
    return parse(text, path, out);
}

} // namespace Config
