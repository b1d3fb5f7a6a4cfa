// Keys and gamepad buttons to the console pad and the hot keys: the mapping on its own with plain
// key codes, then the window's event loop with synthetic key events and SDL's virtual joystick.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>

#include "devices/io/loopy_io.h"
#include "sdl/config.h"
#include "sdl/host.h"
#include "frontend/input.h"
#include "window_keys.h"

namespace {

using Input::Action;

// Each step names the bits held afterwards. A console button stays down while either the keyboard
// or the gamepad still holds it.
TEST(InputMapping, KeyboardAndPadTogetherHoldTheDefaultButtons) {
    Input::State in;
    Input::initialize(in);
    Config::Settings s = Config::defaults();
    Config::apply(s.keyboard, true, in);
    Config::apply(s.gamepad, false, in);
    Input::HotKey hot{};
    struct Step {
        char kind; // 'k' key, 'b' button, 'x'/'y' left stick
        int32_t code;
        int32_t value; // pressed (1/0) or stick position
        uint16_t bits; // pad bits held afterwards
    };
    // The x stick at -20000 gives LEFT and at 9000 releases it, so the dead zone edge lies between
    // those magnitudes. Y at 30000 gives DOWN. Insert is bound to nothing, so the bits do not
    // change.
    const Step steps[] = {
        {'k', SDLK_z, 1, LoopyIO::PAD_A},
        {'b', SDL_CONTROLLER_BUTTON_A, 1, LoopyIO::PAD_A},
        {'k', SDLK_z, 0, LoopyIO::PAD_A}, // the pad still holds A
        {'b', SDL_CONTROLLER_BUTTON_A, 0, 0},
        {'b', SDL_CONTROLLER_BUTTON_Y, 1, LoopyIO::PAD_D},
        {'b', SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1, LoopyIO::PAD_D | LoopyIO::PAD_L1},
        {'b', SDL_CONTROLLER_BUTTON_Y, 0, LoopyIO::PAD_L1},
        {'b', SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0, 0},
        {'x', 0, -20000, LoopyIO::PAD_LEFT},
        {'y', 0, 30000, LoopyIO::PAD_LEFT | LoopyIO::PAD_DOWN},
        {'x', 0, 9000, LoopyIO::PAD_DOWN}, // inside the dead zone
        {'b', SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1, LoopyIO::PAD_DOWN},
        {'y', 0, 0, LoopyIO::PAD_DOWN}, // the d-pad still holds it
        {'b', SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0, 0},
        {'k', SDLK_RETURN, 1, LoopyIO::PAD_START},
        {'k', SDLK_w, 1, LoopyIO::PAD_START | LoopyIO::PAD_R1},
        {'k', SDLK_INSERT, 1, LoopyIO::PAD_START | LoopyIO::PAD_R1}, // unbound
        {'k', SDLK_RETURN, 0, LoopyIO::PAD_R1},
    };
    for (const Step& st : steps) {
        switch (st.kind) {
        // None of these keys is a hot key, so `handle_key` reports false and leaves `hot` unused.
        case 'k': EXPECT_FALSE(Input::handle_key(in, st.code, 0, st.value, &hot)); break;
        case 'b': EXPECT_FALSE(Input::handle_button(in, st.code, st.value, &hot)); break;
        case 'x': Input::handle_axis(in, Input::Axis::LeftX, st.value); break;
        case 'y': Input::handle_axis(in, Input::Axis::LeftY, st.value); break;
        }
        EXPECT_EQ(Input::pad_bits(in), st.bits) << st.kind << " " << st.code << " " << st.value;
    }
    // B and the stick are held when the pad goes away. `release_pad` drops everything the pad
    // held, but R1 from the still-held W key survives.
    Input::handle_button(in, SDL_CONTROLLER_BUTTON_B, true, &hot);
    Input::handle_axis(in, Input::Axis::LeftX, 32767);
    Input::release_pad(in); // unplugged: only the keyboard's buttons stay
    EXPECT_EQ(Input::pad_bits(in), LoopyIO::PAD_R1);
}

TEST(InputMapping, HotKeysComeOutAsActionsAndModifiersPickTheirOwnBinding) {
    Input::State in;
    Input::initialize(in);
    Config::apply(Config::defaults().keyboard, true, in);
    struct Case {
        int32_t key, mods;
        bool pressed;
        bool is_hot;
        Action action;
    };
    // Shift+N has no binding of its own, so it falls back to N's action. Shift with F1–F9 saves
    // and plain F1–F9 loads. The F5 case relies on the load actions being consecutive in the enum.
    const Case cases[] = {
        {SDLK_TAB, 0, true, true, Action::FastForward},
        {SDLK_TAB, 0, false, true, Action::FastForward},
        {SDLK_p, 0, true, true, Action::Pause},
        {SDLK_n, Input::MOD_SHIFT, true, true, Action::FrameAdvance}, // no Shift+N binding: the plain key
        {SDLK_F12, 0, true, true, Action::Screenshot},
        {SDLK_F11, 0, true, true, Action::DumpVideo},
        {SDLK_F1, Input::MOD_SHIFT, true, true, Action::SaveState1},
        {SDLK_F9, Input::MOD_SHIFT, true, true, Action::SaveState9},
        {SDLK_F1, 0, true, true, Action::LoadState1},
        {SDLK_F5, 0, true, true, static_cast<Action>(static_cast<int>(Action::LoadState1) + 4)},
        {SDLK_F9, 0, true, true, Action::LoadState9},
        {SDLK_BACKSPACE, 0, true, true, Action::Rewind},
        {SDLK_BACKSPACE, 0, false, true, Action::Rewind},
        {SDLK_RETURN, Input::MOD_ALT, true, true, Action::Fullscreen},
        {SDLK_RETURN, Input::MOD_ALT, false, false, Action::Pause}, // the release reaches the pad's start, not held
        {SDLK_RETURN, 0, true, false, Action::Pause},
    };
    for (const Case& c : cases) {
        // Seeded with `Count` so an action left unset by `handle_key` cannot pass for a real one.
        Input::HotKey hot{Action::Count, false};
        EXPECT_EQ(Input::handle_key(in, c.key, c.mods, c.pressed, &hot), c.is_hot) << c.key;
        if (c.is_hot) {
            EXPECT_EQ(hot.action, c.action) << c.key;
            EXPECT_EQ(hot.pressed, c.pressed) << c.key;
        }
    }
    // START comes only from the last case's plain Return press. The Alt+Return press went to the
    // fullscreen hot key instead.
    EXPECT_EQ(Input::pad_bits(in), LoopyIO::PAD_START); // Alt+Return never pressed start
}

// The window's event loop on SDL's dummy video driver.
struct HostEvents : ::testing::Test {
    Host::State host;
    void SetUp() override {
        Config::Settings s = Config::defaults();
        s.fast_forward_cap = 4;
        // The final 0 keeps any driver already chosen in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        // The dummy driver's window never has the focus; SDL drops pad events without it.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        // The title is expected to use only the file name from this path: "Tavo - My Game.bin".
        Host::initialize(host, s, {"/games/My Game.bin", false, -1, {}});
    }
    void TearDown() override { Host::shutdown(host); }
    void key(SDL_Keycode sym, bool down, uint16_t mod = KMOD_NONE) { push_key(host, sym, down, mod); }
};

TEST_F(HostEvents, HotKeysDrivePauseFastForwardAndTheTitle) {
    EXPECT_EQ(std::string(SDL_GetWindowTitle(host.window)), "Tavo - My Game.bin");
    key(SDLK_TAB, true);
    EXPECT_TRUE(host.fast_forward);
    // The pacer speed takes the cap of 4 set above while fast-forward is held, and goes back to 1
    // on release.
    EXPECT_EQ(host.pacer.speed, 4);
    EXPECT_EQ(std::string(SDL_GetWindowTitle(host.window)), "Tavo - My Game.bin (fast-forward)");
    key(SDLK_TAB, false); // held, not toggled, by default
    EXPECT_FALSE(host.fast_forward);
    EXPECT_EQ(host.pacer.speed, 1);
    key(SDLK_p, true);
    key(SDLK_p, false);
    EXPECT_TRUE(host.paused && host.pacer.paused);
    EXPECT_EQ(std::string(SDL_GetWindowTitle(host.window)), "Tavo - My Game.bin (paused)");
    // While paused, N queues a single step rather than resuming.
    key(SDLK_n, true);
    EXPECT_TRUE(host.pacer.step_pending);
    // A press alone toggles pause back off, so the toggle happens on the press, not on the
    // release.
    key(SDLK_p, true);
    EXPECT_FALSE(host.paused || host.pacer.paused);
    EXPECT_EQ(std::string(SDL_GetWindowTitle(host.window)), "Tavo - My Game.bin");
}

TEST_F(HostEvents, LosingTheFocusPausesOnlyWhenTheConfigSaysSo) {
    // Sends a focus event addressed to this window's id, then runs the event loop so the host sees
    // it at once.
    auto focus = [&](bool gained) {
        SDL_Event ev{};
        ev.type = SDL_WINDOWEVENT;
        ev.window.windowID = SDL_GetWindowID(host.window);
        ev.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        SDL_PushEvent(&ev);
        Host::pump_events(host);
    };
    focus(false);
    EXPECT_FALSE(host.paused); // the default: a window without the focus keeps running
    focus(true);
    host.settings.pause_on_focus_loss = true;
    focus(false);
    EXPECT_TRUE(host.paused && host.pacer.paused);
    focus(true);
    EXPECT_FALSE(host.paused);
    // Paused by the player, it stays paused when the focus comes back.
    key(SDLK_p, true);
    // The player's pause came first, so regaining the focus does not lift it, even with
    // `pause_on_focus_loss` still set.
    focus(false);
    focus(true);
    EXPECT_TRUE(host.paused);
}

TEST_F(HostEvents, AVirtualGamepadIsPickedUpDrivesThePadAndIsReleasedWhenUnplugged) {
    // A virtual game controller with every standard axis and button and no hats. The pump below
    // handles its arrival.
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                          SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    Host::pump_events(host);
    ASSERT_NE(host.pad, nullptr) << "the first connected pad is opened";
    SDL_Joystick* joy = SDL_GameControllerGetJoystick(host.pad);

    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_START, 1);
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    // Applies the virtual button and axis values so that SDL produces the events that the pump
    // then reads.
    SDL_JoystickUpdate();
    Host::pump_events(host);
    EXPECT_EQ(Input::pad_bits(host.input), LoopyIO::PAD_START | LoopyIO::PAD_RIGHT);

    key(SDLK_x, true); // keyboard and pad together
    EXPECT_EQ(Input::pad_bits(host.input), LoopyIO::PAD_START | LoopyIO::PAD_RIGHT | LoopyIO::PAD_B);

    // After the removal is pumped, the pad's START and RIGHT are gone and only the keyboard's B
    // remains.
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    Host::pump_events(host);
    EXPECT_EQ(host.pad, nullptr);
    EXPECT_EQ(Input::pad_bits(host.input), LoopyIO::PAD_B);
}

TEST(HostWindow, PictureKeepsItsShapeLetterboxedAndOptionallyInWholeMultiples) {
    struct Case {
        int w, h;
        bool integer;
        Host::Rect r;
    };
    // The cases fit a 256x240 picture. At 1280x1024 the width is 1024·16/15 = 1092, centred at x
    // 94. In whole multiples, 700x600 gives floor(min(2.73, 2.5)) = 2, so 512x480 at (94, 60). A
    // window smaller than 1x, 200x100, still gets 256x240, with negative offsets (-28, -70).
    const Case cases[] = {
        {512, 480, false, {0, 0, 512, 480}},      {1000, 480, false, {244, 0, 512, 480}},
        {512, 900, false, {0, 210, 512, 480}},    {1280, 1024, false, {94, 0, 1092, 1024}},
        {700, 600, false, {30, 0, 640, 600}},     {700, 600, true, {94, 60, 512, 480}},
        {1920, 1080, true, {448, 60, 1024, 960}}, {200, 100, true, {-28, -70, 256, 240}},
    };
    for (const Case& c : cases) {
        Host::Rect r = Host::picture_rect(c.w, c.h, c.integer);
        EXPECT_EQ(std::tie(r.x, r.y, r.w, r.h), std::tie(c.r.x, c.r.y, c.r.w, c.r.h)) << c.w << "x" << c.h;
    }
}

} // namespace
