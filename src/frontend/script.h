#pragma once
// A Lua script beside the game (Lua 5.4 through its plain C API, the C++ build so that a script's
// error unwinds our frames): it reads and writes the machine between instructions and frames
// through the machine header, hears of frames, input, resets, state loads, accesses and
// instructions through callbacks, sets the pad, and draws shapes over the picture. A script can
// neither stop the emulator nor hold it: an error or a callback that runs longer than one second
// stops the script (its callbacks and hooks go), never the machine. docs/scripting.md is its
// user's guide.
//
// A front end drives one session: load before the machine is built (a script that cannot be read
// or compiled is refused there), start once it is powered on (the script's body runs), input
// before every frame, frame_done after every frame the machine finished, notify on a reset or a
// state load by the player, finish when the run ends.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct lua_State;

namespace Script {

// A headless run whose script stopped with an error or ran away ends with this status (the run
// control's are 1 and 2, a movie's 3).
constexpr int STATUS_FAILED = 4;
constexpr int64_t CALLBACK_LIMIT_NS = 1'000'000'000; // host time a body or callback may run
constexpr size_t MEMORY_LIMIT = size_t{256} << 20;   // what the script's Lua state may allocate
constexpr size_t MAX_SHAPES = 4096;                  // drawn for one frame
constexpr size_t MAX_TEXT = 1024;                    // bytes of one gui.text

struct Settings {
    bool io = false;      // --script-io: io, os, require/package, dofile/loadfile, binary chunks
    bool verbose = false; // an error's line comes with the Lua traceback
    bool window = false;  // emu.pause pauses a window (headless it does nothing)
};

// What the script drew over the picture for the coming frame, in the machine's pixels (0-255
// across, 0-239 down); the host scales it with the picture.
struct Shape {
    enum class Kind : uint8_t { Text, Rect };
    Kind kind;
    int x, y, w, h;  // a rectangle's size; text: unused
    uint32_t colour; // 0xAARRGGBB (alpha 0xFF: opaque)
    bool fill;
    std::string text;
};

// A callback the script set: its kind, the range or address of a hook, and its function in the
// Lua registry.
struct Callback {
    enum class Kind : uint8_t { Frame, Input, Reset, StateLoad, Exit, Write, Read, Exec };
    int id;
    Kind kind;
    uint32_t addr;
    uint32_t length;
    int ref;
};

struct State {
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State(); // closes a script the run left without finish (a start-up that failed after load)

    lua_State* L = nullptr;
    std::string path; // as typed, for messages
    Settings settings;
    bool active = false;          // started and not stopped: its callbacks run
    bool failed = false;          // stopped by an error or a runaway callback
    std::string error;            // the line that said why
    std::optional<int> exit_code; // emu.exit(code): the run ends after the callback
    bool pause_requested = false; // emu.pause: the window takes it (and clears it)
    std::vector<Shape> shapes;
    std::vector<Callback> callbacks; // in the order they were set
    int next_id = 1;
    int hook_depth = 0;      // inside a memory or exec hook: no state load or save
    bool in_input = false;   // inside the input step: pad.get sees the coming frame's pad
    uint16_t player_pad = 0; // the coming frame's pad before the script's changes
    uint16_t pad_mask = 0;   // buttons the script set for the coming frame
    uint16_t pad_bits = 0;   // and how
    uint16_t frame_mask = 0; // the buttons the script set for the frame running now
    uint16_t frame_bits = 0;
    bool movie_playing = false; // a movie's input stands: pad.set is an error
    int64_t deadline_ns = -1;   // the running body or callback must end by then; -1: none running
    size_t memory = 0;          // bytes the Lua state holds
    // After the script's own state.load: the host's movie and rewind follow the machine.
    std::function<void()> state_loaded;
};

// Reads and compiles the script (nothing runs yet): the line to print when it is refused
// ("Cannot load script <path>: <reason>"), or nothing.
std::optional<std::string> load(State& s, const std::string& path, const Settings& settings);

// With the machine powered on (and any state or movie start in place): runs the script's body.
void start(State& s);

// Before each frame the machine runs: clears the shapes, runs the input callbacks, and returns the
// pad bits the frame runs with (the player's, or a playing movie's, with the script's changes).
// While a debugger holds the machine inside a frame (`frame_start` false) it runs nothing and
// keeps the script's changes of that frame.
uint16_t input(State& s, uint16_t pad, bool movie_playing, bool frame_start = true);
// After each frame the machine finished.
void frame_done(State& s);

enum class Event { Reset, StateLoad };
// The player reset the machine or loaded a state (a slot, a movie's start).
void notify(State& s, Event event);

// The run ends: runs the exit callbacks, removes the hooks and closes the script.
void finish(State& s);

// The run should end now: emu.exit was called, or (headless) the script stopped with an error.
bool ends_run(const State& s, bool headless);
// The status the run ends with, when the script decides it: emu.exit's code, or STATUS_FAILED
// for a headless run whose script stopped.
std::optional<int> exit_status(const State& s, bool headless);

} // namespace Script
