#pragma once
// The player's settings: defaults, overridden by the TOML config file.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frontend/input.h"

namespace Config {

// The console's buttons as the config file names them, with their pad bits.
struct PadButton {
    const char* name;
    uint16_t mask;
};
constexpr int PAD_BUTTON_COUNT = 11;
extern const std::array<PadButton, PAD_BUTTON_COUNT> PAD_BUTTONS;

constexpr int ACTION_COUNT = static_cast<int>(Input::Action::Count);

// Key codes (SDL key codes, with Input::MOD_* bits for hot keys taken with a modifier) or
// controller button numbers bound to each console button and each hot key.
struct Bindings {
    std::array<std::vector<int32_t>, PAD_BUTTON_COUNT> pad;
    std::array<std::vector<int32_t>, ACTION_COUNT> actions;
    bool operator==(const Bindings&) const = default;
};

struct Settings {
    Bindings keyboard;
    Bindings gamepad;
    int scale = 2;                // window size in multiples of 256 x 240
    bool fullscreen = false;      // start in desktop fullscreen
    bool integer_scaling = false; // only whole multiples of the picture
    int volume = 100;             // 0-100
    bool mute = false;
    std::string screenshots; // folder; empty: the cartridge's folder
    bool pause_on_focus_loss = false;
    bool fast_forward_toggle = false; // the fast-forward key toggles instead of acting while held
    int fast_forward_cap = 0;         // fast-forward speed limit in times normal speed; 0: none
    bool operator==(const Settings&) const = default;
};

// The defaults: the keys and buttons listed in README.
Settings defaults();

// "$XDG_CONFIG_HOME/tavo/config.toml", or "~/.config/tavo/config.toml" when that is unset.
std::string default_path();

// Reads settings from the TOML text of the file `path` over the defaults in `out`. Returns the
// one line that describes what is wrong ("<path>:<line>: <problem>"), or nothing when it was read.
std::optional<std::string> parse(const std::string& text, const std::string& path, Settings& out);

// `parse`, optionally skipping the keys the program does not know instead of refusing them.
std::optional<std::string> parse_known(const std::string& text, const std::string& path, Settings& out,
                                       bool skip_unknown);

// Reads the file: a missing file leaves the defaults when `must_exist` is false (the default
// path), and is an error when the player named it. Returns the error line like `parse`.
std::optional<std::string> load(const std::string& path, bool must_exist, Settings& out);

// Writes to the file at `path` the settings that differ between `before` and `after`, keeping every
// other line's setting and every key the program does not know; a missing file is created. The
// result reads back with `load` to `after`. Returns the error line, or nothing when written.
std::optional<std::string> write_changes(const std::string& path, const Settings& before, const Settings& after);

// An input's name as the config file writes it ("Alt+Return", "F1"; a gamepad's "dpup"), empty
// when it has none; and the input a name stands for, as the file reads it: nothing for an unknown
// name, or for a key with modifiers when `hot_key` is false.
std::string input_name(bool keyboard, int32_t code);
std::optional<int32_t> input_code(bool keyboard, const std::string& name, bool hot_key);

// Binds everything in `b` into `input`: keys when `keyboard`, else controller buttons.
void apply(const Bindings& b, bool keyboard, Input::State& input);

} // namespace Config
