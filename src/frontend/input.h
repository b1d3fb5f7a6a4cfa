#pragma once
// Host keys and gamepad buttons to the console pad's bits and to the player's hot keys. Keys are
// SDL key codes and buttons SDL game controller button numbers, but nothing here calls SDL, so
// tests can drive the mapping with plain numbers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace Input {

// The state slots the hot keys save to and load from, numbered from 1.
constexpr int STATE_SLOTS = 9;

// What a hot key does. New actions go at the end and get a name in `ACTION_NAMES`; the save and
// load actions of the state slots follow each other in slot order.
enum class Action : uint8_t {
    Pause,
    FrameAdvance,
    FastForward,
    Screenshot,
    Fullscreen,
    DumpVideo,
    SaveState1,
    SaveState9 = SaveState1 + STATE_SLOTS - 1,
    LoadState1,
    LoadState9 = LoadState1 + STATE_SLOTS - 1,
    Rewind,
    RecordMovie, // starts recording a movie, or stops and writes it
    PlayMovie,   // plays the last movie recorded
    DebugWindows, // opens and closes the debugger windows
    Count
};

// The names the config file uses for the actions, in `Action` order.
constexpr std::array<const char*, static_cast<std::size_t>(Action::Count)> ACTION_NAMES = {
    "pause",        "frame_advance", "fast_forward", "screenshot",   "fullscreen",   "dump_video",   "save_state_1",
    "save_state_2", "save_state_3",  "save_state_4", "save_state_5", "save_state_6", "save_state_7", "save_state_8",
    "save_state_9", "load_state_1",  "load_state_2", "load_state_3", "load_state_4", "load_state_5", "load_state_6",
    "load_state_7", "load_state_8",  "load_state_9", "rewind",       "record_movie", "play_movie",   "debug_windows"};

// A hot key's press or release, as the event loop reports it.
struct HotKey {
    Action action;
    bool pressed;
};

// Hot keys taken with a modifier (Alt+Return) carry these bits on top of the key code; SDL key
// codes never use bits 24-29.
constexpr int32_t MOD_SHIFT = 1 << 24;
constexpr int32_t MOD_CTRL = 1 << 25;
constexpr int32_t MOD_ALT = 1 << 26;
constexpr int32_t MOD_MASK = MOD_SHIFT | MOD_CTRL | MOD_ALT;

// The left stick counts as a direction once it is this far out (of 32767): about 40 %.
constexpr int STICK_THRESHOLD = 13000;

enum class Axis : uint8_t { LeftX, LeftY };

struct Binding {
    uint16_t pad_mask = 0; // console pad bits; 0 when the input is a hot key
    int action = -1;       // Action, or -1 for none
};

struct State {
    std::unordered_map<int32_t, Binding> keys;    // key code -> binding
    std::unordered_map<int32_t, Binding> buttons; // controller button -> binding
    std::unordered_set<int32_t> held_keys;        // keys bound to the pad that are down
    std::unordered_set<int32_t> held_buttons;     // buttons bound to the pad that are down
    uint16_t stick_bits = 0;                      // directions the left stick points to
    int32_t stick_x = 0, stick_y = 0;             // the left stick's last position
};

void initialize(State& s);

// Binds a key or button to pad bits or to an action. An input keeps its first binding; a
// second one for the same input is ignored.
void bind_key(State& s, int32_t key, uint16_t pad_mask);
void bind_key_action(State& s, int32_t key, Action action);
void bind_button(State& s, int32_t button, uint16_t pad_mask);
void bind_button_action(State& s, int32_t button, Action action);

// Feed one event. When the input is a hot key, fills `hot` and returns true. Auto-repeated key
// presses are the caller's to drop.
// `mods` are the MOD_* bits held: a hot key bound with exactly these modifiers wins over the
// plain key.
bool handle_key(State& s, int32_t key, int32_t mods, bool pressed, HotKey* hot);
bool handle_button(State& s, int32_t button, bool pressed, HotKey* hot);
void handle_axis(State& s, Axis axis, int32_t value);
// A controller was unplugged: whatever it held is released.
void release_pad(State& s);

// The pad bits the keyboard and the controller hold together.
uint16_t pad_bits(const State& s);

} // namespace Input
