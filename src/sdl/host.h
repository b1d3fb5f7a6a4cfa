#pragma once
// The player's window: the event loop, the paced frame loop, presenting, the hot keys, the
// gamepad and the window title.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frontend/input.h"
#include "frontend/movie_session.h"
#include "frontend/notices.h"
#include "frontend/pacer.h"
#include "sdl/config.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct _SDL_GameController;
union SDL_Event;

namespace Host {

constexpr int WINDOW_WIDTH = 512;
constexpr int WINDOW_HEIGHT = 480;

struct Rect;

// What the session needs besides the settings.
struct Session {
    std::string cartridge_path; // as typed: the title shows its file name, screenshots are named after it
    bool frame_image = true;    // write the frame image file after every frame
    int64_t max_frames = -1;    // stop after this many frames; -1: until the player quits
    // After every host frame, told whether the machine finished a frame (a debugger may hold it
    // stopped, and the window keeps drawing): false ends the run.
    std::function<bool(bool frame_done)> after_frame;
    bool debug_ui = false; // open the debugger windows at start
    // A script's hooks (none: no script). Before each frame: the pad bits it runs with, given the
    // player's (or a playing movie's). After each frame the machine finished, before it is shown.
    // After the picture is drawn at `picture`. When a state or a movie's start was loaded (`reset`:
    // the machine was switched off and on for a movie).
    std::function<uint16_t(uint16_t pad)> script_input = nullptr;
    std::function<void()> script_frame = nullptr;
    std::function<void(SDL_Renderer* renderer, const Rect& picture)> script_draw = nullptr;
    std::function<void(bool reset)> script_machine_replaced = nullptr;
};

struct State {
    Config::Settings settings;
    Session session;
    // The run's movies, set by the caller after initialize (none: the hot keys for movies do
    // nothing), and where the record hot key writes ("": <cartridge file stem>.tmv beside the save
    // file).
    MovieSession::State* movies = nullptr;
    std::string record_path;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    _SDL_GameController* pad = nullptr; // the first connected controller drives the pad
    int32_t pad_instance = -1;          // its joystick instance id; -1 for none
    Input::State input;
    Pacer::State pacer;
    bool quit = false;
    bool paused = false;
    bool fast_forward = false;
    bool hidden = false;           // minimised or hidden: the output is muted
    bool focus_paused = false;     // paused because the window lost focus
    bool rewinding = false;        // the rewind key is held: each frame steps back instead of running
    bool mid_frame = false;        // a debugger stopped the machine inside a frame
    bool muted = false;            // what the sound path was last told
    bool vsync = true;             // presents may wait for the display (off when the environment says so)
    std::string title;             // what the title bar shows now
    std::string message;           // a slot's save or load, shown after the title for a while
    int64_t message_until_ns = -1; // when the message goes; -1 until the next frame sets it
    int64_t frames_run = 0;

    // The window of --gui: without a game the window shows only what `draw_overlay` draws, and the
    // hot keys that act on the machine do nothing.
    bool has_game = true;
    // Sees every event first; true: it took the event (a menu, a text field, a key being rebound).
    std::function<bool(const SDL_Event&)> event_hook;
    // Draws over the picture, just before it is presented.
    std::function<void()> draw_overlay;
    // Told each message the title shows (a slot saved, a screenshot written), with `error` when
    // something was refused or could not be written.
    std::function<void(Notices::Kind kind, const std::string& text, bool error)> message_hook;
    // Called once a pass of the frame loop, between frames, after the events: what the window asked
    // for while drawing runs here.
    std::function<void()> between_frames;
    int top_inset = 0;       // rows at the top the picture leaves free (the menu bar)
    bool leave_loop = false; // frame_loop returns without quitting: the window opens another game
    int64_t last_present_ns = 0;
    std::vector<uint8_t> undo_state; // the machine just before the last state load; empty: none
};

// Sets up SDL2 video and the window; on failure prints why and ends the process with status 1.
void initialize(State& s, const Config::Settings& settings, const Session& session);
void shutdown(State& s);

// Handles every waiting event: keys, gamepad buttons and sticks, hot-plugging, window changes.
void pump_events(State& s);

// Called on every pass of the frame loop: a slot's message leaves the title MESSAGE_NS after the
// first pass that saw it.
void expire_message(State& s, int64_t now_ns);

// Starts the rewind buffer afresh from the machine as it is now (built, or a state loaded).
void start_rewind(State& s);

// One step of the frame loop: while rewinding, the machine goes back one recorded frame (or
// holds when none is left); otherwise it runs a frame with the pad the player holds and records
// it. Presents the resulting picture when `present`. Returns whether the machine finished a frame.
bool step_frame(State& s, bool present);

// Pauses the machine as the pause key does (a script's emu.pause).
void pause(State& s);

// Runs frames until the player quits (or max_frames have run), paced at the console's rate. With
// a game it returns also when `leave_loop` is set; without one it draws the window until then.
void frame_loop(State& s);

// What a hot key does, asked for from a menu: fast-forward toggles.
void act(State& s, Input::Action action);
// Puts the machine back as it was before the last state load (a slot, a dropped state file).
// False when there is nothing to undo.
bool undo_load(State& s);
// Loads a state file into the running machine the way a slot is loaded (the load can be undone).
bool load_state_file(State& s, const std::string& path);
// The game changed (opened, closed): the title, the picture and the undo follow.
void game_changed(State& s, const std::string& cartridge_path, bool has_game);
bool is_fullscreen(const State& s);
void set_fullscreen(State& s, bool on);
// Shows a message the way a slot's is shown: in the title for a while, and to `message_hook`.
void show_message(State& s, const std::string& message, bool error = false, Notices::Kind kind = Notices::Kind::Slot);
// Redraws the window now (the picture as it is, and the overlay).
void redraw(State& s);

// Where the picture goes in a window (or screen) of out_w x out_h pixels: the largest rectangle
// of the console's shape that fits, centred (letterbox), in whole multiples only with integer
// scaling (never smaller than one).
struct Rect {
    int x, y, w, h;
};
Rect picture_rect(int out_w, int out_h, bool integer_scaling);

// How long a slot's message stays in the title.
constexpr int64_t MESSAGE_NS = 2'000'000'000;

// The window title for the current state: "Tavo - <cartridge file name>" plus "(paused)",
// "(rewind)" or "(fast-forward)", then the movies' words ("(recording) 1234").
std::string title_for(const std::string& cartridge_path, bool paused, bool fast_forward, bool rewinding = false,
                      const std::string& movie = "");

// The record hot key's file without --record: the save file's path with ".tmv" in place of ".sav".
std::string default_movie_path(const std::string& cartridge_path);

} // namespace Host
