// The config file: defaults, every setting, and each kind of mistake reported with its line.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>

#include "devices/io/loopy_io.h"
#include "sdl/config.h"
#include "temp_dir.h"

namespace {

using Input::Action;

// Finds a pad button's index by name; an unknown name records a test failure and returns 0, so the
// test goes on.
size_t pad_index(const char* name) {
    for (size_t i = 0; i < Config::PAD_BUTTONS.size(); i++)
        if (std::string(Config::PAD_BUTTONS[i].name) == name)
            return i;
    ADD_FAILURE() << name;
    return 0;
}
// Actions are stored in an array indexed by the Action enum's value.
const std::vector<int32_t>& action(const Config::Bindings& b, Action a) { return b.actions[static_cast<size_t>(a)]; }

TEST(Config, MissingDefaultFileMeansDefaultsButANamedOneMustExist) {
    TempDir dir;
    Config::Settings s = Config::defaults();
    // A file that need not exist: a missing one yields no error and leaves the defaults, which the
    // lines below check.
    EXPECT_EQ(Config::load(dir.path("none.toml"), false, s), std::nullopt);
    EXPECT_EQ(s.scale, 2);
    EXPECT_EQ(s.volume, 100);
    EXPECT_FALSE(s.fullscreen || s.integer_scaling || s.mute || s.pause_on_focus_loss || s.fast_forward_toggle);
    EXPECT_EQ(s.fast_forward_cap, 0);
    EXPECT_EQ(s.screenshots, "");
    EXPECT_EQ(s.keyboard.pad[pad_index("start")], std::vector<int32_t>{SDLK_RETURN});
    EXPECT_EQ(action(s.keyboard, Action::Fullscreen), std::vector<int32_t>{SDLK_RETURN | Input::MOD_ALT});
    EXPECT_EQ(s.gamepad.pad[pad_index("c")], std::vector<int32_t>{SDL_CONTROLLER_BUTTON_X});

    // The same missing file, now required, must yield an error.
    std::optional<std::string> error = Config::load(dir.path("none.toml"), true, s);
    ASSERT_TRUE(error);
    // rfind with position 0 checks that the error starts with the path and the reason.
    EXPECT_EQ(error->rfind(dir.path("none.toml") + ": cannot read the config file", 0), 0u) << *error;
}

TEST(Config, DefaultPathFollowsXdgConfigHome) {
    // The variable's previous value is kept so that it can be put back at the end.
    const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
    std::string saved = old_xdg ? old_xdg : "";
    setenv("XDG_CONFIG_HOME", "/x/conf", 1);
    EXPECT_EQ(Config::default_path(), "/x/conf/tavo/config.toml");
    unsetenv("XDG_CONFIG_HOME");
    // Without XDG_CONFIG_HOME, the path falls back to HOME/.config.
    EXPECT_EQ(Config::default_path(), std::string(std::getenv("HOME")) + "/.config/tavo/config.toml");
    // Put back only if it was set before; otherwise it stays unset, as it was.
    if (old_xdg)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

TEST(Config, EverySettingIsRead) {
    // Every table and top-level setting appears; keys left out keep their defaults.
    const char* text = R"(pause_on_focus_loss = true
fast_forward_toggle = true
fast_forward_cap = 4
[keyboard]
a = "K"
b = ["J", "Space"]
up = "I"
start = "Return"
pause = "Escape"
fast_forward = "Backspace"
fullscreen = "Ctrl+F"
screenshot = []
[gamepad]
a = "b"
pause = "back"
frame_advance = "guide"
[video]
scale = 3
fullscreen = true
integer_scaling = true
[audio]
volume = 40
mute = true
[paths]
screenshots = "/tmp/shots"
)";
    Config::Settings s = Config::defaults();
    ASSERT_EQ(Config::parse(text, "c.toml", s), std::nullopt);
    EXPECT_TRUE(s.pause_on_focus_loss && s.fast_forward_toggle && s.fullscreen && s.integer_scaling && s.mute);
    EXPECT_EQ(s.fast_forward_cap, 4);
    EXPECT_EQ(s.scale, 3);
    EXPECT_EQ(s.volume, 40);
    EXPECT_EQ(s.screenshots, "/tmp/shots");
    EXPECT_EQ(s.keyboard.pad[pad_index("a")], std::vector<int32_t>{SDLK_k});
    EXPECT_EQ(s.keyboard.pad[pad_index("b")], (std::vector<int32_t>{SDLK_j, SDLK_SPACE}));
    EXPECT_EQ(s.keyboard.pad[pad_index("up")], std::vector<int32_t>{SDLK_i});
    EXPECT_EQ(s.keyboard.pad[pad_index("down")], std::vector<int32_t>{SDLK_DOWN}); // untouched: default
    EXPECT_EQ(action(s.keyboard, Action::Pause), std::vector<int32_t>{SDLK_ESCAPE});
    EXPECT_EQ(action(s.keyboard, Action::FastForward), std::vector<int32_t>{SDLK_BACKSPACE});
    EXPECT_EQ(action(s.keyboard, Action::Fullscreen), std::vector<int32_t>{SDLK_f | Input::MOD_CTRL});
    // An empty list unbinds the action entirely instead of leaving its default.
    EXPECT_TRUE(action(s.keyboard, Action::Screenshot).empty());
    EXPECT_EQ(s.gamepad.pad[pad_index("a")], std::vector<int32_t>{SDL_CONTROLLER_BUTTON_B});
    // The pad's B button went to a: the default that used it is left without it.
    EXPECT_TRUE(s.gamepad.pad[pad_index("b")].empty());
    EXPECT_EQ(action(s.gamepad, Action::Pause), std::vector<int32_t>{SDL_CONTROLLER_BUTTON_BACK});
    EXPECT_EQ(action(s.gamepad, Action::FrameAdvance), std::vector<int32_t>{SDL_CONTROLLER_BUTTON_GUIDE});
}

TEST(Config, TakingADefaultsKeyLeavesThatDefaultWithoutIt) {
    Config::Settings s = Config::defaults();
    // P and Z were the defaults of pause and a. Naming them for c and d strips them from those
    // defaults instead of reporting a duplicate binding.
    ASSERT_EQ(Config::parse("[keyboard]\nc = \"P\"\nd = \"Z\"\n", "c.toml", s), std::nullopt);
    EXPECT_TRUE(action(s.keyboard, Action::Pause).empty());
    EXPECT_TRUE(s.keyboard.pad[pad_index("a")].empty());
    EXPECT_EQ(s.keyboard.pad[pad_index("c")], std::vector<int32_t>{SDLK_p});
}

TEST(Config, EachMistakeNamesTheFileTheLineAndTheProblem) {
    struct Case {
        const char* text;
        const char* line; // the whole error line, or its start where the wording is the TOML reader's
        bool exact = true;
    };
    // Line numbers count blank lines and point at the offending line, even inside a list spread
    // over several lines. A duplicate binding names the later key and gives the earlier one's
    // line.
    const Case cases[] = {
        {"[video]\nscale = 2\nscale = 3\n", "c.toml:3: ", false},
        {"a = 1\n[video\n", "c.toml:2: ", false},
        {"colour = 1\n", "c.toml:1: unknown key \"colour\""},
        {"\n[video]\nscael = 2\n", "c.toml:3: unknown key \"scael\" in [video]"},
        {"[keyboard]\njump = \"K\"\n", "c.toml:2: unknown key \"jump\" in [keyboard]"},
        {"[sound]\n", "c.toml:1: unknown key \"sound\""},
        {"[keyboard]\n\na = \"Kay\"\n", "c.toml:3: keyboard.a: unknown key name \"Kay\""},
        {"[keyboard]\nb = [\"X\",\n  \"Nope\"]\n", "c.toml:3: keyboard.b: unknown key name \"Nope\""},
        {"[keyboard]\na = \"Alt+K\"\n",
         "c.toml:2: keyboard.a: a console button takes a key without Alt, Ctrl or Shift: \"Alt+K\""},
        {"[gamepad]\nstart = \"select\"\n", "c.toml:2: gamepad.start: unknown gamepad button name \"select\""},
        {"[keyboard]\na = \"K\"\nb = \"K\"\n", "c.toml:3: keyboard.b: already bound to keyboard.a (line 2)"},
        {"[keyboard]\na = 3\n", "c.toml:2: keyboard.a must be a name or a list of names"},
        {"[video]\nscale = 0\n", "c.toml:2: video.scale must be a whole number from 1 to 8"},
        {"[video]\nscale = 2.5\n", "c.toml:2: video.scale must be a whole number from 1 to 8"},
        {"[video]\nfullscreen = \"yes\"\n", "c.toml:2: video.fullscreen must be true or false"},
        {"[audio]\nvolume = 101\n", "c.toml:2: audio.volume must be a whole number from 0 to 100"},
        {"[paths]\nscreenshots = 1\n", "c.toml:2: paths.screenshots must be a folder name"},
        {"fast_forward_cap = 1\n", "c.toml:1: fast_forward_cap must be 0 (no limit) or from 2 to 64"},
        {"video = 3\n", "c.toml:1: [video] must be a table"},
        // Names from the file are shown with their control characters escaped: one line stays one.
        {"\"a\\nb\" = 1\n", "c.toml:1: unknown key \"a\\nb\""},
        {"[keyboard]\na = \"X\\u0007\"\n", "c.toml:2: keyboard.a: unknown key name \"X\\x07\""},
        // Characters outside ASCII where TOML takes whitespace (the TOML library's own table of
        // such characters has a hole here that its header-only form reaches as undefined behaviour).
        {"fast_forward_cap = 2 \xC3\xA9\n", "c.toml:1: ", false},
        {"\xEF\xBB\xBBx = 1\n", "c.toml:1: ", false},
    };
    for (const Case& c : cases) {
        Config::Settings s = Config::defaults();
        std::optional<std::string> error = Config::parse(c.text, "c.toml", s);
        ASSERT_TRUE(error) << c.text;
        // Exact cases compare the whole message; the others compare only the file:line prefix,
        // since the TOML reader words the rest.
        if (c.exact)
            EXPECT_EQ(*error, c.line);
        else
            EXPECT_EQ(error->rfind(c.line, 0), 0u) << *error;
        // scale keeps its default of 2 after every failure, the bad-scale cases included, so
        // nothing from a failed read is applied.
        EXPECT_EQ(s.scale, 2) << "a failed read leaves the settings alone: " << c.text;
    }
}

} // namespace

namespace {

// README's config section lists every setting with its default: read as a config file, it must
// give exactly the defaults.
TEST(Config, ReadmeSectionIsTheDefaults) {
    std::vector<uint8_t> bytes = read_file(std::string(TAVO_SOURCE_DIR) + "/README.md");
    std::string readme(bytes.begin(), bytes.end());
    size_t start = readme.find("```toml\n");
    ASSERT_NE(start, std::string::npos);
    // Skips the 8 characters of the opening fence line.
    start += 8;
    // If no closing fence follows, end is npos and the substring runs to the end of the README.
    size_t end = readme.find("```", start);
    Config::Settings s = Config::defaults();
    ASSERT_EQ(Config::parse(readme.substr(start, end - start), "README.md", s), std::nullopt);
    Config::Settings d = Config::defaults();
    // std::tie compares every scalar setting at once and reports them together on a mismatch.
    EXPECT_EQ(std::tie(s.scale, s.fullscreen, s.integer_scaling, s.volume, s.mute, s.screenshots, s.pause_on_focus_loss,
                       s.fast_forward_toggle, s.fast_forward_cap),
              std::tie(d.scale, d.fullscreen, d.integer_scaling, d.volume, d.mute, d.screenshots, d.pause_on_focus_loss,
                       d.fast_forward_toggle, d.fast_forward_cap));
    // Each device's parsed bindings are compared with that same device's defaults.
    for (const Config::Bindings* b : {&s.keyboard, &s.gamepad}) {
        const Config::Bindings& want = b == &s.keyboard ? d.keyboard : d.gamepad;
        EXPECT_EQ(b->pad, want.pad);
        EXPECT_EQ(b->actions, want.actions);
    }
    // Every setting is named in it.
    for (const auto& button : Config::PAD_BUTTONS)
        EXPECT_NE(readme.find(std::string("\n") + button.name + " = ", start), std::string::npos) << button.name;
    // Action names need only occur somewhere after the block start.
    for (const char* name : Input::ACTION_NAMES)
        EXPECT_NE(readme.find(name, start), std::string::npos) << name;
}

} // namespace
