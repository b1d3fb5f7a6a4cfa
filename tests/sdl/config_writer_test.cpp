// The config writer: what the window changes goes into the player's file as small edits, and the
// file reads back to exactly the settings the window holds.
#include <gtest/gtest.h>

#include <SDL.h>
#include <functional>
#include <sys/stat.h>

#include "sdl/config.h"
#include "temp_dir.h"

namespace {

using Input::Action;
using Change = std::function<void(Config::Settings&)>;

std::string text_of(const std::string& path) {
    std::vector<uint8_t> bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}
void put_text(const std::string& path, const std::string& text) { write_file(path, {text.begin(), text.end()}); }

std::vector<int32_t>& act(Config::Bindings& b, Action a) { return b.actions[static_cast<size_t>(a)]; }
// B is the index of "b"; all three are used directly as indices into pad.
constexpr size_t UP = 0, B = 6, C = 7; // indices of "up" and "c" in Config::PAD_BUTTONS

// Reads the file the way the program does at start-up (refusing nothing the writer keeps).
Config::Settings read_back(const std::string& path) {
    Config::Settings s = Config::defaults();
    std::string text = text_of(path);
    // Parsed over the defaults, as at start-up, so a key the file leaves out reads as its default.
    std::optional<std::string> error = Config::parse_known(text, path, s, true);
    // An error is recorded as a test failure, but the settings are still returned for comparison.
    EXPECT_EQ(error, std::nullopt) << text;
    return s;
}

TEST(ConfigWriter, EditsOnlyTheChangedLinesOfThePlayersFile) {
    struct Case {
        const char* what;
        const char* file;
        Change change;
        const char* expected;
    };
    // Each case gives a file, one change and the exact text expected. The writer edits values in
    // place and keeps comments and unknown keys. New keys go at the end of their table; top-level
    // ones go after the other top-level keys, ahead of the first table. A missing table is
    // appended after a blank line.
    const Case cases[] = {
        {"a value in place, its comment kept", "# mine\n[video]\nscale = 2 # big\nfullscreen = false\n",
         [](auto& s) { s.scale = 4; }, "# mine\n[video]\nscale = 4 # big\nfullscreen = false\n"},
        {"a new key at the end of its table", "[video]\nscale = 3\n\n[audio]\nvolume = 50\n",
         [](auto& s) { s.fullscreen = true; }, "[video]\nscale = 3\nfullscreen = true\n\n[audio]\nvolume = 50\n"},
        {"a table the file lacks, at the end", "[video]\nscale = 3", [](auto& s) { s.mute = true; },
         "[video]\nscale = 3\n\n[audio]\nmute = true\n"},
        {"a top-level key before the first table", "# top\n[video]\nscale = 3\n",
         [](auto& s) { s.fast_forward_cap = 4; }, "# top\nfast_forward_cap = 4\n[video]\nscale = 3\n"},
        {"a top-level key after the other top-level keys", "mute_me = 1\n[video]\nscale = 3\n",
         [](auto& s) { s.pause_on_focus_loss = true; },
         "mute_me = 1\npause_on_focus_loss = true\n[video]\nscale = 3\n"},
        {"keys the program does not know kept", "[video]\nshader = \"crt\"\nscale = 3\n[future]\nx = 1\n",
         [](auto& s) { s.scale = 1; }, "[video]\nshader = \"crt\"\nscale = 1\n[future]\nx = 1\n"},
        {"a list over several lines becomes one line", "[keyboard]\nb = [\n  \"J\",\n  \"Space\",\n]\nup = \"I\"\n",
         [](auto& s) { s.keyboard.pad[B] = {SDLK_k}; }, "[keyboard]\nb = \"K\"\nup = \"I\"\n"},
        {"an inline table grows", "video = { scale = 3 }\n", [](auto& s) { s.fullscreen = true; },
         "video = { scale = 3, fullscreen = true }\n"},
        {"a dotted key edited in place", "video.scale = 3\n", [](auto& s) { s.scale = 5; }, "video.scale = 5\n"},
        {"a hot key with its modifier, a path with a quote", "",
         [](auto& s) {
             // Modifiers are written ahead of the key name, as Ctrl+Shift+P.
             act(s.keyboard, Action::Pause) = {SDLK_p | Input::MOD_CTRL | Input::MOD_SHIFT};
             s.screenshots = "/tmp/a \"b\"\t";
         },
         "[paths]\nscreenshots = \"/tmp/a \\\"b\\\"\\u0009\"\n\n[keyboard]\npause = \"Ctrl+Shift+P\"\n"},
        {"moving a key from one setting to another writes both", "",
         [](auto& s) {
             s.keyboard.pad[UP] = {SDLK_a}; // "A" was the default of c
             // c loses its key; it is written as an empty list so that it does not fall back to
             // its default.
             s.keyboard.pad[C] = {};
         },
         "[keyboard]\nup = \"A\"\nc = []\n"},
        {"UTF-8 before a value on its line", "[paths]\nscreenshots = \"/home/zoë\" # é\n",
         [](auto& s) { s.screenshots = "/x"; }, "[paths]\nscreenshots = \"/x\" # é\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string path = dir.path("config.toml");
        Config::Settings before = Config::defaults();
        // An empty file text means no file at all: before stays the defaults and the writer
        // creates the file.
        if (*c.file) {
            put_text(path, c.file);
            ASSERT_EQ(Config::parse_known(c.file, path, before, true), std::nullopt);
        }
        Config::Settings after = before;
        c.change(after);
        ASSERT_EQ(Config::write_changes(path, before, after), std::nullopt);
        EXPECT_EQ(text_of(path), c.expected);
        // The written file must read back to exactly after, not merely contain the edited lines.
        EXPECT_TRUE(read_back(path) == after);
    }
}

TEST(ConfigWriter, EverySettingChangedReadsBackTheSame) {
    TempDir dir;
    std::string path = dir.path("sub/folder/config.toml"); // the folders are made too
    Config::Settings before = Config::defaults();
    Config::Settings after = before;
    after.scale = 6;
    after.fullscreen = after.integer_scaling = after.mute = true;
    after.volume = 0;
    after.screenshots = "shots";
    after.pause_on_focus_loss = after.fast_forward_toggle = true;
    after.fast_forward_cap = 8;
    // The keyboard's buttons rotated one place (each takes the next one's key), gamepad pad cleared,
    // a hot key given two inputs and one taken away.
    for (size_t i = 0; i < after.keyboard.pad.size(); i++)
        after.keyboard.pad[i] = before.keyboard.pad[(i + 1) % before.keyboard.pad.size()];
    // The rotation above still binds each keyboard key once, so these changes cause no binding
    // clash.
    act(after.keyboard, Action::Screenshot) = {SDLK_F12, SDLK_PRINTSCREEN};
    act(after.keyboard, Action::Rewind) = {};
    act(after.gamepad, Action::Pause) = {SDL_CONTROLLER_BUTTON_BACK};
    after.gamepad.pad[UP] = {};
    ASSERT_EQ(Config::write_changes(path, before, after), std::nullopt);
    Config::Settings loaded = Config::defaults();
    // This load requires the file to exist, so a missing write would fail here.
    ASSERT_EQ(Config::load(path, true, loaded), std::nullopt) << text_of(path); // strict: no unknown key
    EXPECT_TRUE(loaded == after) << text_of(path);

    // Written again from there to the defaults: the file then reads as the defaults.
    ASSERT_EQ(Config::write_changes(path, after, before), std::nullopt);
    EXPECT_TRUE(read_back(path) == before) << text_of(path);
}

TEST(ConfigWriter, AFileThatDiffersFromBeforeStillReadsBackAsAfter) {
    // Someone edited the file while the window ran: what `before` says no longer holds.
    TempDir dir;
    std::string path = dir.path("config.toml");
    // The file already disagrees with before: c is K and scale is 7.
    put_text(path, "[keyboard]\nc = \"K\"\n[video]\nscale = 7\n");
    Config::Settings before = Config::defaults();
    Config::Settings after = before;
    after.keyboard.pad[UP] = {SDLK_i};
    // Reading back must give after, so scale 7 and c = K, which before never had, must be
    // rewritten too; the writer cannot take before as a description of the file.
    ASSERT_EQ(Config::write_changes(path, before, after), std::nullopt);
    EXPECT_TRUE(read_back(path) == after) << text_of(path);
}

TEST(ConfigWriter, AConfigFileThatIsALinkStaysALink) {
    TempDir dir;
    std::string real = dir.path("dotfiles/tavo.toml"), link = dir.path("config.toml");
    std::filesystem::create_directories(dir.path("dotfiles"));
    put_text(real, "[video]\nscale = 3\n");
    // The link's target is relative, so it resolves against the link's folder.
    std::filesystem::create_symlink("dotfiles/tavo.toml", link);
    Config::Settings before = read_back(link);
    Config::Settings after = before;
    after.scale = 4;
    ASSERT_EQ(Config::write_changes(link, before, after), std::nullopt);
    // The edit went through the link into the target; the link itself was not replaced by a file.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(text_of(real), "[video]\nscale = 4\n");
}

TEST(ConfigWriter, AFileThePlayerMadePrivateStaysPrivate) {
    // The file is replaced by a new one: it takes the old one's permissions, not the defaults.
    TempDir dir;
    std::string path = dir.path("config.toml");
    put_text(path, "[audio]\nvolume = 50\n");
    // Permissions narrower than a new file would get.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    Config::Settings before = read_back(path);
    Config::Settings after = before;
    after.volume = 70;
    ASSERT_EQ(Config::write_changes(path, before, after), std::nullopt);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_back(path).volume, 70);
}

TEST(ConfigWriter, RefusesWhatItCannotWriteAndLeavesTheFileAlone) {
    struct Case {
        const char* what;
        const char* file; // nullptr: the path is a folder
        Change change;
        const char* error_has;
    };
    // Each case must fail and leave the file exactly as it was: a parse error, a bad value in a
    // setting the change never touches, a duplicate key, an input with no name, and a path that is
    // a folder.
    const Case cases[] = {
        {"a file that is not TOML", "[video\nscale = 2\n", [](auto& s) { s.scale = 3; }, "config.toml:1:"},
        {"a value of the wrong type elsewhere", "[audio]\nvolume = \"loud\"\n", [](auto& s) { s.scale = 3; },
         "audio.volume must be"},
        {"one key bound to two settings", "",
         [](auto& s) {
             s.keyboard.pad[UP] = {SDLK_k};
             s.keyboard.pad[C] = {SDLK_k};
         },
         "already bound"},
        {"an input with no name", "", [](auto& s) { s.keyboard.pad[UP] = {SDLK_SCANCODE_MASK | 499}; }, "no name"},
        {"the path is a folder", nullptr, [](auto& s) { s.scale = 3; }, "cannot write the config file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string path = dir.path("config.toml");
        if (c.file) {
            put_text(path, c.file);
        } else {
            // A folder where the file should be, so the write itself fails.
            std::filesystem::create_directory(path);
        }
        Config::Settings before = Config::defaults();
        Config::Settings after = before;
        c.change(after);
        std::optional<std::string> error = Config::write_changes(path, before, after);
        ASSERT_TRUE(error);
        EXPECT_NE(error->find(c.error_has), std::string::npos) << *error;
        // Every error starts with the path.
        EXPECT_EQ(error->rfind(path, 0), 0u) << *error;
        if (c.file) {
            // Only checked where a file existed; the folder case has no text to compare.
            EXPECT_EQ(text_of(path), c.file);
        }
        // No temporary file named path + ".tmp" is left behind after a refusal.
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    }
}

TEST(ConfigWriter, InputNamesReadBackToTheSameInput) {
    struct Case {
        bool keyboard;
        int32_t code;
        const char* name;
    };
    // Each name must map to its code and back: modifiers come in the order Ctrl, Alt, Shift, and
    // gamepad buttons use lower-case names.
    const Case cases[] = {
        {true, SDLK_a, "A"},
        {true, SDLK_RETURN | Input::MOD_ALT, "Alt+Return"},
        {true, SDLK_F1 | Input::MOD_SHIFT, "Shift+F1"},
        {true, SDLK_r | Input::MOD_CTRL | Input::MOD_ALT | Input::MOD_SHIFT, "Ctrl+Alt+Shift+R"},
        {true, SDLK_KP_PLUS, "Keypad +"},
        {true, SDLK_BACKSLASH, "\\"},
        {true, SDLK_SPACE, "Space"},
        {false, SDL_CONTROLLER_BUTTON_DPAD_UP, "dpup"},
        {false, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "leftshoulder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Config::input_name(c.keyboard, c.code), c.name);
        // The third argument true accepts modifiers, which hot keys allow.
        EXPECT_EQ(Config::input_code(c.keyboard, c.name, true), c.code);
    }
    EXPECT_EQ(Config::input_code(true, "Alt+Return", false), std::nullopt); // a console button takes no modifier
    EXPECT_EQ(Config::input_code(true, "NoSuchKey", true), std::nullopt);
    // A keyboard name is not accepted as a gamepad button.
    EXPECT_EQ(Config::input_code(false, "Return", true), std::nullopt);
    // A code with no name gives an empty string, which the writer refuses as "no name".
    EXPECT_EQ(Config::input_name(true, SDLK_SCANCODE_MASK | 499), "");
}

} // namespace
