/*
 * Draws the --gui window's menu bar and its Help windows with ImGui, once per frame. Most items do
 * not act while the menus are drawn: they push a closure onto app.deferred. Settings edits go to a
 * copy of app.host.settings, which that closure hands to Gui::settings_changed. An item that
 * mirrors a hot key shows the first key bound to its action and calls the same Host::act. The save
 * and load slot menus turn each slot's picture into an SDL texture only when app.slots_stale is
 * set, and keep the textures in app.slots until the next refresh.
 */
#include "sdl/menus.h"

#include <SDL.h>
#include <imgui.h>

#include <ctime>
#include <filesystem>
#include <system_error>

#include "frontend/movie_session.h"
#include "machine/machine.h"
#include "sdl/debug_ui.h"
#include "sdl/gui.h"

namespace Menus {

namespace {

using Gui::App;
using Input::Action;

constexpr const char* PROJECT_PAGE = "https://github.com/tavo-emu/tavo";
// The largest entry of the Window scale submenu, which lists 1x through 6x.
constexpr int MAX_SCALE = 6;
// With the frame's own width and height scaled by 0.25, a thumbnail takes a sixteenth of the
// frame's area.
constexpr float THUMB_SCALE = 0.25f; // a slot's picture in the menu: a quarter of the console's frame

// Queues the action instead of running it inside the ImGui frame. The menus header says such
// actions run between frames. Every closure captures `app` by reference, so the App must outlive
// the queue.
void later(App& app, std::function<void()> action) { app.deferred.push_back(std::move(action)); }

// The first key bound to an action, as the config file names it ("Shift+F1"); "" when none.
std::string hot_key(const App& app, Action a) {
    // Actions index the bindings table by their enum value. Only the keyboard table is read, so a
    // gamepad binding is never shown as the shortcut.
    const std::vector<int32_t>& keys = app.host.settings.keyboard.actions[static_cast<size_t>(a)];
    return keys.empty() ? "" : Config::input_name(true, keys[0]);
}

// A menu item that does what a hot key does.
void action_item(App& app, const char* label, Action a, bool checked = false, bool enabled = true) {
    const std::string key = hot_key(app, a);
    // ImGui only displays the shortcut text; pressing the key is handled by the hot-key path, not
    // by this item. `a` is captured by value, so the queued call acts on the action this item was
    // drawn for.
    if (ImGui::MenuItem(label, key.empty() ? nullptr : key.c_str(), checked, enabled))
        later(app, [&app, a] { Host::act(app.host, a); });
}

std::string saved_when(int64_t saved_at) {
    // Zero or a negative time is treated as unknown, so a slot without a recorded time never shows
    // the epoch.
    if (saved_at <= 0)
        return "saved at an unknown time";
    std::time_t t = static_cast<std::time_t>(saved_at);
    std::tm tm{};
    // Converts to the local time zone into a zeroed tm, so the picture's time reads as the
    // player's clock.
    localtime_r(&t, &tm);
    char text[40];
    // The format yields 19 characters, which with the terminator fit easily in the 40-byte buffer.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// Reads the slots' pictures again when they may have changed.
void refresh_slots(App& app) {
    // The flag keeps the slot files from being read and the textures from being rebuilt on every
    // frame the menu is open. Something else must set it when a slot changes.
    if (!app.slots_stale)
        return;
    app.slots_stale = false;
    for (int i = 0; i < Input::STATE_SLOTS; i++) {
        App::SlotView& v = app.slots[i];
        if (v.texture)
            SDL_DestroyTexture(v.texture);
        // The old texture is always dropped first, so a slot that has become empty or unreadable
        // leaves no stale picture behind.
        v.texture = nullptr;
        // Without a game there is no cartridge path to derive slot files from, so every slot reads
        // as an empty Info.
        v.info = app.host.has_game ? SlotPicture::read(app.host.session.cartridge_path, i + 1) : SlotPicture::Info{};
        if (v.info.width > 0 && v.info.height > 0) {
            // A width or height of 0 means there is no picture to upload. A failed creation leaves
            // the texture null, and the menu then writes "no picture".
            v.texture = SDL_CreateTexture(app.host.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                          v.info.width, v.info.height);
            if (v.texture)
                SDL_UpdateTexture(v.texture, nullptr, v.info.pixels.data(), v.info.width * 4);
        }
    }
}

// Slots 1-9 for saving or loading, each with its picture and the time it was saved.
void slot_menu(App& app, bool saving) {
    refresh_slots(app);
    const Action first = saving ? Action::SaveState1 : Action::LoadState1;
    for (int i = 0; i < Input::STATE_SLOTS; i++) {
        const App::SlotView& v = app.slots[i];
        // Relies on the nine slot actions being consecutive in the enum. With first as SaveState1
        // and i = 4, this yields the fifth save action, shown as "Slot 5".
        const Action a = static_cast<Action>(static_cast<int>(first) + i);
        const std::string label = "Slot " + std::to_string(i + 1) + (v.info.exists ? "" : "  (empty)");
        const std::string key = hot_key(app, a);
        // The nine items can share labels such as "Slot 1  (empty)" across the save and load
        // menus. The ID keeps each item's and image's ImGui state apart.
        ImGui::PushID(i);
        // Saving into any slot is allowed. Loading is enabled only for slots whose file exists.
        if (ImGui::MenuItem(label.c_str(), key.empty() ? nullptr : key.c_str(), false, saving || v.info.exists))
            later(app, [&app, a] { Host::act(app.host, a); });
        if (v.info.exists) {
            ImGui::Indent();
            if (v.texture)
                ImGui::Image(v.texture,
                             ImVec2(Machine::FRAME_WIDTH * THUMB_SCALE, Machine::FRAME_HEIGHT * THUMB_SCALE));
            else
                ImGui::TextDisabled("no picture");
            ImGui::SameLine();
            ImGui::TextDisabled("%s", saved_when(v.info.saved_at).c_str());
            ImGui::Unindent();
        }
        ImGui::PopID();
    }
}

void file_menu(App& app) {
    if (!ImGui::BeginMenu("File"))
        return;
    if (ImGui::MenuItem("Open cartridge..."))
        later(app, [&app] { Gui::choose_file(app, Gui::Choosing::Cartridge); });
    // The Recent submenu is disabled when the list is empty, so the Separator and "Clear the list"
    // only appear with at least one entry.
    if (ImGui::BeginMenu("Recent", !app.recent.entries.empty())) {
        for (const RecentGames::Entry& e : app.recent.entries) {
            std::error_code ec;
            // The error_code overload keeps a missing or unreadable entry from throwing. It just
            // greys the item out.
            const bool there = std::filesystem::is_regular_file(e.path, ec);
            const std::string age = RecentGames::age(e.played_at, std::time(nullptr));
            // The shortcut column shows how long ago the game was played, relative to the current
            // time.
            if (ImGui::MenuItem(std::filesystem::path(e.path).filename().c_str(), age.c_str(), false, there))
                later(app, [&app, path = e.path] { Gui::open_cartridge(app, path); });
            // The tooltip also appears over disabled items, so a missing file still shows its full
            // path and why it is greyed out.
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s%s", e.path.c_str(), there ? "" : "\n(missing)");
        }
        ImGui::Separator();
        if (ImGui::MenuItem("Clear the list"))
            later(app, [&app] { Gui::clear_recent(app); });
        ImGui::EndMenu();
    }
    if (ImGui::MenuItem("Play the demo", nullptr, false, app.demo.has_value()))
        later(app, [&app] { Gui::play_demo(app); });
    if (ImGui::MenuItem("Close game", nullptr, false, app.host.has_game))
        later(app, [&app] { Gui::close_game(app); });
    ImGui::Separator();
    if (ImGui::BeginMenu("Firmware")) {
        // Each firmware item shows "found" or "missing" in its shortcut column; its path is never
        // printed.
        const bool bios = !Gui::processor_firmware(app).empty(), sound = !Gui::sound_firmware(app).empty();
        if (ImGui::MenuItem("Processor firmware...", bios ? "found" : "missing"))
            later(app, [&app] { Gui::choose_file(app, Gui::Choosing::ProcessorFirmware); });
        if (ImGui::MenuItem("Sound firmware...", sound ? "found" : "missing"))
            later(app, [&app] { Gui::choose_file(app, Gui::Choosing::SoundFirmware); });
        ImGui::EndMenu();
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Quit"))
        app.host.quit = true;
    ImGui::EndMenu();
}

void emulation_menu(App& app) {
    // The whole menu is greyed out until a game is loaded, so the items below can assume app.host
    // has one.
    if (!ImGui::BeginMenu("Emulation", app.host.has_game))
        return;
    Host::State& h = app.host;
    // A null movies pointer counts as no movie activity.
    const bool movie_busy = h.movies && (MovieSession::recording(*h.movies) || MovieSession::playing(*h.movies));
    action_item(app, "Pause", Action::Pause, h.paused);
    // Reset is refused while a movie records or plays, and while a debugger holds the machine
    // inside a frame.
    if (ImGui::MenuItem("Reset", nullptr, false, !movie_busy && !h.mid_frame))
        later(app, [&app] {
            // After the reset, the rewind history is restarted, so rewinding cannot go back past
            // the reset.
            Machine::reset();
            Host::start_rewind(app.host);
            Host::show_message(app.host, "reset");
        });
    action_item(app, "Frame advance", Action::FrameAdvance);
    action_item(app, "Fast-forward", Action::FastForward, h.fast_forward);
    ImGui::Separator();
    if (ImGui::BeginMenu("Save state")) {
        slot_menu(app, true);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Load state")) {
        slot_menu(app, false);
        ImGui::EndMenu();
    }
    // Only offered when an undo state is held.
    if (ImGui::MenuItem("Undo the last load", nullptr, false, !h.undo_state.empty()))
        later(app, [&app] { Host::undo_load(app.host); });
    if (ImGui::MenuItem("Load a state file..."))
        later(app, [&app] { Gui::choose_file(app, Gui::Choosing::State); });
    ImGui::Separator();
    const bool recording = h.movies && MovieSession::recording(*h.movies);
    action_item(app, recording ? "Stop recording the movie" : "Record a movie", Action::RecordMovie, recording);
    action_item(app, "Play the last movie", Action::PlayMovie);
    if (ImGui::MenuItem("Play a movie file..."))
        later(app, [&app] { Gui::choose_file(app, Gui::Choosing::Movie); });
    ImGui::EndMenu();
}

// A checked item that flips a setting; true when it was chosen.
bool toggle_item(const char* label, bool& value) {
    if (!ImGui::MenuItem(label, nullptr, value))
        return false;
    // MenuItem shows `value` as the check mark; choosing the item flips it in the caller's copy of
    // the settings.
    value = !value;
    return true;
}

void video_menu(App& app) {
    if (!ImGui::BeginMenu("Video"))
        return;
    // Edits go to a copy. app.host.settings stays as it is until the queued settings_changed
    // receives the copy.
    Config::Settings s = app.host.settings;
    bool changed = false;
    if (ImGui::BeginMenu("Window scale")) {
        for (int scale = 1; scale <= MAX_SCALE; scale++) {
            const std::string label = std::to_string(scale) + "x";
            // The current scale is shown checked. Choosing it again still counts as a change.
            if (ImGui::MenuItem(label.c_str(), nullptr, s.scale == scale)) {
                s.scale = scale;
                changed = true;
            }
        }
        ImGui::EndMenu();
    }
    // Fullscreen now is an action like its hot key. "Start in fullscreen" below is the stored
    // setting.
    action_item(app, "Fullscreen", Action::Fullscreen, Host::is_fullscreen(app.host));
    changed |= toggle_item("Start in fullscreen", s.fullscreen);
    changed |= toggle_item("Integer scaling", s.integer_scaling);
    // The lambda captures `s` by value, so the settings it applies are those edited in this frame.
    if (changed)
        later(app, [&app, s] { Gui::settings_changed(app, s); });
    ImGui::EndMenu();
}

void audio_menu(App& app) {
    if (!ImGui::BeginMenu("Audio"))
        return;
    Config::Settings s = app.host.settings;
    bool changed = false;
    // The slider is ten font heights wide, so it scales with the font size.
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 10);
    // Applied when the slider is let go: the config file is written once, not at every step.
    ImGui::SliderInt("Volume", &app.volume_dragged, 0, 100, "%d %%");
    if (!ImGui::IsItemActive())
        app.volume_dragged = s.volume;
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        s.volume = app.volume_dragged;
        changed = true;
    }
    changed |= toggle_item("Mute", s.mute);
    if (changed)
        later(app, [&app, s] { Gui::settings_changed(app, s); });
    ImGui::EndMenu();
}

void tools_menu(App& app) {
    if (!ImGui::BeginMenu("Tools"))
        return;
    // Checked while the debugger windows are open. All three tools need a loaded game.
    action_item(app, "Debugger windows", Action::DebugWindows, DebugUi::is_open(), app.host.has_game);
    action_item(app, "Screenshot", Action::Screenshot, false, app.host.has_game);
    action_item(app, "Video memory dump", Action::DumpVideo, false, app.host.has_game);
    ImGui::EndMenu();
}

} // namespace

bool draw(App& app) {
    // When the bar is not begun, nothing is drawn and no menu counts as open.
    if (!ImGui::BeginMainMenuBar())
        return false;
    // Opens the File menu once per request, then clears the flag so the next frame does not open
    // it again.
    if (app.menu_by_key) {
        ImGui::OpenPopup("File"); // the id BeginMenu("File") looks for, in the bar's id scope
        app.menu_by_key = false;
    }
    // The bar's menus appear in the order they are called here.
    file_menu(app);
    emulation_menu(app);
    video_menu(app);
    audio_menu(app);
    if (ImGui::BeginMenu("Input")) {
        if (ImGui::MenuItem("Keyboard and gamepad...", nullptr, app.input_window.open))
            app.input_window.open = !app.input_window.open;
        ImGui::EndMenu();
    }
    tools_menu(app);
    if (ImGui::BeginMenu("Help")) {
        if (ImGui::MenuItem("Keys", nullptr, app.show_keys))
            app.show_keys = !app.show_keys;
        if (ImGui::MenuItem("About Tavo", nullptr, app.show_about))
            app.show_about = !app.show_about;
        ImGui::EndMenu();
    }
    // A menu of the bar is open when a popup window is.
    const bool open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    ImGui::EndMainMenuBar();
    return open;
}

void draw_help(App& app) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The centre of the work area, which excludes the menu bar.
    const ImVec2 centre(vp->WorkPos.x + vp->WorkSize.x / 2, vp->WorkPos.y + vp->WorkSize.y / 2);
    if (app.show_keys) {
        // The pivot of 0.5 on both axes centres the window on that point. It applies only when the
        // window appears, so a window the player moves stays where it is put.
        ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        // Caps the auto-sized Keys window at 90% of the work area's height, since a long bindings
        // table could otherwise grow past the screen.
        ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(vp->WorkSize.x, vp->WorkSize.y * 0.9f));
        // The help windows take no keys: the game goes on being played beside them.
        if (ImGui::Begin("Keys", &app.show_keys, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoNav)) {
            // Only the keyboard bindings are listed: first a row for each console button, then one
            // for each hot-key action.
            const Config::Bindings& k = app.host.settings.keyboard;
            if (ImGui::BeginTable("keys", 2, ImGuiTableFlags_RowBg)) {
                auto row = [](const char* name, const std::vector<int32_t>& codes) {
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted(name);
                    ImGui::TableNextColumn();
                    std::string keys;
                    for (int32_t c : codes)
                        keys += (keys.empty() ? "" : ", ") + Config::input_name(true, c);
                    ImGui::TextUnformatted(keys.c_str());
                };
                for (size_t i = 0; i < Config::PAD_BUTTONS.size(); i++)
                    row(Config::PAD_BUTTONS[i].name, k.pad[i]);
                for (size_t i = 0; i < Input::ACTION_NAMES.size(); i++)
                    row(Input::ACTION_NAMES[i], k.actions[i]);
                ImGui::EndTable();
            }
            ImGui::TextDisabled("Escape opens the File menu. Input > Keyboard and gamepad rebinds.");
        }
        ImGui::End();
    }
    if (app.show_about) {
        ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        // The same centred placement as Keys. NoNav keeps ImGui's navigation away from the buttons
        // here as well.
        if (ImGui::Begin("About Tavo", &app.show_about,
                         ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoNav)) {
            ImGui::Text("Tavo %s", TAVO_VERSION);
            ImGui::TextUnformatted("An emulator of the Casio Loopy.");
            ImGui::TextUnformatted("License: MIT");
            ImGui::TextUnformatted(PROJECT_PAGE);
            if (ImGui::Button("Open the page"))
                SDL_OpenURL(PROJECT_PAGE);
            ImGui::SameLine();
            if (ImGui::Button("Copy its address"))
                ImGui::SetClipboardText(PROJECT_PAGE);
        }
        ImGui::End();
    }
}

} // namespace Menus
