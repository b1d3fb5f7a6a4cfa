#include <gtest/gtest.h>

#include <filesystem>

#include "machine/machine.h"
#include "captured_output.h"
#include "devices/sh2/debug.h"
#include "base/log.h"
#include "devices/io/loopy_io.h"
#include "frontend/rewind.h"
#include "machine/save_state.h"
#include "machine/system.h"
#include "state/machine_fixture.h"
#include "temp_dir.h"

namespace {

constexpr int FPS = 60;

// The pad bits held during frame n: a deterministic mix of presses, so a replay must feed
// the same inputs to reach the same frame.
uint16_t pad_for(int n) {
    uint16_t bits = 0x0001;
    if (n % 97 < 9)
        bits |= 0x0002; // start
    if ((n / 13) % 3 == 1)
        bits |= 0x0010; // A
    if (n % 41 > 30)
        bits |= 0x0400; // left
    return bits;
}

void play(int n) {
    System::set_pad(pad_for(n));
    System::run_frame();
    Rewind::push();
}

// Ten seconds of play, five seconds back, five seconds replayed with the same inputs: the
// machine is where the first run was at ten seconds.
TEST(RewindTest, RewindingThenReplayingReachesTheSameFrame) {
    StateTest::start(StateTest::make_config(StateTest::demo_path()));
    Rewind::initialize();
    Rewind::push();
    for (int n = 0; n < 10 * FPS; n++)
        play(n);
    std::vector<uint8_t> ten_seconds = System::capture_state();
    StateTest::Snapshot ten = StateTest::Snapshot::take();
    EXPECT_EQ(Rewind::frames(), size_t{10 * FPS});

    for (int i = 0; i < 5 * FPS; i++)
        ASSERT_TRUE(Rewind::step_back()) << i;
    EXPECT_EQ(System::frame_number(), 5 * FPS);
    EXPECT_FALSE(StateTest::Snapshot::take() == ten);
    for (int n = 5 * FPS; n < 10 * FPS; n++)
        play(n);
    EXPECT_TRUE(StateTest::Snapshot::take() == ten);
    EXPECT_TRUE(System::capture_state() == ten_seconds);

    // Back to the very first frame, and no further.
    while (Rewind::step_back()) {
    }
    EXPECT_EQ(System::frame_number(), 0);
    Rewind::shutdown();
    System::shutdown();
}

TEST(RewindTest, OldestFramesGoWhenTheBudgetIsReached) {
    StateTest::start(StateTest::make_config(StateTest::demo_path()));
    constexpr size_t BUDGET = 4 << 20;
    Rewind::initialize(BUDGET);
    for (int n = 0; n < 4 * FPS; n++) {
        play(n);
        EXPECT_LE(Rewind::bytes(), BUDGET);
    }
    size_t kept = Rewind::frames();
    EXPECT_LT(kept, size_t{4 * FPS});
    EXPECT_GT(kept, 0u);
    while (Rewind::step_back()) {
    }
    EXPECT_EQ(System::frame_number(), 4 * FPS - 1 - static_cast<int64_t>(kept) + 1);
    Rewind::shutdown();
    System::shutdown();
}

// Pad bits that change every frame, so that each re-run frame needs its own recorded input.
uint16_t busy_pad(int n) { return static_cast<uint16_t>((static_cast<uint32_t>(n) * 0x9E3779B1u) >> 20); }

// What a frame is judged by (the picture, the memories, the processor's registers), in 64 bits,
// so that a test can keep it for hundreds of frames.
uint64_t digest() {
    StateTest::Snapshot shot = StateTest::Snapshot::take();
    uint64_t parts[] = {
        SaveState::hash_bytes(reinterpret_cast<const uint8_t*>(shot.frame.data()), shot.frame.size() * 2),
        SaveState::hash_bytes(shot.sram.data(), shot.sram.size()),
        SaveState::hash_bytes(shot.ram.data(), shot.ram.size()),
        SaveState::hash_bytes(shot.onchip_ram.data(), shot.onchip_ram.size()),
        SaveState::hash_bytes(reinterpret_cast<const uint8_t*>(shot.cpu.data()), shot.cpu.size() * 4),
    };
    return SaveState::hash_bytes(reinterpret_cast<const uint8_t*>(parts), sizeof parts);
}

// Records `frames` frames with busy_pad from seed `first`; shots[n] is the digest of the machine
// after its frame n. Returns whether the rewind buffer's ring wrapped round meanwhile.
bool record(std::vector<uint64_t>& shots, int first, int frames) {
    bool wrapped = false;
    for (int n = first; n < first + frames; n++) {
        size_t head = Rewind::state.ring.head;
        System::set_pad(busy_pad(n));
        System::run_frame();
        Rewind::push();
        wrapped |= Rewind::state.ring.head < head;
        shots[static_cast<size_t>(System::frame_number())] = digest();
    }
    return wrapped;
}

// Stepping back one frame at a time shows every recorded frame again, exactly as it was first
// shown: across keyframes, with the input changing every frame, down to the oldest frame kept
// (the first, or the oldest keyframe the budget leaves).
TEST(RewindTest, EachFrameSteppedBackIsTheFrameFirstShown) {
    struct Case {
        const char* cart;
        size_t budget;
        int frames;
        bool trimmed;
    };
    constexpr int K = Rewind::KEYFRAME_INTERVAL;
    const Case cases[] = {
        {"demo", Rewind::DEFAULT_BUDGET, 5 * K + 3, false},
        {"save_counter", Rewind::DEFAULT_BUDGET, 5 * K + 3, false}, // rewrites its save RAM every frame
        // Room for the newest state and a few differences; the differences' ring wraps round.
        {"demo", size_t{2} << 20, 30 * K + 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cart + std::string(c.trimmed ? ", trimmed" : ""));
        StateTest::start(StateTest::make_config(c.cart[0] == 'd' ? StateTest::demo_path() : c.cart));
        Rewind::initialize(c.budget);
        Rewind::push();
        std::vector<uint64_t> shots(static_cast<size_t>(c.frames) + 1);
        shots[0] = digest();
        bool wrapped = record(shots, 0, c.frames);
        EXPECT_LE(Rewind::bytes(), c.budget);
        EXPECT_EQ(wrapped, c.trimmed);

        int64_t f = c.frames;
        while (Rewind::step_back()) {
            f--;
            ASSERT_EQ(System::frame_number(), f);
            ASSERT_EQ(digest(), shots[static_cast<size_t>(f)]) << "frame " << f;
        }
        if (c.trimmed) {
            EXPECT_GT(f, 0) << "the budget keeps only the latest frames";
            EXPECT_EQ(f % K, 0) << "the oldest frame kept is a keyframe";
        } else {
            EXPECT_EQ(f, 0);
        }
        EXPECT_EQ(Rewind::frames(), 0u);
        Rewind::shutdown();
        System::shutdown();
    }
}

// A state loaded while recording starts a new keyframe: the frames played after it step back to
// the loaded timeline's first frame, and before that to the frames recorded before the load.
TEST(RewindTest, AStateLoadedWhileRecordingKeepsWhatWasRecordedBeforeIt) {
    StateTest::start(StateTest::make_config(StateTest::demo_path()));
    Rewind::initialize();
    Rewind::push();
    constexpr int BEFORE = 20, LOADED_AT = 11, AFTER = 13;
    std::vector<uint64_t> before(BEFORE + 1), after(LOADED_AT + AFTER + 1);
    before[0] = digest();
    record(before, 0, LOADED_AT);
    std::vector<uint8_t> loaded = System::capture_state();
    record(before, LOADED_AT, BEFORE - LOADED_AT);

    ASSERT_EQ(System::restore_state(loaded), std::nullopt);
    record(after, 1000, AFTER); // other inputs than the first time
    for (int64_t f = LOADED_AT + AFTER - 1; f > LOADED_AT; f--) {
        ASSERT_TRUE(Rewind::step_back());
        ASSERT_EQ(System::frame_number(), f);
        ASSERT_EQ(digest(), after[static_cast<size_t>(f)]) << "frame " << f << " after the load";
    }
    for (int64_t f = BEFORE; f >= 0; f--) {
        ASSERT_TRUE(Rewind::step_back());
        ASSERT_EQ(System::frame_number(), f);
        ASSERT_EQ(digest(), before[static_cast<size_t>(f)]) << "frame " << f << " before the load";
    }
    EXPECT_FALSE(Rewind::step_back());
    Rewind::shutdown();
    System::shutdown();
}

// Re-running frames to step back reaches nothing outside the machine: the save file is not
// written although a periodic save falls among the re-run frames, the recording gets no sound
// twice, no trace line is printed, and an attached debugger's breakpoint does not stop it.
TEST(RewindTest, SteppingBackLeavesTheHostAlone) {
    constexpr int PLAYED = LoopyIO::SAVE_INTERVAL_FRAMES + 10, BACK = 20;
    TempDir dir;
    auto run = [&](const std::string& wav, bool rewind) {
        MachineConfig config = StateTest::make_config("save_counter");
        StateTest::start(config, wav);
        Rewind::initialize();
        Rewind::push();
        bool saved = false;
        for (int n = 0; n < PLAYED; n++) {
            System::set_pad(busy_pad(n));
            System::run_frame();
            saved = Machine::take_save_due() || saved;
            Rewind::push();
        }
        ASSERT_TRUE(saved) << "the periodic save was due";
        if (rewind) {
            Debug::attach();
            Debug::add_breakpoint(SH2::state.pc - 4); // the frame loop passes here every frame
            Debug::resume(false);
            Log::set_traces(Log::VERBOSE);
            std::string printed = output_of([] {
                for (int i = 0; i < BACK; i++)
                    ASSERT_TRUE(Rewind::step_back());
            });
            Log::set_traces(0);
            EXPECT_EQ(printed, "");
            EXPECT_FALSE(Debug::state.stopped);
            Debug::detach();
            EXPECT_EQ(System::frame_number(), PLAYED - BACK);
            EXPECT_FALSE(Machine::take_save_due()) << "stepping back made a save due";
        }
        Rewind::shutdown();
        StateTest::stop();
    };
    run(dir.path("played.wav"), false);
    run(dir.path("rewound.wav"), true);
    EXPECT_EQ(read_file(dir.path("rewound.wav")), read_file(dir.path("played.wav")))
        << "the recording holds what was played, once";
}

} // namespace
