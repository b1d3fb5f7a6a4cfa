#pragma once
// The window of --gui: a start screen without a game, games opened from a menu, a drop or the
// recent list, the firmware chosen once and kept, the menu bar, the messages, the settings
// written back to the config file. The menus (menus.cpp) and the start screen (start_screen.cpp)
// draw this state; what they ask for runs here between frames.

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frontend/demo_files.h"
#include "frontend/firmware_store.h"
#include "frontend/notices.h"
#include "frontend/recent_games.h"
#include "frontend/slot_picture.h"
#include "sdl/config.h"
#include "sdl/file_dialog.h"
#include "sdl/game_session.h"
#include "sdl/host.h"
#include "sdl/input_window.h"
#include "sdl/options.h"
#include "sdl/script_host.h"

struct ImGuiContext;
struct SDL_Texture;

namespace Gui {

// What the file dialog was opened for.
enum class Choosing : uint8_t { Nothing, Cartridge, ProcessorFirmware, SoundFirmware, State, Movie };

struct App {
    Options::Settings options;       // the command line: its run options act on the game it names
    Options::Settings later_options; // games opened from the window: the window's options only
    bool first_game = true;          // the next game opened is the command line's
    std::string config_path;
    ScriptHost::State* script = nullptr; // --script: it runs beside the command line's game
    Config::Settings written;            // the settings as the config file holds them

    Host::State host;
    GameSession::State game;
    const Options::Settings* game_options = nullptr; // what the running game was opened with
    ImGuiContext* imgui = nullptr;

    std::string data_folder; // "" when neither XDG_DATA_HOME nor HOME is set
    std::string recent_path;
    RecentGames::List recent;
    std::optional<DemoFiles::Paths> demo;
    std::string bios_given, sound_given; // firmware named on the command line: used, never copied

    Notices::State notices;
    FileDialog::State dialog;
    Choosing choosing = Choosing::Nothing;
    InputWindow::State input_window;

    std::vector<std::function<void()>> deferred; // menu choices, run between frames
    std::string waiting_cartridge;               // chosen before the firmware was: opened once it is
    std::string unsure_file;                     // a dropped file the player is asked about
    std::string save_offered;                    // a dropped save file the player is asked to use
    bool drawing = false;                        // inside the ImGui frame
    bool menu_shown = false;                     // in fullscreen: the menu bar was called up
    bool menu_by_key = false;                    // Escape asked for the File menu: opened next frame
    bool menu_from_key = false;                  // the open menu came from Escape
    bool ui_has_keys = false;                    // a menu, popup or window of ours has the keyboard
    bool windows_were_open = false;              // ...a menu, popup or window was open last frame
    bool show_keys = false, show_about = false;
    int volume_dragged = 100; // the Audio menu's slider while it is held

    // The state slots as the menus show them: read again when a slot is saved or the game changes.
    struct SlotView {
        SlotPicture::Info info;
        SDL_Texture* texture = nullptr;
    };
    std::array<SlotView, Input::STATE_SLOTS> slots;
    bool slots_stale = true;

    // The start-up lines of a game being opened, so a refusal can be shown in the window. Only
    // the main thread writes: no audio thread runs while a game is opened.
    std::atomic<bool> capturing{false};
    std::string captured;
};

// Runs the window until the player quits; the exit status. `script` (loaded, or empty) runs beside
// the game the command line names.
int run(const Options::Settings& options, const Config::Settings& settings, const std::string& config_path,
        ScriptHost::State& script);

// ---- what the menus and the start screen ask for (run between frames) ----

void open_cartridge(App& app, const std::string& path);
void play_demo(App& app);
void close_game(App& app);
void choose_file(App& app, Choosing what);
void install_firmware(App& app, FirmwareStore::Kind kind, const std::string& path);
// A file dropped on the window (or the player's answer about one: `as` its kind).
void open_dropped(App& app, const std::string& path);
void clear_recent(App& app);
// The settings changed in the window: applied at once and written to the config file.
void settings_changed(App& app, const Config::Settings& settings);
void notify(App& app, Notices::Kind kind, const std::string& text, bool error = false);
// Whether the firmware for a cartridge opened from the window is there (the command line's or
// the kept copy): the processor firmware's path, or "".
std::string processor_firmware(const App& app);
std::string sound_firmware(const App& app);

} // namespace Gui
