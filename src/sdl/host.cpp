/*
 * Host drives the SDL window around the machine: initialize creates the window, renderer,
 * streaming texture, input maps and pacer, and shutdown tears them down in reverse. frame_loop
 * repeatedly pumps events, runs the between_frames hook, asks the pacer whether a frame is due,
 * then steps the machine (or the rewind buffer) and presents the picture with any overlay on top.
 * Keyboard and gamepad hot keys and the menus' act calls all end in on_hot_key, which sets pause,
 * fast-forward and rewind, saves and loads slots, records and plays movies, and takes screenshots.
 * The paused, fast_forward, rewinding and hidden flags in State decide both the window title and
 * the mute. States are captured or restored only while mid_frame is false, and game_changed must
 * be called when the cartridge changes so the rewind buffer and per-game flags start fresh.
 */
#include "sdl/host.h"

#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "frontend/cartridge_files.h"
#include "frontend/frame_output.h"
#include "frontend/report.h"
#include "frontend/rewind.h"
#include "frontend/slots.h"
#include "frontend/state_file.h"
#include "machine/machine.h"
#include "sdl/debug_ui.h"
#include "sdl/screenshot.h"

namespace Host {

namespace {

// Two bytes per pixel, matching the ARGB1555 texture that initialize creates.
constexpr int FRAME_PITCH = Machine::FRAME_WIDTH * 2; // bytes per row of the 16-bit frame
// The loop never sleeps longer than this, so keys and window events stay responsive.
constexpr int64_t MAX_SLEEP_NS = 2'000'000;
// A paused game's window is redrawn this often, so its menus answer.
constexpr int64_t OVERLAY_REDRAW_NS = 16'000'000;

// A steady clock, so pacing and message timeouts do not jump when the wall clock is changed.
int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Called often (after every movie frame, for instance), so SDL is only asked to change the title
// when the text actually differs from the one last set.
void update_title(State& s) {
    std::string title = !s.has_game ? std::string("Tavo")
                                    : title_for(s.session.cartridge_path, s.paused, s.fast_forward, s.rewinding,
                                                s.movies ? MovieSession::title(*s.movies) : "");
    if (!s.message.empty())
        title += " - " + s.message;
    if (title != s.title) {
        s.title = title;
        SDL_SetWindowTitle(s.window, title.c_str());
    }
}

// The sound path is muted (with its short fade) whenever the player is not hearing the game at
// its own pace.
void update_mute(State& s) {
    bool muted = s.paused || s.fast_forward || s.rewinding || s.hidden;
    if (muted != s.muted) {
        s.muted = muted;
        Machine::set_mute(muted);
    }
}

// Unlike set_fast_forward there is no early return: the pacer is told again even when the flag
// does not change.
void set_paused(State& s, bool paused) {
    s.paused = paused;
    Pacer::set_paused(s.pacer, paused);
    update_title(s);
    update_mute(s);
}

// An unchanged value returns early, so the pacer and vsync are not touched again. Vsync is
// switched only when the environment allowed it at start-up; otherwise it stays off.
void set_fast_forward(State& s, bool on) {
    if (on == s.fast_forward)
        return;
    s.fast_forward = on;
    Pacer::set_fast_forward(s.pacer, on, s.settings.fast_forward_cap);
    if (s.vsync)
        SDL_RenderSetVSync(s.renderer, Pacer::wants_vsync(s.pacer) ? 1 : 0);
    update_title(s);
    update_mute(s);
}

void present(State& s) {
    // The picture is fitted into the area below top_inset (the menu bar) and then moved down by
    // it; max(1, ...) keeps the height positive when the inset fills the window.
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(s.renderer, &out_w, &out_h);
    Rect r = picture_rect(out_w, std::max(1, out_h - s.top_inset), s.settings.integer_scaling);
    r.y += s.top_inset;
    SDL_Rect dest = {r.x, r.y, r.w, r.h};
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);
    if (s.has_game) {
        SDL_RenderCopy(s.renderer, s.texture, nullptr, &dest);
        if (s.session.script_draw)
            s.session.script_draw(s.renderer, r);
    }
    // The debugger's highlighted object is given in frame coordinates and scaled into dest,
    // multiplying before dividing so integer division loses little; with r.w twice FRAME_WIDTH, an
    // object at x 10 is boxed at r.x + 20.
    if (const auto o = s.has_game ? DebugUi::highlighted_object()
                                  : std::nullopt) { // the object under the mouse in the debugger's list
        const SDL_Rect box = {r.x + o->x * r.w / Machine::FRAME_WIDTH, r.y + o->y * r.h / Machine::FRAME_HEIGHT,
                              o->w * r.w / Machine::FRAME_WIDTH, o->h * r.h / Machine::FRAME_HEIGHT};
        SDL_SetRenderDrawColor(s.renderer, 255, 255, 0, 255);
        SDL_RenderDrawRect(s.renderer, &box);
    }
    // The overlay is drawn last so menus and messages lie over the game picture and the highlight
    // box.
    if (s.draw_overlay)
        s.draw_overlay();
    SDL_RenderPresent(s.renderer);
    // frame_loop compares against this to redraw a paused or gameless window no more often than
    // OVERLAY_REDRAW_NS.
    s.last_present_ns = now_ns();
}

void show_frame(State& s) {
    SDL_UpdateTexture(s.texture, nullptr, Machine::frame(), FRAME_PITCH);
    present(s);
}

// A state was loaded into the running machine (a slot, a state file, an undone load).
void machine_loaded(State& s) {
    // The movie, the script and the rewind buffer are each told first, and the picture is shown
    // last so it matches what they now hold.
    if (s.movies)
        MovieSession::rewound(*s.movies, false); // re-recording from the loaded frame
    if (s.session.script_machine_replaced)
        s.session.script_machine_replaced(false);
    start_rewind(s); // the recorded past belongs to the machine before the load
    show_frame(s);   // a paused window shows the loaded picture at once
}

void on_slot_key(State& s, Input::Action action) {
    using Input::Action;
    // The save actions come before the load actions in the enum, so the slot is the offset from
    // the first of its kind plus one: SaveState3 gives slot 3, and LoadState1 gives slot 1.
    bool saving = action <= Action::SaveState9;
    int slot = static_cast<int>(action) - static_cast<int>(saving ? Action::SaveState1 : Action::LoadState1) + 1;
    if (s.mid_frame) {
        // A debugger holds the machine inside a frame; a state is a machine between frames.
        std::printf("State slot %d: the machine is stopped inside a frame; continue it first\n", slot);
        show_message(s, "slot " + std::to_string(slot) + ": stopped inside a frame");
        return;
    }
    // The current machine is captured before a load so undo_load can return to it; undo_state is
    // replaced only when the load succeeds, so a failed load keeps the earlier undo point.
    std::vector<uint8_t> before;
    if (!saving)
        Machine::capture_state(before);
    Slots::Outcome out =
        saving ? Slots::save(s.session.cartridge_path, slot) : Slots::load(s.session.cartridge_path, slot);
    if (out.ok && !saving)
        s.undo_state = std::move(before);
    if (out.ok && saving && s.movies)
        MovieSession::slot_saved(*s.movies);
    if (out.ok && !saving) {
        machine_loaded(s);
    }
    show_message(s, out.title, !out.ok);
}

// Starts recording from this frame, or stops and writes the movie.
void on_record_key(State& s) {
    // Only reached through on_hot_key, which checks that s.movies is set.
    MovieSession::State& m = *s.movies;
    // The same key toggles: while recording it stops and writes, and that works even inside a
    // frame because the mid_frame check comes after it.
    if (MovieSession::recording(m)) {
        bool written = MovieSession::stop_recording(m);
        show_message(s, written ? "movie written" : "cannot write the movie", !written, Notices::Kind::Movie);
        return;
    }
    if (s.mid_frame) {
        std::printf("Movie: the machine is stopped inside a frame; continue it first\n");
        return;
    }
    // A record path set in State wins over the one derived from the cartridge.
    std::string path = s.record_path.empty() ? default_movie_path(s.session.cartridge_path) : s.record_path;
    MovieSession::record(m, path, false);
    Frontend::report("Recording movie %s\n", path.c_str());
    if (s.message_hook)
        s.message_hook(Notices::Kind::Movie, "recording " + std::filesystem::path(path).filename().string(), false);
    update_title(s);
}

// Plays the last movie recorded from its start.
void on_play_key(State& s) {
    MovieSession::State& m = *s.movies;
    if (s.mid_frame) {
        std::printf("Movie: the machine is stopped inside a frame; continue it first\n");
        return;
    }
    // A recording in progress is stopped first so the file just written is the one played; if it
    // cannot be written, nothing plays.
    if (MovieSession::recording(m) && !MovieSession::stop_recording(m))
        return;
    // The last path the movie session recorded comes first, then State's record path, then the
    // path derived from the cartridge.
    std::string path = m.record_path.empty()
                           ? (s.record_path.empty() ? default_movie_path(s.session.cartridge_path) : s.record_path)
                           : m.record_path;
    Movie::File movie;
    std::optional<std::string> line = MovieSession::load(path, m.images, movie);
    // Read before the movie is moved into play, after which this object is no longer used.
    const bool from_power_on = !movie.start_is_state;
    if (!line)
        line = MovieSession::play(m, path, std::move(movie), true);
    if (line) {
        Frontend::report("%s\n", line->c_str());
        show_message(s, "movie refused", true, Notices::Kind::Movie);
        return;
    }
    Frontend::report("Playing movie %s\n", path.c_str());
    // The script learns whether playback restarted the machine from power-on or from a saved
    // state.
    if (s.session.script_machine_replaced)
        s.session.script_machine_replaced(from_power_on);
    start_rewind(s);
    show_frame(s);
    update_title(s);
}

void toggle_fullscreen(State& s) { set_fullscreen(s, !is_fullscreen(s)); }

// The hot keys that need no machine.
bool works_without_game(Input::Action action) { return action == Input::Action::Fullscreen; }

// Without a game only Fullscreen gets through. Fast-forward and rewind react to both press and
// release, so holding the key holds the mode (fast-forward toggles on press when
// fast_forward_toggle is set); every other action acts only on press.
void on_hot_key(State& s, Input::HotKey hot) {
    using Input::Action;
    if (!s.has_game && !works_without_game(hot.action))
        return;
    if (hot.action == Action::FastForward) {
        if (s.settings.fast_forward_toggle) {
            if (hot.pressed)
                set_fast_forward(s, !s.fast_forward);
        } else {
            set_fast_forward(s, hot.pressed);
        }
        return;
    }
    if (hot.action == Action::Rewind) {
        s.rewinding = hot.pressed;
        update_title(s);
        update_mute(s);
        return;
    }
    if (!hot.pressed)
        return;
    // Relies on SaveState1 through LoadState9 being one contiguous run of the enum.
    if (hot.action >= Action::SaveState1 && hot.action <= Action::LoadState9) {
        on_slot_key(s, hot.action);
        return;
    }
    // Without a movie session these keys fall through to the switch, whose default ignores them.
    if ((hot.action == Action::RecordMovie || hot.action == Action::PlayMovie) && s.movies) {
        if (hot.action == Action::RecordMovie)
            on_record_key(s);
        else
            on_play_key(s);
        return;
    }
    switch (hot.action) {
    case Action::Pause:
        // A manual pause clears focus_paused, so regaining focus does not undo a pause the player
        // chose.
        s.focus_paused = false;
        set_paused(s, !s.paused);
        break;
    case Action::FrameAdvance: Pacer::request_frame_advance(s.pacer); break;
    case Action::Screenshot: {
        std::string file =
            FrameOutput::take_screenshot(Machine::frame(), s.session.cartridge_path, s.settings.screenshots);
        if (s.message_hook)
            s.message_hook(Notices::Kind::Screenshot,
                           file.empty() ? "cannot write the screenshot"
                                        : "screenshot " + std::filesystem::path(file).filename().string(),
                           file.empty());
        break;
    }
    case Action::Fullscreen: toggle_fullscreen(s); break;
    // The void cast gives both branches of the conditional the same type.
    case Action::DebugWindows: DebugUi::is_open() ? DebugUi::close() : void(DebugUi::open(s.window)); break;
    case Action::DumpVideo:
        FrameOutput::write_dump(FrameOutput::DUMP_FILE, Machine::video_dump());
        std::printf("[Video] F11: video memories dumped to emudump.bin\n");
        break;
    default: break;
    }
}

// Opens only the first device that is a game controller, and only while none is open; its instance
// id is kept so events from other devices are ignored.
void open_first_pad(State& s) {
    for (int i = 0; i < SDL_NumJoysticks() && !s.pad; i++) {
        if (!SDL_IsGameController(i))
            continue;
        s.pad = SDL_GameControllerOpen(i);
        if (s.pad) {
            s.pad_instance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(s.pad));
            std::printf("Gamepad connected: %s\n", SDL_GameControllerName(s.pad));
        }
    }
}

// Input is told the pad is gone, and pad_instance goes back to -1 so no later event matches it.
void close_pad(State& s) {
    if (!s.pad)
        return;
    SDL_GameControllerClose(s.pad);
    s.pad = nullptr;
    s.pad_instance = -1;
    Input::release_pad(s.input);
}

// Hiding or minimising mutes through the hidden flag. Focus loss pauses only a running game and
// marks the pause with focus_paused, so focus gain undoes that pause and no other.
void handle_window_event(State& s, const SDL_WindowEvent& ev) {
    switch (ev.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
        s.hidden = false;
        update_mute(s);
        break;
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED:
        s.hidden = true;
        update_mute(s);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (s.settings.pause_on_focus_loss && !s.paused) {
            s.focus_paused = true;
            set_paused(s, true);
        }
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        if (s.focus_paused) {
            s.focus_paused = false;
            set_paused(s, false);
        }
        break;
    case SDL_WINDOWEVENT_CLOSE: s.quit = true; break; // with the debugger's window open, no SDL_QUIT comes
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        // Exposed or resized windows are redrawn here only when paused, because a running game
        // presents every frame anyway.
        if (s.paused)
            present(s); // nothing else redraws a paused picture
        break;
    default: break;
    }
}

// SDL's combined masks cover both left and right keys; each is mapped onto Input's own modifier
// bits.
int32_t key_mods(uint16_t mod) {
    int32_t m = 0;
    if (mod & KMOD_SHIFT)
        m |= Input::MOD_SHIFT;
    if (mod & KMOD_CTRL)
        m |= Input::MOD_CTRL;
    if (mod & KMOD_ALT)
        m |= Input::MOD_ALT;
    return m;
}

} // namespace

// Fits the frame into the output keeping its aspect ratio and centres it. If out_w is 2.5 times
// FRAME_WIDTH and out_h 3 times FRAME_HEIGHT, scale is 2.5, or 2 with integer scaling; integer
// scaling never goes below 1.
Rect picture_rect(int out_w, int out_h, bool integer_scaling) {
    double scale = std::min(double(out_w) / Machine::FRAME_WIDTH, double(out_h) / Machine::FRAME_HEIGHT);
    if (integer_scaling)
        scale = std::max(1.0, std::floor(scale));
    int w = static_cast<int>(Machine::FRAME_WIDTH * scale);
    int h = static_cast<int>(Machine::FRAME_HEIGHT * scale);
    return {(out_w - w) / 2, (out_h - h) / 2, w, h};
}

// Cuts the length of ".sav" off the end of the save path and puts ".tmv" in its place, so
// dir/game.sav becomes dir/game.tmv.
std::string default_movie_path(const std::string& cartridge_path) {
    std::string save = Cartridge::derive_sram_path(cartridge_path);
    return save.substr(0, save.size() - std::string(".sav").size()) + ".tmv";
}

// At most one mode is shown, paused taking precedence over rewind and rewind over fast-forward;
// the movie text follows it.
std::string title_for(const std::string& cartridge_path, bool paused, bool fast_forward, bool rewinding,
                      const std::string& movie) {
    std::string title = "Tavo - " + std::filesystem::path(cartridge_path).filename().string();
    if (paused)
        title += " (paused)";
    else if (rewinding)
        title += " (rewind)";
    else if (fast_forward)
        title += " (fast-forward)";
    if (!movie.empty())
        title += " " + movie;
    return title;
}

void initialize(State& s, const Config::Settings& settings, const Session& session) {
    // Every field is reset first, so nothing from an earlier run survives. An SDL failure ends the
    // process with status 1.
    s = State{};
    s.settings = settings;
    s.session = session;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) < 0) {
        std::printf("Failed to initialize SDL2: %s\n", SDL_GetError());
        // A failure must not look like success.
        std::exit(1);
    }
    // Presenting may wait for the display; the pacer, not the display, sets the frame rate.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
    // The environment can turn it off (SDL_RENDER_VSYNC=0); then fast-forward leaves it off too.
    s.vsync = SDL_GetHintBoolean(SDL_HINT_RENDER_VSYNC, SDL_TRUE);
    // Nearest-neighbour scaling keeps the scaled pixels sharp.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // A scale below 1 from the config is raised to 1.
    int scale = std::max(1, settings.scale);
    Uint32 flags = SDL_WINDOW_RESIZABLE | (settings.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_CreateWindowAndRenderer(Machine::FRAME_WIDTH * scale, Machine::FRAME_HEIGHT * scale, flags, &s.window,
                                &s.renderer);
    if (!s.window || !s.renderer) {
        std::printf("Failed to initialize SDL2: %s\n", SDL_GetError());
        std::exit(1);
    }
    // The window cannot shrink below one unscaled frame.
    SDL_SetWindowMinimumSize(s.window, Machine::FRAME_WIDTH, Machine::FRAME_HEIGHT);
    s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB1555, SDL_TEXTUREACCESS_STREAMING,
                                  Machine::FRAME_WIDTH, Machine::FRAME_HEIGHT);
    Input::initialize(s.input);
    // The flag tells Config::apply whether the bindings are keyboard (true) or gamepad (false)
    // ones.
    Config::apply(settings.keyboard, true, s.input);
    Config::apply(settings.gamepad, false, s.input);
    Pacer::initialize(s.pacer);
    update_title(s);
    if (session.debug_ui)
        DebugUi::open(s.window);
}

// The debugger, pad, texture, renderer and window are released in that order before SDL_Quit, and
// the pointers are cleared so nothing points at destroyed objects.
void shutdown(State& s) {
    DebugUi::close();
    close_pad(s);
    SDL_DestroyTexture(s.texture);
    SDL_DestroyRenderer(s.renderer);
    SDL_DestroyWindow(s.window);
    s.texture = nullptr;
    s.renderer = nullptr;
    s.window = nullptr;
    SDL_Quit();
}

// The debugger and then event_hook see each event first, and any event one of them consumes goes
// no further. Key repeats still reach Input::handle_key, but only a fresh press or release fires a
// hot key.
void pump_events(State& s) {
    SDL_Event ev;
    Input::HotKey hot;
    while (SDL_PollEvent(&ev)) {
        if (DebugUi::handle_event(ev))
            continue;
        if (s.event_hook && s.event_hook(ev))
            continue;
        switch (ev.type) {
        case SDL_QUIT: s.quit = true; break;
        case SDL_WINDOWEVENT: handle_window_event(s, ev.window); break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            bool pressed = ev.type == SDL_KEYDOWN;
            if (Input::handle_key(s.input, ev.key.keysym.sym, key_mods(ev.key.keysym.mod), pressed, &hot) &&
                !ev.key.repeat)
                on_hot_key(s, hot);
            break;
        }
        case SDL_CONTROLLERDEVICEADDED: open_first_pad(s); break;
        case SDL_CONTROLLERDEVICEREMOVED:
            // When the pad in use goes away, another connected controller is opened if there is
            // one.
            if (ev.cdevice.which == s.pad_instance) {
                std::printf("Gamepad disconnected\n");
                close_pad(s);
                open_first_pad(s);
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (ev.cbutton.which == s.pad_instance &&
                Input::handle_button(s.input, ev.cbutton.button, ev.type == SDL_CONTROLLERBUTTONDOWN, &hot))
                on_hot_key(s, hot);
            break;
        case SDL_CONTROLLERAXISMOTION:
            // Only the left stick's two axes drive input.
            if (ev.caxis.which == s.pad_instance && ev.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX)
                Input::handle_axis(s.input, Input::Axis::LeftX, ev.caxis.value);
            else if (ev.caxis.which == s.pad_instance && ev.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)
                Input::handle_axis(s.input, Input::Axis::LeftY, ev.caxis.value);
            break;
        default: break;
        }
    }
}

// show_message sets the deadline to -1, and the first call afterwards starts the timer, so a
// message lasts MESSAGE_NS from the next loop pass; a later call at or past the deadline clears it
// and restores the title.
void expire_message(State& s, int64_t now_ns) {
    if (s.message.empty())
        return;
    if (s.message_until_ns < 0) {
        s.message_until_ns = now_ns + MESSAGE_NS;
    } else if (now_ns >= s.message_until_ns) {
        s.message.clear();
        update_title(s);
    }
}

// Empties the buffer and pushes the current machine as the oldest point that rewinding can return
// to.
void start_rewind(State&) {
    Rewind::initialize();
    Rewind::push();
}

// Returns whether a whole frame finished, so rewinding always returns false. Pad bits pass through
// the movie (playback may replace them) and then the script before reaching the machine. A run
// that stops inside a frame sets mid_frame, which blocks states, rewind and movies until it
// finishes.
bool step_frame(State& s, bool present) {
    bool frame_done = false;
    if (s.rewinding) {
        // With nothing older left, or with a debugger holding the machine inside a frame, the
        // picture holds: states are taken and restored only between frames.
        if (!s.mid_frame && Rewind::step_back() && s.movies)
            MovieSession::rewound(*s.movies, true);
    } else {
        uint16_t pad = Input::pad_bits(s.input);
        if (s.movies)
            pad = MovieSession::pad(*s.movies, pad);
        if (s.session.script_input)
            pad = s.session.script_input(pad);
        Machine::set_pad(pad);
        frame_done = Machine::run_frame();
        s.mid_frame = !frame_done;
        if (frame_done && s.movies) {
            MovieSession::frame_done(*s.movies, pad);
            update_title(s); // the frame count
        }
        if (frame_done) {
            Rewind::push();
            s.frames_run++;
            if (s.session.frame_image)
                FrameOutput::write_bmp(FrameOutput::FRAME_IMAGE_FILE, Machine::frame());
            if (s.session.script_frame)
                s.session.script_frame();
        }
    }
    // The pacer may skip presenting, for example while fast-forwarding.
    if (present)
        show_frame(s);
    return frame_done;
}

void pause(State& s) { set_paused(s, true); }

// leave_loop is cleared on entry so an earlier request does not end this run; a negative
// max_frames means no frame limit.
void frame_loop(State& s) {
    s.leave_loop = false;
    if (s.has_game)
        start_rewind(s);
    while (!s.quit && !s.leave_loop && (s.session.max_frames < 0 || s.frames_run < s.session.max_frames)) {
        pump_events(s);
        if (s.between_frames)
            s.between_frames();
        // Checked again because the between_frames hook can quit or close the game.
        if (s.quit || s.leave_loop)
            break;
        int64_t now = now_ns();
        expire_message(s, now);
        // With no game, the loop only keeps the debugger and overlay alive, redrawing about every
        // OVERLAY_REDRAW_NS and sleeping MAX_SLEEP_NS.
        if (!s.has_game) {
            std::fflush(stdout);
            DebugUi::draw();
            if (now - s.last_present_ns >= OVERLAY_REDRAW_NS)
                present(s);
            std::this_thread::sleep_for(std::chrono::nanoseconds(MAX_SLEEP_NS));
            continue;
        }
        Pacer::Step step = Pacer::next(s.pacer, now);
        if (!step.run) {
            std::fflush(stdout); // output is buffered; while paused no frame end hands it on
            DebugUi::draw();
            // Menus and messages stay alive over a paused picture.
            if (s.draw_overlay && s.paused && now - s.last_present_ns >= OVERLAY_REDRAW_NS)
                present(s);
            // Sleeps until the next frame is due but never more than MAX_SLEEP_NS, so events are
            // still polled every 2 ms.
            std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(step.wait_ns, MAX_SLEEP_NS)));
            continue;
        }
        bool frame_done = step_frame(s, step.present);
        DebugUi::draw();
        // after_frame returning false ends the loop once this pass is over.
        if (s.session.after_frame && !s.session.after_frame(frame_done))
            s.quit = true;
    }
    // Pairs with the start_rewind at entry or the one in machine_loaded.
    if (s.has_game)
        Rewind::shutdown();
}

// From a menu, fast-forward toggles: a press with no release would otherwise switch it on only
// while held. Every other action is sent as a key press.
void act(State& s, Input::Action action) {
    if (action == Input::Action::FastForward) {
        if (s.has_game)
            set_fast_forward(s, !s.fast_forward);
        return;
    }
    on_hot_key(s, {action, true});
}

// One level of undo: undo_state is cleared after success, so a second call returns false until
// another load happens.
bool undo_load(State& s) {
    if (!s.has_game || s.undo_state.empty() || s.mid_frame)
        return false;
    if (std::optional<std::string> reason = Machine::restore_state(s.undo_state)) {
        show_message(s, "cannot undo the load: " + *reason, true);
        return false;
    }
    s.undo_state.clear();
    machine_loaded(s);
    show_message(s, "load undone");
    return true;
}

// The machine before the load becomes the undo point, but only if StateFile::load accepts the
// file.
bool load_state_file(State& s, const std::string& path) {
    if (!s.has_game || s.mid_frame)
        return false;
    std::vector<uint8_t> before;
    Machine::capture_state(before);
    if (std::optional<std::string> reason = StateFile::load(path)) {
        show_message(s, "state refused: " + *reason, true);
        return false;
    }
    s.undo_state = std::move(before);
    machine_loaded(s);
    show_message(s, "loaded state " + std::filesystem::path(path).filename().string());
    return true;
}

// The old game's rewind buffer is closed while has_game still describes it. The per-game flags and
// the pacer start over, and the title is cleared so update_title writes the new one.
void game_changed(State& s, const std::string& cartridge_path, bool has_game) {
    if (s.has_game)
        Rewind::shutdown(); // the recorded past belongs to the machine that went
    s.session.cartridge_path = cartridge_path;
    s.has_game = has_game;
    s.undo_state.clear();
    s.mid_frame = false;
    s.rewinding = false;
    s.frames_run = 0;
    s.fast_forward = false;
    Pacer::initialize(s.pacer);
    s.paused = false;
    s.muted = false;
    s.title.clear();
    update_title(s);
}

// Only the desktop fullscreen mode that set_fullscreen uses is tested.
bool is_fullscreen(const State& s) { return (SDL_GetWindowFlags(s.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }

void set_fullscreen(State& s, bool on) { SDL_SetWindowFullscreen(s.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0); }

// A message: its line is already on standard output; the title shows it for a while.
void show_message(State& s, const std::string& message, bool error, Notices::Kind kind) {
    // -1 means the display timer has not started; expire_message starts it.
    s.message = message;
    s.message_until_ns = -1;
    update_title(s);
    if (s.message_hook)
        s.message_hook(kind, message, error);
}

// Lets callers outside this file repaint, such as after a menu change while paused.
void redraw(State& s) { present(s); }

} // namespace Host
