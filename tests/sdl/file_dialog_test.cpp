// Choosing a file: the in-window browser's model over a real folder, which desktop dialog is tried
// and in what order, and zenity's or kdialog's part played by a stand-in script.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>

#include "sdl/file_dialog.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using FileDialog::Backend;
using FileDialog::Outcome;

// Flattens the listing into one string per entry, with a trailing slash on folders, so a single
// vector comparison checks order, names and which entries are folders.
std::vector<std::string> names(const FileDialog::Browser& b) {
    std::vector<std::string> out;
    for (const FileDialog::Entry& e : b.entries)
        out.push_back(e.folder ? e.name + "/" : e.name);
    return out;
}

// Writes one byte, so the file exists and is not empty; an existing file is truncated and
// rewritten.
void touch(const std::string& path) { std::ofstream(path) << "x"; }

// Sets an environment variable for the test's length.
struct ScopedEnv {
    // `had` is kept apart from `old` so that a variable that was unset comes back unset, not set
    // to an empty string.
    std::string name, old;
    bool had;
    ScopedEnv(const char* n, const std::string& value) : name(n) {
        const char* v = std::getenv(n);
        had = v != nullptr;
        old = v ? v : "";
        // The third argument 1 overwrites any value already there.
        setenv(n, value.c_str(), 1);
    }
    // Both branches are cast to void so the conditional has one type; it puts back the old value
    // or removes the variable.
    ~ScopedEnv() { had ? void(setenv(name.c_str(), old.c_str(), 1)) : void(unsetenv(name.c_str())); }
};

// Each test gets a fresh tree with folders in mixed case, a hidden folder, a hidden file, a file
// of another kind, a nested file, a link to a folder and a named pipe, so one listing shows every
// rule at once.
struct BrowserFolder : ::testing::Test {
    TempDir dir;
    std::string root;
    void SetUp() override {
        root = dir.path("games");
        fs::create_directories(root + "/zeta");
        fs::create_directories(root + "/Alpha/deep");
        fs::create_directories(root + "/.config");
        touch(root + "/b.bin");
        touch(root + "/A.BIN");
        touch(root + "/notes.txt");
        touch(root + "/.hidden.bin");
        touch(root + "/Alpha/deep/game.bin");
        // A symbolic link to a folder, which is expected to be listed and opened as a folder under
        // its own name.
        fs::create_directory_symlink(root + "/Alpha", root + "/link");
        ::mkfifo((root + "/pipe.bin").c_str(), 0600); // never offered: reading it would wait for ever
    }
};

TEST_F(BrowserFolder, ListsFoldersFirstThenTheFilesThatPassTheFilter) {
    FileDialog::Browser b;
    b.extensions = {"bin"};
    ASSERT_TRUE(FileDialog::browse(b, root + "/")); // a trailing slash names the same folder
    EXPECT_EQ(b.folder, root);
    // Folders come before files. `.config`, `.hidden.bin` and `pipe.bin` are left out, and
    // `notes.txt` fails the filter.
    EXPECT_EQ(names(b), (std::vector<std::string>{"Alpha/", "link/", "zeta/", "A.BIN", "b.bin"}));
    EXPECT_EQ(b.selected, 0);

    // An empty extension list lets every name through, so `notes.txt` appears, while the hidden
    // entries and the pipe still stay out.
    b.extensions = {};
    ASSERT_TRUE(FileDialog::browse(b, root));
    EXPECT_EQ(names(b), (std::vector<std::string>{"Alpha/", "link/", "zeta/", "A.BIN", "b.bin", "notes.txt"}));

    // A folder that cannot be listed keeps the listing and says why.
    EXPECT_FALSE(FileDialog::browse(b, root + "/missing"));
    EXPECT_NE(b.error.find(root + "/missing"), std::string::npos) << b.error;
    EXPECT_EQ(b.folder, root);
    // Six entries: the listing from the call just before, with no filter.
    EXPECT_EQ(b.entries.size(), 6u);
}

TEST_F(BrowserFolder, ParentTypedPathsAndOpeningEntries) {
    // Points `~` at the `zeta` folder, so the "home" case can be checked against a known folder.
    ScopedEnv home("HOME", root + "/zeta");
    // `chosen` is empty when the action picks no file. `folder` of "/.." stands for the parent of
    // `root`, and an empty `folder` means the browser stays at `root`.
    struct Case {
        const char* what;
        std::function<std::optional<std::string>(FileDialog::Browser&)> act;
        std::optional<std::string> chosen; // relative to `root`
        std::string folder;                // the folder listed after it, relative to `root`
        bool error;
    };
    // Fills the text field the way the player would, then submits it. The returned optional is the
    // chosen file.
    auto typed = [](std::string text) {
        return [text](FileDialog::Browser& b) {
            b.typed = text;
            return FileDialog::submit_typed(b);
        };
    };
    // Each case starts from a fresh listing of `root` with the "bin" filter, so the indices given
    // to `activate` are 0 Alpha/, 1 link/, 2 zeta/, 3 A.BIN, 4 b.bin, and 5 is one past the end.
    const Case cases[] = {
        {"parent",
         [](auto& b) {
             FileDialog::go_parent(b);
             return std::optional<std::string>();
         },
         std::nullopt, "/..", false},
        {"a folder typed relative", typed("Alpha/deep"), std::nullopt, "/Alpha/deep", false},
        {"a file typed relative", typed("Alpha/deep/game.bin"), "/Alpha/deep/game.bin", "", false},
        {"a file of another kind typed: the player means it", typed(root + "/notes.txt"), "/notes.txt", "", false},
        {"dots in a typed path", typed("zeta/../b.bin"), "/b.bin", "", false},
        {"home", typed("~"), std::nullopt, "/zeta", false},
        {"nothing there", typed("nope.bin"), std::nullopt, "", true},
        {"a pipe typed", typed("pipe.bin"), std::nullopt, "", true},
        {"an empty field", typed(""), std::nullopt, "", false},
        {"a folder opened", [](auto& b) { return FileDialog::activate(b, 0); }, std::nullopt, "/Alpha", false},
        {"a link to a folder opened", [](auto& b) { return FileDialog::activate(b, 1); }, std::nullopt, "/link", false},
        {"a file opened", [](auto& b) { return FileDialog::activate(b, 4); }, "/b.bin", "", false},
        {"past the end", [](auto& b) { return FileDialog::activate(b, 5); }, std::nullopt, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileDialog::Browser b;
        b.extensions = {"bin"};
        ASSERT_TRUE(FileDialog::browse(b, root));
        std::optional<std::string> got = c.act(b);
        EXPECT_EQ(got, c.chosen ? std::optional<std::string>(root + *c.chosen) : std::nullopt);
        // `root` has no trailing slash, so `parent_path` gives the folder that holds it.
        std::string folder = c.folder == "/.." ? fs::path(root).parent_path().string() : root + c.folder;
        EXPECT_EQ(b.folder, folder);
        // Only the missing file and the pipe leave an error. The empty field and the index past
        // the end do nothing, without a choice or an error.
        EXPECT_EQ(!b.error.empty(), c.error) << b.error;
    }
    FileDialog::Browser top;
    // At the filesystem root, going up still succeeds and the browser stays on "/".
    ASSERT_TRUE(FileDialog::browse(top, "/"));
    ASSERT_TRUE(FileDialog::go_parent(top));
    EXPECT_EQ(top.folder, "/");
}

// The cases show that only the text after the last dot counts, compared without regard to case. A
// name with no stem, "bin" or ".bin", never passes, and an empty list passes anything.
TEST(FileDialog, FilterMatchesTheExtensionInAnyCase) {
    const std::vector<std::string> bin = {"bin", "sav"};
    EXPECT_TRUE(FileDialog::passes_filter("a.bin", bin));
    EXPECT_TRUE(FileDialog::passes_filter("A.BiN", bin));
    EXPECT_TRUE(FileDialog::passes_filter("x.y.sav", bin));
    EXPECT_FALSE(FileDialog::passes_filter("a.bin.txt", bin));
    EXPECT_FALSE(FileDialog::passes_filter("bin", bin));
    EXPECT_FALSE(FileDialog::passes_filter(".bin", bin));
    EXPECT_FALSE(FileDialog::passes_filter("a.binx", bin));
    EXPECT_TRUE(FileDialog::passes_filter("anything", {}));
}

TEST(FileDialog, EachWayIsTriedOnlyWhereTheDesktopHasIt) {
    // Every way is available: both flags set and both programs found. `bare` is value-initialised,
    // so it has nothing at all.
    FileDialog::Desktop all{true, true, "/usr/bin/zenity", "/usr/bin/kdialog"};
    FileDialog::Desktop no_bus = all, no_display = all, kde = all, bare{};
    no_bus.session_bus = false;
    no_display.display = false;
    kde.zenity.clear();
    // `in_window` differs from `ask` only in its last member, the flag that asks for the browser
    // directly.
    FileDialog::Request ask{"Open cartridge", {"bin"}, "", false};
    FileDialog::Request in_window = ask;
    in_window.in_window = true;
    struct Case {
        const char* what;
        const FileDialog::Desktop& desktop;
        const FileDialog::Request& request;
        std::vector<Backend> order; // from the first try to the browser
    };
    const Case cases[] = {
        {"everything", all, ask, {Backend::Portal, Backend::Zenity, Backend::KDialog, Backend::InWindow}},
        {"no session bus", no_bus, ask, {Backend::Zenity, Backend::KDialog, Backend::InWindow}},
        {"no display: the programs cannot show", no_display, ask, {Backend::Portal, Backend::InWindow}},
        {"kdialog only", kde, ask, {Backend::Portal, Backend::KDialog, Backend::InWindow}},
        {"nothing (CI)", bare, ask, {Backend::InWindow}},
        {"the window asks for its own", all, in_window, {Backend::InWindow}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Backend> order;
        // Walks the chain from `None` until the browser. The size cap ends a chain that never
        // reaches `InWindow`, so the test fails instead of looping for ever.
        for (Backend b = Backend::None; b != Backend::InWindow && order.size() < 5;) {
            b = FileDialog::next_backend(b, c.request, c.desktop);
            order.push_back(b);
        }
        EXPECT_EQ(order, c.order);
    }
}

TEST(FileDialog, FindsOnlyExecutablesInAbsoluteFoldersOfThePath) {
    TempDir dir;
    fs::create_directories(dir.path("a"));
    fs::create_directories(dir.path("b"));
    touch(dir.path("a/zenity")); // not executable
    touch(dir.path("b/zenity"));
    fs::permissions(dir.path("b/zenity"), fs::perms::owner_exec, fs::perm_options::add);
    // The search path holds a relative entry, folder `a` with a non-executable `zenity`, an empty
    // entry, and folder `b` with an executable one. Only `b/zenity` qualifies.
    std::string path = "relative:" + dir.path("a") + "::" + dir.path("b");
    EXPECT_EQ(FileDialog::find_program("zenity", path), dir.path("b/zenity"));
    EXPECT_EQ(FileDialog::find_program("kdialog", path), "");
    // A relative folder is never searched, even when it holds the program.
    fs::path old = fs::current_path();
    // Moves into `b`, so a search of "." would find an executable `zenity` if relative folders
    // were searched. `EXPECT` does not abort the test, so the working folder is always restored.
    fs::current_path(dir.path("b"));
    EXPECT_EQ(FileDialog::find_program("zenity", "."), "");
    fs::current_path(old);
}

TEST(FileDialog, PortalUrisBecomeLocalPathsOrNothing) {
    // Percent escapes are decoded into raw bytes, and the host may be empty or `localhost`.
    // Another host, another scheme, an escaped NUL, a truncated escape or a non-hex escape gives
    // an empty path.
    const std::pair<const char*, const char*> cases[] = {
        {"file:///home/p/My%20Games/a.bin", "/home/p/My Games/a.bin"},
        {"file://localhost/x/%C3%A9.bin", "/x/\xC3\xA9.bin"},
        {"file://other-host/x.bin", ""},
        {"http://example.org/x.bin", ""},
        {"file:///x%00.bin", ""},
        {"file:///x%4", ""},
        {"file:///x%zz", ""},
    };
    for (const auto& [uri, path] : cases)
        EXPECT_EQ(FileDialog::path_from_uri(uri), path) << uri;
}

// A stand-in for zenity: records its arguments one a line, prints `output`, exits with `status`.
struct FakeProgram : ::testing::Test {
    TempDir dir;
    std::string args_file;
    // Made on the first `install` only and held by pointer, so the old PATH is restored once, when
    // the fixture is destroyed.
    std::unique_ptr<ScopedEnv> path;
    // The script writes each argument on its own line to `args_file`, then hands `output` to
    // printf as its format, so a `\n` written in the test becomes a newline. `output` sits inside
    // single quotes, so it must not contain one. PATH is set to the temporary folder alone.
    void install(const std::string& name, const std::string& output, int status) {
        args_file = dir.path("args");
        std::string script = dir.path(name);
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << args_file
                              << "'\nprintf '" << output << "'\nexit " << status << "\n";
        fs::permissions(script, fs::perms::owner_all);
        if (!path)
            path = std::make_unique<ScopedEnv>("PATH", dir.path(""));
    }
    // Polls every 5 ms for at most 2000 turns. If the outcome never leaves `Waiting`, it returns a
    // value-initialised `Poll`.
    static FileDialog::Poll wait(FileDialog::State& s) {
        for (int i = 0; i < 2000; i++) { // up to 10 s on a loaded machine; a few ms alone
            FileDialog::Poll p = FileDialog::program_poll(s);
            if (p.outcome != Outcome::Waiting)
                return p;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return {};
    }
    std::vector<std::string> args() {
        std::vector<std::string> out;
        std::ifstream in(args_file);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
};

TEST_F(FakeProgram, ZenitysAnswerIsTheChoiceACancelOrAFailure) {
    struct Case {
        const char* output;
        int status;
        Outcome outcome;
        const char* path;
    };
    // Status 0 with an absolute path is a choice, with its trailing newline dropped. Status 1 is a
    // cancel, 255 is a failure, and status 0 with a relative path is also a failure.
    const Case cases[] = {
        {"/games/a b.bin\\n", 0, Outcome::Chosen, "/games/a b.bin"},
        {"", 1, Outcome::Cancelled, ""},
        {"", 255, Outcome::Failed, ""},              // no display: the next way is tried
        {"relative.bin\\n", 0, Outcome::Failed, ""}, // not a path we asked for
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        install("zenity", c.output, c.status);
        FileDialog::State s;
        // The title carries quotes, a semicolon and a shell command, and the folder carries a
        // space and `$(x)`. The recorded arguments show them passed on unchanged.
        s.request = {"Open \"it\"; rm -rf ~", {"bin"}, "", false};
        ASSERT_TRUE(FileDialog::program_start(s, Backend::Zenity, "/my games/$(x)"));
        FileDialog::Poll p = wait(s);
        EXPECT_EQ(p.outcome, c.outcome);
        EXPECT_EQ(p.path, c.path);
        // A finished program has been waited for, so `child` goes back to -1.
        EXPECT_EQ(s.child, -1) << "reaped";
        // Each argument arrives as one, however it is spelt.
        EXPECT_EQ(args(), (std::vector<std::string>{
                              "--file-selection", "--title=Open \"it\"; rm -rf ~", "--filename=/my games/$(x)/",
                              "--file-filter=Open \"it\"; rm -rf ~ | *.bin *.BIN", "--file-filter=All files | *"}));
    }
}

TEST_F(FakeProgram, ClosingStopsTheProgramStillRunning) {
    install("kdialog", "", 0);
    // Replaces the script with one that sleeps. Rewriting an existing file keeps its mode, so the
    // script is still executable.
    std::ofstream(dir.path("kdialog")) << "#!/bin/sh\nexec /bin/sleep 30\n";
    FileDialog::State s;
    s.request = {"Open", {}, "", false};
    ASSERT_TRUE(FileDialog::program_start(s, Backend::KDialog, "/"));
    pid_t pid = s.child;
    EXPECT_EQ(FileDialog::program_poll(s).outcome, Outcome::Waiting);
    FileDialog::program_stop(s);
    EXPECT_EQ(s.child, -1);
    // `kill` with signal 0 only checks that the process exists. A zombie would still answer, so a
    // non-zero result shows `program_stop` both ended the process and reaped it.
    EXPECT_NE(::kill(pid, 0), 0) << "the process is gone, not a zombie left";
}

} // namespace

TEST_F(FakeProgram, AProgramThatCannotShowGivesWayToTheBrowserInTheLastFolder) {
    install("zenity", "", 255); // as zenity does without a display it can open
    // A display is named and the session bus is emptied, so the portal is skipped and zenity is
    // the first way tried.
    ScopedEnv display("DISPLAY", ":nowhere");
    ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "");
    ScopedEnv no_runtime("XDG_RUNTIME_DIR", "");
    fs::create_directories(dir.path("last"));
    touch(dir.path("last/game.bin"));
    FileDialog::State s;
    // Set before `open`, so the browser that takes over starts in this folder.
    FileDialog::set_last_folder(s, dir.path("last"));
    FileDialog::open(s, {"Open cartridge", {"BIN"}, "", false});
    ASSERT_EQ(s.backend, Backend::Zenity);
    // Until the browser takes over (the browser itself is drawn by ImGui, not here).
    for (int i = 0; i < 2000 && s.backend == Backend::Zenity; i++) {
        EXPECT_EQ(FileDialog::update(s), std::nullopt);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(s.backend, Backend::InWindow);
    EXPECT_TRUE(FileDialog::is_open(s));
    EXPECT_EQ(s.child, -1);
    EXPECT_EQ(s.browser.folder, dir.path("last"));
    // The request asked for "BIN", yet `game.bin` is listed.
    EXPECT_EQ(names(s.browser), std::vector<std::string>{"game.bin"}); // the filter's case does not matter
}
