#include "sdl/gui.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

#include "frontend/cartridge_files.h"
#include "frontend/data_folder.h"
#include "frontend/file_kinds.h"
#include "frontend/files.h"
#include "frontend/movie_session.h"
#include "frontend/report.h"
#include "frontend/rewind.h"
#include "machine/machine.h"
#include "sdl/debug_ui.h"
#include "sdl/menus.h"
#include "sdl/start_screen.h"

namespace Gui {

namespace {

constexpr int TOP_EDGE = 4; // in fullscreen, the pointer this close to the top calls the menu bar up
constexpr float NOTICE_MARGIN = 8.0f;

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string file_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string absolute(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

// The last line printed, without its newline: why a game could not be opened.
std::string last_line(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

void save_recent(App& app) {
    if (app.data_folder.empty())
        return;
    app.recent.last_folder = FileDialog::last_folder(app.dialog);
    if (DataFolder::create(app.data_folder))
        return;
    if (std::optional<std::string> error = RecentGames::save(app.recent_path, app.recent))
        Frontend::report("Cannot write %s: %s\n", app.recent_path.c_str(), error->c_str());
}

// Builds the machine from `files` in place of the running game.
void start(App& app, const GameSession::Files& files, bool remember) {
    close_game(app);
    const Options::Settings& o = app.first_game ? app.options : app.later_options;
    app.first_game = false;
    app.slots_stale = true;
    const Config::Settings& c = app.host.settings;
    if (!files.save_base.empty()) {
        // The save, slots and movies of a game kept in the data folder go to a folder that may not
        // be there yet.
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(files.save_base).parent_path(), ec);
    }
    app.captured.clear();
    app.capturing = true;
    std::optional<int> status = GameSession::open(app.game, o, files, true, c.mute ? 0.0f : c.volume / 100.0f);
    app.capturing = false;
    if (status) {
        notify(app, Notices::Kind::File, "Cannot open " + file_name(files.cartridge) + ": " + last_line(app.captured),
               true);
        return;
    }
    app.game_options = &o;
    app.host.movies = &app.game.movies;
    app.host.record_path = o.record_path;
    app.host.session.after_frame = [&app](bool frame_done) {
        // A movie played from the window takes the save over.
        app.game.run.save_path = MovieSession::save_path(app.game.movies);
        return RunControl::after_frame(app.game.run, frame_done, 0) && !Script::ends_run(app.script->script, false);
    };
    if (&o == &app.options)
        ScriptHost::start(*app.script, app.game.movies, &app.host);
    Host::game_changed(app.host, GameSession::save_base(files), true);
    app.host.leave_loop = true; // the frame loop starts again with the machine
    if (o.debug_ui)
        DebugUi::open(app.host.window);
    if (remember) {
        RecentGames::played(app.recent, absolute(files.cartridge), std::time(nullptr));
        save_recent(app);
    }
    notify(app, Notices::Kind::File, "Playing " + file_name(files.cartridge));
}

void on_chosen(App& app, Choosing what, const std::string& path) {
    save_recent(app); // the last folder
    switch (what) {
    case Choosing::Cartridge: open_cartridge(app, path); break;
    case Choosing::ProcessorFirmware: install_firmware(app, FirmwareStore::Kind::Processor, path); break;
    case Choosing::SoundFirmware: install_firmware(app, FirmwareStore::Kind::Sound, path); break;
    case Choosing::State: Host::load_state_file(app.host, path); break;
    case Choosing::Movie: open_dropped(app, path); break;
    case Choosing::Nothing: break;
    }
}

void play_movie(App& app, const std::string& path) {
    MovieSession::State& m = app.game.movies;
    if (app.host.mid_frame)
        return notify(app, Notices::Kind::Movie, "The machine is stopped inside a frame; continue it first", true);
    if (MovieSession::recording(m) && !MovieSession::stop_recording(m))
        return notify(app, Notices::Kind::Movie, "Cannot write the movie being recorded", true);
    Movie::File movie;
    std::optional<std::string> line = MovieSession::load(path, m.images, movie);
    if (!line)
        line = MovieSession::play(m, path, std::move(movie), true);
    if (line) {
        Frontend::report("%s\n", line->c_str());
        return notify(app, Notices::Kind::Movie, *line, true);
    }
    Frontend::report("Playing movie %s\n", path.c_str());
    Host::start_rewind(app.host);
    notify(app, Notices::Kind::Movie, "Playing movie " + file_name(path));
}

// The notices, newest at the bottom right of the picture.
void draw_notices(App& app) {
    Notices::expire(app.notices, now_ns());
    if (app.notices.shown.empty())
        return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(
        ImVec2(vp->WorkPos.x + vp->WorkSize.x - NOTICE_MARGIN, vp->WorkPos.y + vp->WorkSize.y - NOTICE_MARGIN),
        ImGuiCond_Always, ImVec2(1.0f, 1.0f));
    ImGui::SetNextWindowBgAlpha(0.8f);
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(vp->WorkSize.x - 2 * NOTICE_MARGIN, vp->WorkSize.y));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                   ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("##notices", nullptr, flags)) {
        ImGui::PushTextWrapPos(vp->WorkSize.x - 4 * NOTICE_MARGIN);
        for (const Notices::Notice& n : app.notices.shown) {
            if (n.error)
                ImGui::TextColored(ImVec4(1.0f, 0.45f, 0.4f, 1.0f), "%s", n.text.c_str());
            else
                ImGui::TextUnformatted(n.text.c_str());
        }
        ImGui::PopTextWrapPos();
    }
    ImGui::End();
}

// A dropped file that is none of the kinds told by their contents: the player says what it is.
void draw_unsure(App& app) {
    if (app.unsure_file.empty())
        return;
    if (!ImGui::IsPopupOpen("What is this file?"))
        ImGui::OpenPopup("What is this file?");
    if (!ImGui::BeginPopupModal("What is this file?", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::Text("%s", file_name(app.unsure_file).c_str());
    ImGui::TextDisabled("Its contents do not say what it is.");
    std::string path = app.unsure_file;
    auto answer = [&](const char* label, std::function<void()> action) {
        if (ImGui::Button(label)) {
            app.unsure_file.clear();
            app.deferred.push_back(std::move(action));
            ImGui::CloseCurrentPopup();
        }
    };
    answer("A cartridge", [&app, path] { open_cartridge(app, path); });
    ImGui::SameLine();
    answer("Processor firmware", [&app, path] { install_firmware(app, FirmwareStore::Kind::Processor, path); });
    ImGui::SameLine();
    answer("Sound firmware", [&app, path] { install_firmware(app, FirmwareStore::Kind::Sound, path); });
    ImGui::SameLine();
    answer("Cancel", [] {});
    ImGui::EndPopup();
}

// The running game restarts with a dropped save file. Its own save is written first, as at any
// close, and kept as <save>.bak before the dropped one takes its place.
void use_save(App& app, const std::string& path) {
    std::vector<uint8_t> bytes;
    if (std::optional<std::string> error = Files::read_whole(path, bytes, Machine::MAX_SRAM_SIZE))
        return notify(app, Notices::Kind::File, "Cannot read " + file_name(path) + ": " + *error, true);
    const GameSession::Files files = app.game.files;
    const std::string save = Cartridge::derive_sram_path(GameSession::save_base(files));
    close_game(app);
    std::vector<uint8_t> old;
    std::optional<std::string> error;
    if (!Files::read_whole(save, old))
        error = Files::write_atomic(save + ".bak", old);
    if (!error)
        error = Files::write_atomic(save, bytes);
    if (error)
        notify(app, Notices::Kind::File, "Cannot write " + save + ": " + *error, true);
    else
        notify(app, Notices::Kind::File, "Save replaced; the old one is " + file_name(save) + ".bak");
    start(app, files, false);
}

void draw_save_question(App& app) {
    if (app.save_offered.empty())
        return;
    if (!ImGui::IsPopupOpen("Use this save?"))
        ImGui::OpenPopup("Use this save?");
    if (!ImGui::BeginPopupModal("Use this save?", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::Text("Restart %s with the save file %s?", file_name(app.host.session.cartridge_path).c_str(),
                file_name(app.save_offered).c_str());
    ImGui::TextDisabled("The game's own save is written first and kept beside it as .sav.bak.");
    if (ImGui::Button("Use it")) {
        app.deferred.push_back([&app, path = app.save_offered] { use_save(app, path); });
        app.save_offered.clear();
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) {
        app.save_offered.clear();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// One ImGui frame over the picture, drawn just before it is presented.
void draw_frame(App& app) {
    if (app.drawing)
        return; // a redraw asked for from inside the frame: the frame being drawn shows it
    app.drawing = true;
    ImGui::SetCurrentContext(app.imgui);
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();

    const bool fullscreen = Host::is_fullscreen(app.host);
    bool menu_open = false;
    if (!fullscreen || app.menu_shown) {
        const bool by_key = app.menu_by_key;
        menu_open = Menus::draw(app);
        if (by_key)
            app.menu_from_key = true;
        else if (app.menu_from_key && !menu_open)
            app.menu_from_key = app.menu_shown = false; // the menu opened by Escape was closed
        if (fullscreen && !menu_open && !app.menu_from_key && ImGui::GetIO().MousePos.y > ImGui::GetFrameHeight() * 3)
            app.menu_shown = false; // the pointer went back to the game
    }
    app.host.top_inset = fullscreen ? 0 : static_cast<int>(ImGui::GetFrameHeight());
    if (!app.host.has_game)
        StartScreen::draw(app);
    Config::Settings settings = app.host.settings;
    if (InputWindow::draw(app.input_window, settings))
        app.deferred.push_back([&app, settings] { settings_changed(app, settings); });
    if (std::optional<std::string> chosen = FileDialog::update(app.dialog)) {
        Choosing what = app.choosing;
        app.choosing = Choosing::Nothing;
        app.deferred.push_back([&app, what, path = *chosen] { on_chosen(app, what, path); });
    }
    draw_unsure(app);
    draw_save_question(app);
    Menus::draw_help(app);
    draw_notices(app);

    // With a game running, keys belong to the game unless one of our windows or menus is in use.
    const bool windows_open = menu_open || app.input_window.open || FileDialog::is_open(app.dialog) ||
                              !app.unsure_file.empty() || !app.save_offered.empty() ||
                              ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    // The menu bar has the keyboard when the player reached it with Alt (ImGui's menu layer).
    const bool bar_focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_AnyWindow);
    app.ui_has_keys = !app.host.has_game || windows_open || bar_focused;
    // When the last of them closes, the keys go back to the game.
    if (app.host.has_game && app.windows_were_open && !windows_open)
        ImGui::SetWindowFocus(nullptr);
    app.windows_were_open = windows_open;

    ImGui::Render();
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    app.drawing = false;
}

// Every event passes here first.
bool on_event(App& app, const SDL_Event& ev) {
    if (InputWindow::capture_event(app.input_window, ev))
        return true;
    ImGui::SetCurrentContext(app.imgui);
    ImGui_ImplSDL2_ProcessEvent(&ev);
    if (ev.type == SDL_DROPFILE) {
        std::string path = ev.drop.file ? ev.drop.file : "";
        SDL_free(ev.drop.file);
        if (!path.empty())
            app.deferred.push_back([&app, path] { open_dropped(app, path); });
        return true;
    }
    if (ev.type == SDL_MOUSEMOTION && ev.motion.y < TOP_EDGE && Host::is_fullscreen(app.host))
        app.menu_shown = true;
    // Escape opens the File menu for the keyboard (in fullscreen calling the bar up); inside a menu
    // or window it is ImGui's, closing it.
    if (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_ESCAPE && app.host.has_game && !app.windows_were_open) {
        app.menu_shown = true;
        app.menu_by_key = true;
        return true;
    }
    // A key let go always reaches the game too: a console button held when a menu opened is released.
    if (ev.type == SDL_KEYDOWN || ev.type == SDL_TEXTINPUT) {
        const ImGuiIO& io = ImGui::GetIO();
        // A text field always takes the keys; the menus and windows take them while in use.
        if (io.WantTextInput)
            return true;
        if (app.ui_has_keys && app.host.has_game && io.WantCaptureKeyboard)
            return true;
    }
    return false;
}

void run_deferred(App& app) {
    while (!app.deferred.empty()) {
        std::vector<std::function<void()>> now;
        now.swap(app.deferred);
        for (auto& action : now)
            action();
    }
}

} // namespace

void notify(App& app, Notices::Kind kind, const std::string& text, bool error) {
    Notices::post(app.notices, kind, text, error, now_ns());
}

std::string processor_firmware(const App& app) {
    return !app.bios_given.empty() ? app.bios_given
                                   : FirmwareStore::find(app.data_folder, FirmwareStore::Kind::Processor);
}

std::string sound_firmware(const App& app) {
    return !app.sound_given.empty() ? app.sound_given
                                    : FirmwareStore::find(app.data_folder, FirmwareStore::Kind::Sound);
}

void open_cartridge(App& app, const std::string& path) {
    const std::string bios = processor_firmware(app);
    if (bios.empty()) {
        app.waiting_cartridge = path;
        notify(app, Notices::Kind::Firmware, "Choose the processor firmware to play " + file_name(path), true);
        choose_file(app, Choosing::ProcessorFirmware);
        return;
    }
    start(app, {path, bios, sound_firmware(app), DataFolder::save_base(path, app.data_folder)}, true);
}

void play_demo(App& app) {
    if (!app.demo)
        return notify(app, Notices::Kind::File, "The demo is not installed", true);
    // The installed copy is the package's, shared by every user: its save goes to the player's data
    // folder even when the folder could be written (by root), so that removing the package leaves
    // nothing behind and no user's save is another's.
    const DemoFiles::Paths& d = *app.demo;
    start(app,
          {d.cartridge, d.bios, d.sound,
           d.installed ? DataFolder::save_base(d.cartridge, false, app.data_folder)
                       : DataFolder::save_base(d.cartridge, app.data_folder)},
          false);
}

void close_game(App& app) {
    if (!app.game.running)
        return;
    ScriptHost::finish(*app.script); // its exit callbacks see the machine as the game left it
    // The options the game was opened with: the end files they ask for are written now.
    GameSession::close(app.game, *app.game_options);
    app.slots_stale = true;
    app.host.movies = nullptr;
    app.host.session.after_frame = nullptr;
    Host::game_changed(app.host, "", false);
    app.host.leave_loop = true;
}

void choose_file(App& app, Choosing what) {
    FileDialog::Request r;
    switch (what) {
    case Choosing::Cartridge: r = {"Open cartridge", {"bin"}, "", false}; break;
    case Choosing::ProcessorFirmware: r = {"Choose the processor firmware", {"bin"}, "", false}; break;
    case Choosing::SoundFirmware: r = {"Choose the sound firmware", {"bin"}, "", false}; break;
    case Choosing::State: r = {"Load a state file", {}, "", false}; break;
    case Choosing::Movie: r = {"Play a movie", {"tmv"}, "", false}; break;
    case Choosing::Nothing: return;
    }
    // Fullscreen covers the desktop's dialogs: the browser drawn in the window is used there.
    r.in_window = Host::is_fullscreen(app.host);
    app.choosing = what;
    FileDialog::open(app.dialog, r);
}

void install_firmware(App& app, FirmwareStore::Kind kind, const std::string& path) {
    const bool processor = kind == FirmwareStore::Kind::Processor;
    if (app.data_folder.empty()) {
        // Nowhere to keep it: it serves this run only.
        std::vector<uint8_t> bytes;
        std::optional<std::string> problem = Files::read_whole(path, bytes);
        if (!problem)
            problem = FirmwareStore::check(kind, bytes);
        if (problem)
            return notify(app, Notices::Kind::Firmware, file_name(path) + " " + *problem, true);
        (processor ? app.bios_given : app.sound_given) = path;
    } else if (std::optional<std::string> error = FirmwareStore::install(app.data_folder, kind, path)) {
        Frontend::report("%s\n", error->c_str());
        return notify(app, Notices::Kind::Firmware, *error, true);
    } else {
        Frontend::report("The %s %s is kept as %s\n", FirmwareStore::name(kind), path.c_str(),
                         FirmwareStore::stored_path(app.data_folder, kind).c_str());
    }
    notify(app, Notices::Kind::Firmware,
           std::string(processor ? "Processor" : "Sound") + " firmware set: " + file_name(path));
    if (processor && !app.waiting_cartridge.empty()) {
        std::string cartridge = app.waiting_cartridge;
        app.waiting_cartridge.clear();
        open_cartridge(app, cartridge);
    }
}

void open_dropped(App& app, const std::string& path) {
    std::vector<uint8_t> head;
    uint64_t size = 0;
    if (!FileKinds::read_head(path, head, size))
        return notify(app, Notices::Kind::File, "Cannot read " + file_name(path), true);
    using FileKinds::Kind;
    const bool game = app.host.has_game;
    switch (FileKinds::classify(path, head, size)) {
    case Kind::Empty: return notify(app, Notices::Kind::File, file_name(path) + " is empty", true);
    case Kind::Cartridge: return open_cartridge(app, path);
    case Kind::ProcessorFirmware: return install_firmware(app, FirmwareStore::Kind::Processor, path);
    case Kind::State:
        if (!game)
            return notify(app, Notices::Kind::File, "Open a game before loading the state " + file_name(path), true);
        Host::load_state_file(app.host, path);
        return;
    case Kind::Movie:
        if (!game)
            return notify(app, Notices::Kind::File, "Open a game before playing the movie " + file_name(path), true);
        return play_movie(app, path);
    case Kind::Save:
        if (game) {
            app.save_offered = path; // the player is asked before the game's save is replaced
            return;
        }
        // Save RAM has no header: which game it belongs to is its name beside the cartridge.
        return notify(app, Notices::Kind::File,
                      file_name(path) + " is a save file: it is read when the cartridge of the same name beside it "
                                        "is opened",
                      true);
    case Kind::Unsure: app.unsure_file = path; return;
    }
}

void clear_recent(App& app) {
    RecentGames::clear(app.recent);
    save_recent(app);
}

void settings_changed(App& app, const Config::Settings& settings) {
    Host::State& h = app.host;
    const Config::Settings before = h.settings;
    h.settings = settings;
    Input::initialize(h.input);
    Config::apply(settings.keyboard, true, h.input);
    Config::apply(settings.gamepad, false, h.input);
    Audio::set_volume(app.game.audio, settings.mute ? 0.0f : settings.volume / 100.0f);
    if (settings.scale != before.scale && !Host::is_fullscreen(h))
        SDL_SetWindowSize(h.window, Machine::FRAME_WIDTH * settings.scale,
                          Machine::FRAME_HEIGHT * settings.scale + h.top_inset);
    if (std::optional<std::string> error = Config::write_changes(app.config_path, app.written, settings)) {
        Frontend::report("%s\n", error->c_str());
        return notify(app, Notices::Kind::Setting, *error, true);
    }
    app.written = settings;
}

int run(const Options::Settings& options, const Config::Settings& settings, const std::string& config_path,
        ScriptHost::State& script) {
    auto owner = std::make_unique<App>();
    App& app = *owner;
    app.options = options;
    app.later_options.frame_image = options.frame_image;
    app.later_options.traces = options.traces;
    app.config_path = config_path;
    app.script = &script;
    app.written = settings;
    app.data_folder = DataFolder::path();
    if (!app.data_folder.empty()) {
        app.recent_path = app.data_folder + "/recent.txt";
        app.recent = RecentGames::load(app.recent_path);
    }
    FileDialog::set_last_folder(app.dialog, app.recent.last_folder);
    app.demo = DemoFiles::find(DemoFiles::exe_folder(), [](const std::string& p) {
        std::error_code ec;
        return std::filesystem::is_regular_file(p, ec);
    });
    if (options.images.size() >= 2)
        app.bios_given = options.images[1];
    if (options.images.size() >= 3)
        app.sound_given = options.images[2];
    // The lines go to standard output as always; while a game is being opened they are kept too.
    Machine::set_log_sink({[&app](std::string_view text) {
                               std::fwrite(text.data(), 1, text.size(), stdout);
                               if (app.capturing)
                                   app.captured.append(text);
                           },
                           [] { std::fflush(stdout); }});

    Host::initialize(app.host, settings, {"", options.frame_image, options.frames, {}, false});
    Host::game_changed(app.host, "", false);
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);

    IMGUI_CHECKVERSION();
    app.imgui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForSDLRenderer(app.host.window);
    ImGui_ImplSDLRenderer_Init(app.host.renderer);
    // The menu bar sits above the picture: the window grows by its height (the font is built now,
    // not at the first frame, to know it).
    const ImFont* font = io.Fonts->AddFontDefault();
    io.Fonts->Build();
    app.host.top_inset = static_cast<int>(font->FontSize + 2 * ImGui::GetStyle().FramePadding.y);
    if (!settings.fullscreen) {
        int w = 0, h = 0;
        SDL_GetWindowSize(app.host.window, &w, &h);
        SDL_SetWindowSize(app.host.window, w, h + app.host.top_inset);
        SDL_SetWindowMinimumSize(app.host.window, Machine::FRAME_WIDTH, Machine::FRAME_HEIGHT + app.host.top_inset);
    }
    app.host.event_hook = [&app](const SDL_Event& ev) { return on_event(app, ev); };
    app.host.draw_overlay = [&app] { draw_frame(app); };
    app.host.between_frames = [&app] { run_deferred(app); };
    app.host.message_hook = [&app](Notices::Kind kind, const std::string& text, bool error) {
        if (kind == Notices::Kind::Slot)
            app.slots_stale = true;
        notify(app, kind, text, error);
    };
    if (!options.images.empty())
        app.deferred.push_back([&app] { open_cartridge(app, app.options.images[0]); });

    while (!app.host.quit) {
        Host::frame_loop(app.host);
        run_deferred(app);
        const Host::State& h = app.host;
        if (h.has_game && !h.leave_loop && h.session.max_frames >= 0 && h.frames_run >= h.session.max_frames)
            app.host.quit = true; // --frames ran out
    }
    int status = 0;
    if (app.game.running) {
        close_game(app);
        status = GameSession::exit_status(app.game);
    }
    if (std::optional<int> script_status = Script::exit_status(script.script, false))
        status = *script_status; // emu.exit's code
    for (App::SlotView& v : app.slots)
        if (v.texture)
            SDL_DestroyTexture(v.texture);
    save_recent(app);
    FileDialog::close(app.dialog);
    ImGui::SetCurrentContext(app.imgui);
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(app.imgui);
    Host::shutdown(app.host);
    Machine::set_log_sink({});
    std::fflush(stdout);
    return status;
}

} // namespace Gui
