#pragma once
// Choosing a file. The desktop's own dialog when one answers (the XDG portal's FileChooser over
// D-Bus, else zenity, else kdialog, each started with an argument list, never through a shell),
// else a file browser drawn in the window with ImGui, which is also what fullscreen uses. Nothing
// here blocks: a desktop dialog runs beside the game and `update` looks at it once a frame.

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace FileDialog {

struct Request {
    std::string title;                   // "Open cartridge"
    std::vector<std::string> extensions; // lower case, no dot ({"bin"}); empty: every file
    std::string folder;                  // where it starts; empty: the last folder, else home
    bool in_window = false;              // the in-window browser even when the desktop has a dialog
};

// ---- the in-window browser's model: plain code over the file system, drawn by `update` ----

struct Entry {
    std::string name;
    bool folder = false;
};

struct Browser {
    std::string folder;         // the folder listed, absolute
    std::vector<Entry> entries; // folders first, then files that pass the filter, each by name
    std::vector<std::string> extensions;
    std::string typed; // the path field's text
    std::string error; // why the last listing or typed path failed; empty: none
    int selected = -1; // index into `entries`, -1: none
};

// Lists `folder` (absolute, or relative to the current folder) into the browser: hidden entries
// (a name starting with '.') are left out. Returns false, with `error` set and the old listing
// kept, when it cannot be read.
bool browse(Browser& b, const std::string& folder);
// The folder above; at the root, the root again.
bool go_parent(Browser& b);
// What the typed path names: a folder is listed (nothing chosen), a file that exists is returned
// (whatever its extension: the player typed it), anything else sets `error`. A relative path is
// taken from the listed folder; "~" at the start is the home folder.
std::optional<std::string> submit_typed(Browser& b);
// Opens the entry: a folder is listed, a file is returned.
std::optional<std::string> activate(Browser& b, int index);
// True when the file name passes the filter (case-insensitive extension; an empty filter passes all).
bool passes_filter(const std::string& name, const std::vector<std::string>& extensions);
// $HOME, else "/".
std::string home_folder();

// ---- the desktop's dialogs ----

enum class Backend : uint8_t { None, Portal, Zenity, KDialog, InWindow };

// Which tool to try after the portal: the first of zenity and kdialog found on `path_env` (a
// PATH-like list), or InWindow when none is.
Backend pick_program(const std::string& path_env);
// The argument list of the chosen program (argv[0] the program's full path) for the request.
std::vector<std::string> program_argv(Backend b, const std::string& program, const Request& r,
                                      const std::string& start_folder);

struct Portal; // the D-Bus connection and the request in flight (file_dialog_portal.cpp)

struct State {
    bool open = false;
    Backend backend = Backend::None;
    Request request;
    Browser browser;
    bool browser_focus = false; // the browser takes the keyboard focus on its first frame
    // A running zenity or kdialog: its process and the read end of its standard output.
    pid_t child = -1;
    int child_out = -1;
    std::string child_text;
    // The portal, while one is asked; null otherwise.
    Portal* portal = nullptr;
    int64_t portal_deadline_ms = 0; // when no answer came by then, the next way is tried
    std::string last_folder;
    ~State();
};

void open(State& s, const Request& r); // closes a dialog already open first
bool is_open(const State& s);
// Once a frame, between ImGui::NewFrame and ImGui::Render: draws the in-window browser when it
// is the one open, and checks on a desktop dialog without blocking. Returns the chosen path
// once (the dialog is then closed); nothing while open, after a cancel, or when none is open.
std::optional<std::string> update(State& s);
void close(State& s);
const std::string& last_folder(const State& s);     // the folder of the last file chosen
void set_last_folder(State& s, std::string folder); // the window restores it from its own file

} // namespace FileDialog
