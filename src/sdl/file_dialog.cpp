// Choosing a file: the in-window browser (its model, then its ImGui window) and the dialog in
// flight, which moves on to the next way when one fails: the portal, then zenity or kdialog, then
// the browser. The desktop's dialogs are in file_dialog_desktop.cpp and file_dialog_portal.cpp.
#include "sdl/file_dialog.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <imgui.h>

namespace FileDialog {

namespace fs = std::filesystem;

// ---- the browser's model ----

namespace {

// Each byte goes through unsigned char before std::tolower, so bytes above 127 in UTF-8 names
// never reach it as negative values.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// "~" or "~/..." at the start: the home folder.
std::string expand_home(const std::string& text) {
    // rfind with position 0 is a starts-with test. "~/roms" becomes the home folder plus "/roms",
    // while "~user" or "a~" stay as typed.
    if (text == "~" || text.rfind("~/", 0) == 0)
        return home_folder() + text.substr(1);
    return text;
}

// Relative text is joined to `base`, or to the process's current folder when `base` is empty.
// lexically_normal then folds "." and ".." without touching the disk, so "/a/b/../c" gives "/a/c"
// even when b is a link.
fs::path absolute_from(const std::string& base, const std::string& text) {
    fs::path p(expand_home(text));
    if (p.is_relative())
        p = (base.empty() ? fs::current_path() : fs::path(base)) / p;
    return p.lexically_normal();
}

// At least one character is kept, so "/" stays "/". lexically_normal can leave a trailing slash,
// as in "/a/b/.." giving "/a/", which this trims to "/a".
std::string without_trailing_slash(fs::path p) {
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

} // namespace

std::string home_folder() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts the same as an unset one.
    return home && *home ? std::string(home) : std::string("/");
}

bool passes_filter(const std::string& name, const std::vector<std::string>& extensions) {
    if (extensions.empty())
        return true;
    size_t dot = name.rfind('.');
    // A leading dot is not an extension, so ".bin" fails. Only the last part counts: "x.tar.gz" is
    // tested as "gz", and "Game.BIN" matches {"bin"} because `extensions` are already lower case.
    if (dot == std::string::npos || dot == 0)
        return false;
    std::string ext = lower(name.substr(dot + 1));
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

bool browse(Browser& b, const std::string& folder) {
    std::string target = without_trailing_slash(absolute_from(b.folder, folder));
    std::error_code ec;
    // With skip_permission_denied, a folder that cannot be read lists as empty rather than
    // failing.
    fs::directory_iterator it(target, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        b.error = target + ": " + ec.message();
        return false;
    }
    // The listing is built aside and only replaces the browser's fields after a full read, so a
    // failure part way keeps the old listing and `b.folder` as they were.
    std::vector<Entry> entries;
    // increment(ec) rather than ++ reports read errors through `ec` instead of throwing.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        // Both follow links: a link to a folder is a folder. Devices and pipes are never offered
        // (reading a pipe would wait for ever).
        std::error_code type_ec;
        // `type_ec` is not checked: an entry whose type cannot be read, such as a broken link, is
        // neither a folder nor a file and is dropped.
        bool folder_entry = it->is_directory(type_ec);
        if (folder_entry || (it->is_regular_file(type_ec) && passes_filter(name, b.extensions)))
            entries.push_back({name, folder_entry});
    }
    if (ec) {
        b.error = target + ": " + ec.message();
        return false;
    }
    // Folders sort before files, then names compare case-insensitively. Exact byte order breaks
    // ties, so "A.bin" and "a.bin" always come in the same order.
    std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
        if (x.folder != y.folder)
            return x.folder;
        std::string lx = lower(x.name), ly = lower(y.name);
        return lx != ly ? lx < ly : x.name < y.name;
    });
    b.folder = target;
    b.entries = std::move(entries);
    b.selected = b.entries.empty() ? -1 : 0;
    // The path field ends in '/', so the player can type a name straight after it; at the root it
    // stays "/".
    b.typed = target == "/" ? target : target + "/";
    b.error.clear();
    b.refocus = true;
    return true;
}

// parent_path of "/" is "/", so at the root this lists the root again.
bool go_parent(Browser& b) { return browse(b, fs::path(b.folder).parent_path().string()); }

std::optional<std::string> submit_typed(Browser& b) {
    if (b.typed.empty())
        return std::nullopt;
    fs::path p = absolute_from(b.folder, b.typed);
    std::error_code ec;
    // `ec` is not checked. A path whose status cannot be read falls to the error branch, and
    // fs::exists reports it as missing.
    fs::file_status st = fs::status(p, ec);
    if (fs::is_directory(st)) {
        // Going through browse normalises the folder and resets the field; nothing is chosen.
        browse(b, p.string());
        return std::nullopt;
    }
    if (fs::is_regular_file(st)) {
        b.error.clear();
        return without_trailing_slash(p);
    }
    b.error = b.typed + (fs::exists(st) ? ": not a file" : ": no such file or folder");
    return std::nullopt;
}

std::optional<std::string> activate(Browser& b, int index) {
    // An index of -1 (nothing selected) or one past the end chooses nothing.
    if (index < 0 || index >= static_cast<int>(b.entries.size()))
        return std::nullopt;
    const Entry& e = b.entries[static_cast<size_t>(index)];
    fs::path p = fs::path(b.folder) / e.name;
    if (e.folder) {
        browse(b, p.string());
        return std::nullopt;
    }
    return p.string();
}

// ---- the dialog in flight ----

namespace {

void start_browser(State& s, const std::string& folder) {
    s.backend = Backend::InWindow;
    // Resetting the whole browser drops the old entries, selection and error. Extensions come from
    // the request, which open has already lowered.
    s.browser = Browser{};
    s.browser.extensions = s.request.extensions;
    // Falls back from the asked folder to home, then to the root.
    if (!browse(s.browser, folder) && !browse(s.browser, home_folder()))
        browse(s.browser, "/");
}

std::string start_folder(const State& s, const Request& r) {
    std::error_code ec;
    // The request's folder wins over the last one. Either must still be a folder now, so a stale
    // last folder falls back to home.
    for (const std::string& f : {r.folder, s.last_folder})
        if (!f.empty() && fs::is_directory(f, ec))
            return without_trailing_slash(absolute_from("", f));
    return home_folder();
}

// The next way to try after `failed`, until one starts; the browser always does.
void start_next(State& s, Backend failed) {
    std::string folder = start_folder(s, s.request);
    // The desktop is read again each call. For example, after the portal fails, zenity is tried if
    // found; if it cannot spawn, kdialog; reaching InWindow ends the loop.
    for (Backend b = next_backend(failed, s.request, Desktop::from_environment()); b != Backend::InWindow;
         b = next_backend(b, s.request, Desktop::from_environment())) {
        if (b == Backend::Portal && portal_start(s, folder))
            return;
        if ((b == Backend::Zenity || b == Backend::KDialog) && program_start(s, b, folder))
            return;
    }
    start_browser(s, folder);
}

std::optional<std::string> chosen(State& s, const std::string& path) {
    // The folder is recorded before close, so the next dialog starts beside this file.
    s.last_folder = fs::path(path).parent_path().string();
    close(s);
    return path;
}

// The browser's window. Returns the file chosen; `cancelled` when the player gave up.
std::optional<std::string> draw_browser(State& s, bool& cancelled) {
    Browser& b = s.browser;
    std::optional<std::string> result;
    const ImGuiViewport* view = ImGui::GetMainViewport();
    // 90% of the work area, capped at 720 by 540. ImGuiCond_Appearing applies position and size
    // only when the window appears, so the player's moves and resizes last.
    ImVec2 size(std::min(view->WorkSize.x * 0.9f, 720.0f), std::min(view->WorkSize.y * 0.9f, 540.0f));
    ImGui::SetNextWindowPos(
        ImVec2(view->WorkPos.x + view->WorkSize.x * 0.5f, view->WorkPos.y + view->WorkSize.y * 0.5f),
        ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Appearing);
    if (s.browser_focus) {
        ImGui::SetNextWindowFocus();
        s.browser_focus = false;
    }
    bool open = true;
    // "###" fixes the window's ID to "file browser", so a different title keeps the same window
    // position and size.
    std::string title = (s.request.title.empty() ? std::string("Open") : s.request.title) + "###file browser";
    if (!ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse)) {
        ImGui::End();
        // End must still be called. `open` turns false only through the title bar's close button.
        cancelled = !open;
        return std::nullopt;
    }
    ImGuiIO& io = ImGui::GetIO();
    bool focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    if (ImGui::Button("Parent"))
        go_parent(b);
    ImGui::SameLine();
    if (ImGui::Button("Home"))
        browse(b, home_folder());
    ImGui::SameLine();
    // Ctrl+L takes the keyboard to the path field, as in the desktop's own dialogs.
    if (focused && io.KeyCtrl && ImGui::IsKeyPressed('L' - 'A' + ImGui::GetKeyIndex(ImGuiKey_A), false))
        ImGui::SetKeyboardFocusHere();
    // The field edits a 1024-byte copy, so a longer path is cut to 1023 bytes. The "%s" keeps a
    // '%' in a path from being read as a format.
    char typed[1024];
    std::snprintf(typed, sizeof typed, "%s", b.typed.c_str());
    ImGui::SetNextItemWidth(-1);
    // InputText returns true only on Enter; otherwise the text is still copied back, so edits
    // carry over between frames.
    if (ImGui::InputText("##path", typed, sizeof typed, ImGuiInputTextFlags_EnterReturnsTrue)) {
        b.typed = typed;
        result = submit_typed(b);
    } else {
        b.typed = typed;
    }
    if (!b.extensions.empty()) {
        std::string shown = "Showing folders and";
        for (const std::string& e : b.extensions)
            shown += " *." + e;
        ImGui::TextDisabled("%s", shown.c_str());
    }
    if (!b.error.empty())
        ImGui::TextColored(ImVec4(1.0f, 0.45f, 0.45f, 1.0f), "%s", b.error.c_str());

    float footer = ImGui::GetFrameHeightWithSpacing();
    // A negative height leaves the footer's row free for the Open and Cancel buttons.
    ImGui::BeginChild("entries", ImVec2(0, -footer), true);
    std::optional<int> open_index;
    bool list_focused = false;
    for (int i = 0; i < static_cast<int>(b.entries.size()); i++) {
        const Entry& e = b.entries[static_cast<size_t>(i)];
        // The "##" index gives each row its own ID even when two labels look alike.
        std::string label = (e.folder ? "[folder] " + e.name + "/" : e.name) + "##" + std::to_string(i);
        // max(selected, 0) sends the focus to the first row when nothing is selected.
        if (b.refocus && i == std::max(b.selected, 0)) {
            ImGui::SetKeyboardFocusHere();
            b.refocus = false;
        }
        if (ImGui::Selectable(label.c_str(), i == b.selected, ImGuiSelectableFlags_AllowDoubleClick)) {
            b.selected = i;
            // Selectable also returns true on keyboard or pad activation; `clicked` singles out
            // the mouse.
            bool clicked = ImGui::IsItemHovered() && (io.MouseReleased[0] || io.MouseClicked[0]);
            // A double click opens; a single click selects; Enter or a pad's button opens at once.
            if (!clicked || ImGui::IsMouseDoubleClicked(0))
                open_index = i;
        }
        // Keyboard or pad navigation moves the selection with the focus. `list_focused` keeps
        // Enter in the path field from opening the selected entry.
        if (ImGui::IsItemFocused()) {
            b.selected = i;
            list_focused = true;
        }
    }
    if (b.entries.empty())
        ImGui::TextDisabled("(nothing here)");
    // An empty listing has no row to take the focus, so the request is dropped instead of
    // lingering.
    b.refocus = b.refocus && !b.entries.empty();
    ImGui::EndChild();
    if (ImGui::Button("Open") && b.selected >= 0)
        open_index = b.selected;
    ImGui::SameLine();
    if (ImGui::Button("Cancel"))
        open = false;
    // Escape, or a pad's cancel button (B) through ImGui's navigation, the moment it goes down.
    bool pad_cancel = (io.ConfigFlags & ImGuiConfigFlags_NavEnableGamepad) &&
                      io.NavInputs[ImGuiNavInput_Cancel] > 0.0f &&
                      io.NavInputsDownDuration[ImGuiNavInput_Cancel] == 0.0f;
    // While a text field wants the keys, Escape and Backspace edit it instead of cancelling or
    // going up. Backspace may repeat, climbing one folder per repeat.
    if (focused && !io.WantTextInput) {
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) || pad_cancel)
            open = false;
        else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace)))
            go_parent(b);
        // ImGui's navigation opens with Space (or a pad's A); players expect Enter to open too.
        else if (list_focused && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                  ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false)))
            open_index = b.selected;
    }
    ImGui::End();
    // Activation waits until after the loop because browse replaces `b.entries` while the loop
    // holds a reference into it.
    if (open_index)
        result = activate(b, *open_index);
    // A file chosen in the same frame as a cancel wins.
    cancelled = !open && !result;
    return result;
}

} // namespace

// Destroying the state stops any running program or portal request.
State::~State() { close(*this); }

void open(State& s, const Request& r) {
    // Stops a dialog in flight before its request is overwritten.
    close(s);
    s.request = r;
    for (std::string& e : s.request.extensions)
        e = lower(e);
    s.open = true;
    s.browser_focus = true;
    if (r.in_window)
        start_browser(s, start_folder(s, r));
    else
        start_next(s, Backend::None);
}

bool is_open(const State& s) { return s.open; }

std::optional<std::string> update(State& s) {
    if (!s.open)
        return std::nullopt;
    switch (s.backend) {
    case Backend::InWindow: {
        bool cancelled = false;
        std::optional<std::string> path = draw_browser(s, cancelled);
        if (path)
            return chosen(s, *path);
        if (cancelled)
            close(s);
        return std::nullopt;
    }
    case Backend::Portal:
    case Backend::Zenity:
    case Backend::KDialog: {
        Poll p = s.backend == Backend::Portal ? portal_poll(s) : program_poll(s);
        if (p.outcome == Outcome::Chosen)
            return chosen(s, p.path);
        if (p.outcome == Outcome::Cancelled)
            close(s);
        else if (p.outcome == Outcome::Failed) {
            Backend failed = s.backend;
            failed == Backend::Portal ? portal_stop(s) : program_stop(s);
            start_next(s, failed);
        }
        return std::nullopt;
    }
    case Backend::None: break;
    }
    return std::nullopt;
}

void close(State& s) {
    // Both stops are called whichever way is open; `last_folder` survives the close.
    portal_stop(s);
    program_stop(s);
    s.open = false;
    s.backend = Backend::None;
}

const std::string& last_folder(const State& s) { return s.last_folder; }
void set_last_folder(State& s, std::string folder) { s.last_folder = std::move(folder); }

} // namespace FileDialog
