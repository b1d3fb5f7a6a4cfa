// State slots and rewind in the window: the slot files' names, then the hot keys driving the
// machine through the window's event loop and frame step on SDL's dummy video driver.
#include <gtest/gtest.h>

#include <SDL.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "devices/sh2/debug.h"
#include "frontend/host_formats.h"
#include "frontend/rewind.h"
#include "frontend/slot_picture.h"
#include "frontend/slots.h"
#include "frontend/state_file.h"
#include "sdl/config.h"
#include "sdl/host.h"
#include "state/machine_fixture.h"
#include "window_keys.h"

namespace {

TEST(SlotPath, SitsBesideTheSaveFileWithTheSameStem) {
    struct Case {
        const char* cartridge;
        int slot;
        const char* want;
    };
    const Case cases[] = {
        {"games/foo.bin", 1, "games/foo.ss1"},       {"foo.bin", 9, "foo.ss9"},
        {"games/foo.v2.bin", 3, "games/foo.v2.ss3"}, {"games/foo", 4, "games/foo.ss4"}, // no extension: appended
        {"games/.hidden", 5, "games/.hidden.ss5"},                                      // a leading dot is no extension
        {"dir.d/foo", 6, "dir.d/foo.ss6"}, // only the file name's dot counts
        {"/abs/My Game.bin", 2, "/abs/My Game.ss2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Slots::path(c.cartridge, c.slot), c.want) << c.cartridge;
}

// The demo running under a window on the dummy driver; the slots go to a fresh folder.
struct WindowMachine : ::testing::Test {
    Host::State host;
    std::filesystem::path dir;
    std::string cartridge;

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        dir =
            std::filesystem::temp_directory_path() / ("tavo-slots-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        cartridge = (dir / "demo.bin").string(); // names the slots; the machine runs the built demo
        Host::initialize(host, Config::defaults(), {cartridge, false, -1, {}});
        StateTest::start(StateTest::make_config(StateTest::demo_path()));
        Host::start_rewind(host);
    }
    void TearDown() override {
        Rewind::shutdown();
        System::shutdown();
        Host::shutdown(host);
        std::filesystem::remove_all(dir);
    }
    void key(SDL_Keycode sym, bool down, uint16_t mod = KMOD_NONE) { push_key(host, sym, down, mod); }
    void tap(SDL_Keycode sym, uint16_t mod = KMOD_NONE) {
        key(sym, true, mod);
        key(sym, false, mod);
    }
    // Presses a hot key and returns what it printed.
    std::string tap_output(SDL_Keycode sym, uint16_t mod = KMOD_NONE) {
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        tap(sym, mod);
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }
    std::string title() const { return SDL_GetWindowTitle(host.window); }
    void run(int frames) {
        for (int i = 0; i < frames; i++)
            Host::step_frame(host, true);
    }
};

TEST_F(WindowMachine, ShiftF1SavesAndF1LoadsTheSlotBack) {
    run(30);
    StateTest::Snapshot saved = StateTest::Snapshot::take();
    std::string slot1 = (dir / "demo.ss1").string();
    EXPECT_EQ(tap_output(SDLK_F1, KMOD_LSHIFT), "Saved state " + slot1 + "\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(slot1));
    EXPECT_EQ(title(), "Tavo - demo.bin - saved slot 1");
    EXPECT_EQ(System::frame_number(), 30) << "saving runs no frame";
    constexpr int64_t T0 = 1'000'000'000;
    Host::expire_message(host, T0);
    Host::expire_message(host, T0 + Host::MESSAGE_NS - 1);
    EXPECT_EQ(title(), "Tavo - demo.bin - saved slot 1");
    Host::expire_message(host, T0 + Host::MESSAGE_NS);
    EXPECT_EQ(title(), "Tavo - demo.bin") << "the message stays two seconds";

    key(SDLK_RIGHT, true); // play on with input, so the machine moves away from the slot
    run(45);
    key(SDLK_RIGHT, false);
    ASSERT_FALSE(StateTest::Snapshot::take() == saved);
    EXPECT_EQ(tap_output(SDLK_F1), "Loaded state " + slot1 + "\n");
    EXPECT_EQ(title(), "Tavo - demo.bin - loaded slot 1");
    EXPECT_TRUE(StateTest::Snapshot::take() == saved);
    EXPECT_EQ(System::frame_number(), 30);
    // The rewind buffer starts again at the loaded state.
    EXPECT_EQ(Rewind::frames(), 0u);
}

TEST_F(WindowMachine, ASavedSlotKeepsThePictureOnScreenAndItsTime) {
    run(30);
    std::vector<uint16_t> frame(Machine::frame(), Machine::frame() + Machine::FRAME_PIXELS);
    int64_t before = std::time(nullptr);
    tap(SDLK_F2, KMOD_LSHIFT);
    SlotPicture::Info info = SlotPicture::read(cartridge, 2);
    EXPECT_TRUE(info.exists);
    EXPECT_GE(info.saved_at, before);
    EXPECT_LE(info.saved_at, std::time(nullptr));
    ASSERT_EQ(info.width, Machine::FRAME_WIDTH);
    ASSERT_EQ(info.height, Machine::FRAME_HEIGHT);
    for (size_t i = 0; i < frame.size(); i++)
        ASSERT_EQ(info.pixels[i], 0xFF000000 | HostFormats::to_xrgb8888(frame[i])) << "pixel " << i;
    EXPECT_FALSE(std::filesystem::exists(SlotPicture::path(cartridge, 2) + ".tmp"));
    // The state file is what a state always was: it loads back alone, as --load-state loads it.
    std::filesystem::remove(SlotPicture::path(cartridge, 2));
    EXPECT_EQ(StateFile::load(Slots::path(cartridge, 2)), std::nullopt);
    EXPECT_EQ(SlotPicture::read(cartridge, 2).width, 0) << "a slot whose picture went is a slot without one";
}

TEST_F(WindowMachine, AnEmptyOrRefusedSlotChangesNothing) {
    run(20);
    StateTest::Snapshot before = StateTest::Snapshot::take();
    size_t recorded = Rewind::frames();

    std::string slot2 = (dir / "demo.ss2").string();
    EXPECT_EQ(tap_output(SDLK_F2), "State slot 2 is empty: no " + slot2 + "\n");
    EXPECT_EQ(title(), "Tavo - demo.bin - slot 2 is empty");
    EXPECT_FALSE(std::filesystem::exists(slot2)) << "looking at a slot creates nothing";

    std::string slot3 = (dir / "demo.ss3").string();
    std::ofstream(slot3, std::ios::binary) << "not a state at all";
    std::string line = tap_output(SDLK_F3);
    EXPECT_EQ(line.rfind("Cannot load state " + slot3 + ": ", 0), 0u) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_EQ(title().rfind("Tavo - demo.bin - slot 3 refused: ", 0), 0u) << title();

    EXPECT_TRUE(StateTest::Snapshot::take() == before);
    EXPECT_EQ(System::frame_number(), 20);
    EXPECT_EQ(Rewind::frames(), recorded) << "a refused load keeps the rewind buffer";
}

// A debugger holding the machine inside a frame: states are taken only between frames, so the
// slot keys refuse and rewinding holds until the frame is finished.
TEST_F(WindowMachine, NothingIsSavedOrRewoundInsideAFrame) {
    run(10);
    Debug::attach();
    Debug::resume(true); // one instruction into the next frame, then stopped
    EXPECT_FALSE(Host::step_frame(host, true));
    StateTest::Snapshot held = StateTest::Snapshot::take();

    std::string slot4 = (dir / "demo.ss4").string();
    EXPECT_EQ(tap_output(SDLK_F4, KMOD_LSHIFT),
              "State slot 4: the machine is stopped inside a frame; continue it first\n");
    EXPECT_FALSE(std::filesystem::exists(slot4));
    key(SDLK_BACKSPACE, true);
    run(3);
    EXPECT_TRUE(StateTest::Snapshot::take() == held);
    EXPECT_EQ(Rewind::frames(), 10u);
    key(SDLK_BACKSPACE, false);

    Debug::detach();
    EXPECT_TRUE(Host::step_frame(host, true));
    EXPECT_EQ(System::frame_number(), 11);
    EXPECT_EQ(Rewind::frames(), 11u);
}

// The pad keys held during frame n: a fixed pattern, so a replay feeds the same inputs.
void press_for(WindowMachine& m, int n) {
    auto edge = [&](SDL_Keycode sym, bool now, bool before) {
        if (now != before)
            m.key(sym, now);
    };
    auto right = [](int k) { return k >= 0 && (k / 20) % 2 == 0; };
    auto a = [](int k) { return k >= 0 && k % 30 < 5; };
    edge(SDLK_RIGHT, right(n), right(n - 1));
    edge(SDLK_LEFT, !right(n) && n >= 0, !right(n - 1) && n - 1 >= 0);
    edge(SDLK_z, a(n), a(n - 1));
}

TEST_F(WindowMachine, HoldingBackspaceStepsBackAndPlayingOnReproducesTheFrame) {
    constexpr int N = 240, M = 120;
    for (int n = 0; n < N; n++) {
        press_for(*this, n);
        Host::step_frame(host, true);
    }
    StateTest::Snapshot at_n = StateTest::Snapshot::take();

    key(SDLK_BACKSPACE, true);
    EXPECT_TRUE(host.rewinding && host.muted);
    EXPECT_EQ(title(), "Tavo - demo.bin (rewind)");
    run(M);
    EXPECT_EQ(System::frame_number(), N - M);
    EXPECT_EQ(host.frames_run, N) << "rewinding runs no frame";
    key(SDLK_BACKSPACE, false);
    EXPECT_FALSE(host.rewinding || host.muted);
    EXPECT_EQ(title(), "Tavo - demo.bin");
    ASSERT_FALSE(StateTest::Snapshot::take() == at_n);

    for (int n = N - M; n < N; n++) {
        press_for(*this, n);
        Host::step_frame(host, true);
    }
    EXPECT_TRUE(StateTest::Snapshot::take() == at_n);

    // Past the oldest recorded frame the picture holds.
    key(SDLK_BACKSPACE, true);
    run(N + 10);
    EXPECT_EQ(System::frame_number(), 0);
    StateTest::Snapshot oldest = StateTest::Snapshot::take();
    run(3);
    EXPECT_TRUE(StateTest::Snapshot::take() == oldest);
}

} // namespace
