#pragma once
// Choosing a file. The desktop's own dialog when one answers (the XDG portal's FileChooser over
// D-Bus, else zenity, else kdialog, each started with an argument list, never through a shell),
// else a file browser drawn in the window with ImGui, which is also what fullscreen uses. Nothing
// here blocks: a desktop dialog runs beside the game and `update` looks at it once a frame.

#include <cstdint>
#include <memory>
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
    std::string typed;    // the path field's text
    std::string error;    // why the last listing or typed path failed; empty: none
    int selected = -1;    // index into `entries`, -1: none
    bool refocus = false; // a new listing: the keyboard goes to the selected entry
};

// Lists `folder` (absolute, or relative to the folder listed) into the browser: hidden entries (a
// name starting with '.') and anything but folders and plain files are left out. Returns false, with `error` set and
// the old listing kept, when it cannot be read.
bool browse(Browser& b, const std::string& folder);
// The folder above; at the root, the root again.
bool go_parent(Browser& b);
// What the typed path names: a folder is listed (nothing chosen), a plain file that exists is returned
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

// What the desktop offers, as the environment says: a session bus (where a portal may answer), a
// display (X11 or Wayland) and the full paths of zenity and kdialog on PATH (empty: not found).
struct Desktop {
    bool session_bus = false;
    bool display = false;
    std::string zenity, kdialog;
    static Desktop from_environment();
};

// The way to try after `after` failed (None: the first): the portal, zenity, kdialog, each only
// where the desktop has it, and last the in-window browser, which a request may ask for at once.
Backend next_backend(Backend after, const Request& r, const Desktop& d);
// The first executable called `name` in the folders of `path_env` (PATH's form); empty if none.
std::string find_program(const std::string& name, const std::string& path_env);
// The argument list of zenity or kdialog (argv[0] the program's full path) for the request:
// passed to the program as it is, never through a shell.
std::vector<std::string> program_argv(Backend b, const std::string& program, const Request& r,
                                      const std::string& start_folder);

enum class Outcome : uint8_t { Waiting, Chosen, Cancelled, Failed };
struct Poll {
    Outcome outcome = Outcome::Waiting;
    std::string path; // when Chosen
};

struct Portal; // the D-Bus connection and the request in flight (file_dialog_portal.cpp)
struct PortalDeleter {
    void operator()(Portal* p) const;
};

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
    std::unique_ptr<Portal, PortalDeleter> portal;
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

// The desktop's dialogs, for `update`: each start returns false when it could not begin, each
// poll looks without blocking, each stop ends what runs (safe to call when nothing does).
bool program_start(State& s, Backend b, const std::string& folder);
Poll program_poll(State& s);
void program_stop(State& s);
bool portal_start(State& s, const std::string& folder);
Poll portal_poll(State& s);
void portal_stop(State& s);
// A file:// URI as the portal gives it to a path; empty when it is not a local file.
std::string path_from_uri(const std::string& uri);

} // namespace FileDialog
