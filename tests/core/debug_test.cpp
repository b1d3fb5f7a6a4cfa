// The debugger's hooks in the core: stops fall between instructions at the exact cycle, and a run
// that was stopped, stepped and watched ends exactly like one that never was.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "cart_harness.h"
#include "devices/sh2/debug.h"
#include "base/memory.h"
#include "machine/system.h"
#include "base/timing.h"
#include "devices/video/video.h"

namespace {

// Symbols of tests/carts/debug_target.s (linked at 0x0E000000, entry at 0x0E000480).
constexpr uint32_t ENTRY = 0x0E000480;
constexpr uint32_t CALL_BUMP = 0x0E000486; // bsr bump, with "mov r1,r3" in its slot
constexpr uint32_t BUMP = 0x0E0004B0;
constexpr uint32_t SRAM_WORD1 = 0x02000004;

struct Snapshot {
    std::array<uint32_t, 16> regs;
    uint32_t pc, pr, sr, gbr, vbr, mach, macl;
    int64_t now;
    std::vector<uint8_t> sram;
    std::vector<uint16_t> frame;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const CartTest::Harness& cart) {
    const SH2::State& c = cart.cpu();
    Snapshot s{};
    std::copy(std::begin(c.regs), std::end(c.regs), s.regs.begin());
    s.pc = c.pc;
    s.pr = c.pr;
    s.sr = c.sr;
    s.gbr = c.gbr;
    s.vbr = c.vbr;
    s.mach = c.mach;
    s.macl = c.macl;
    s.now = cart.now();
    s.sram = cart.sram();
    const uint16_t* f = System::get_framebuffer();
    s.frame.assign(f, f + Video::FRAME_PIXELS);
    return s;
}

// Runs frames until `frames` have finished, resuming the machine whenever the debugger stopped it.
int run_frames_through_stops(int frames, bool step) {
    int stops = 0;
    for (int done = 0; done < frames;) {
        if (System::run_frame()) {
            done++;
        } else {
            stops++;
            Debug::resume(step);
        }
    }
    return stops;
}

TEST(DebugHooks, AStoppedSteppedAndWatchedRunEndsLikeOneThatNeverStopped) {
    // Carts that keep the timer unit, the interrupt controller, the DMA controller, the serial
    // port and the video chip's interrupts busy, so that a stop at a wrong cycle shows.
    constexpr int FRAMES = 3;
    for (const char* name : {"debug_target", "periph_timer_period", "periph_midi_stream", "video_nmi"}) {
        Snapshot plain;
        {
            CartTest::Harness cart(name);
            cart.run_frames(FRAMES);
            plain = snapshot(cart);
        }
        CartTest::Harness cart(name);
        int stops = 0;
        cart.quietly([&] {
            Debug::attach();
            // The first frame one instruction at a time, each step a stop at its own cycle.
            stops += run_frames_through_stops(1, true);
            // Then with a breakpoint where stepping ended and a watch on a save RAM word.
            Debug::add_breakpoint(cart.cpu().pc - 4);
            Debug::add_watchpoint(SRAM_WORD1, 4, Debug::WatchKind::Access);
            stops += run_frames_through_stops(FRAMES - 1, false);
            Debug::detach();
        });
        EXPECT_GT(stops, 100000) << name;
        EXPECT_TRUE(snapshot(cart) == plain) << name;
    }
}

TEST(DebugHooks, StopsFallBeforeTheInstructionAtItsCycle) {
    CartTest::Harness cart("debug_target");
    cart.quietly([&] {
        Debug::attach();
        EXPECT_FALSE(System::run_frame()); // held before the first instruction
        EXPECT_EQ(cart.cpu().pc - 4, ENTRY);
        EXPECT_EQ(cart.now(), 0);

        Debug::add_breakpoint(CALL_BUMP);
        Debug::resume(false);
        EXPECT_FALSE(System::run_frame());
        EXPECT_EQ(Debug::state.reason, Debug::StopReason::Breakpoint);
        EXPECT_EQ(cart.cpu().pc - 4, CALL_BUMP);
        EXPECT_EQ(cart.reg(1), 1u); // the loop's add ran, the call did not
        int64_t at_call = cart.now();

        // One step takes the delayed branch and its slot together, and one cycle.
        Debug::resume(true);
        EXPECT_FALSE(System::run_frame());
        EXPECT_EQ(Debug::state.reason, Debug::StopReason::Step);
        EXPECT_EQ(cart.cpu().pc - 4, BUMP);
        EXPECT_EQ(cart.reg(3), 1u);
        EXPECT_EQ(cart.now(), at_call + 1);

        // Resuming from a breakpoint runs through it and stops there on the next pass.
        Debug::resume(false);
        EXPECT_FALSE(System::run_frame());
        EXPECT_EQ(cart.cpu().pc - 4, CALL_BUMP);
        EXPECT_EQ(cart.reg(1), 2u);

        // A stop asked from outside lands before the next instruction.
        Debug::remove_breakpoint(CALL_BUMP);
        Debug::resume(false);
        Debug::request_stop();
        int64_t before = cart.now();
        EXPECT_FALSE(System::run_frame());
        EXPECT_EQ(Debug::state.reason, Debug::StopReason::Interrupt);
        EXPECT_EQ(cart.now(), before);
    });
}

TEST(DebugHooks, WatchpointsStopAfterTheAccessAndLeaveThePageTableWhenCleared) {
    CartTest::Harness cart("debug_target");
    uint8_t** real_table = Memory::get_page_table();
    cart.quietly([&] {
        Debug::attach();
        // A read watch on the word the program only writes never fires; the write watch does,
        // after the store, with the store's value in memory.
        Debug::add_watchpoint(SRAM_WORD1, 4, Debug::WatchKind::Read);
        Debug::add_watchpoint(SRAM_WORD1 + 2, 2, Debug::WatchKind::Write);
        EXPECT_NE(Bus::page_table, real_table);
        Debug::resume(false);
        EXPECT_FALSE(System::run_frame());
        EXPECT_EQ(Debug::state.reason, Debug::StopReason::Watch);
        EXPECT_EQ(Debug::state.hit_kind, Debug::WatchKind::Write);
        EXPECT_EQ(Debug::state.hit_addr, SRAM_WORD1 + 2);
        EXPECT_EQ(cart.read32(SRAM_WORD1), 1u);
        EXPECT_EQ(cart.cpu().pc - 4, BUMP + 4); // the rts after the store

        Debug::remove_watchpoint(SRAM_WORD1, 4, Debug::WatchKind::Read);
        Debug::remove_watchpoint(SRAM_WORD1 + 2, 2, Debug::WatchKind::Write);
        EXPECT_EQ(Bus::page_table, real_table);
        Debug::detach();
    });
    cart.run_frames(12); // the rest of the program's 300000 passes
    EXPECT_EQ(cart.slot(0), CartTest::DONE_MAGIC);
}

TEST(DebugHooks, TheDebuggersMemoryAccessTouchesOnlyPlainMemory) {
    CartTest::Harness cart("debug_target");
    struct Case {
        uint32_t addr;
        bool plain;
    } cases[] = {
        {0x01000010, true},  // work RAM
        {0x01080010, true},  // its mirror
        {0x02000008, true},  // save RAM
        {0x0F000010, true},  // on-chip RAM
        {0x0E000480, true},  // the cartridge through its mirror
        {0x0405D010, false}, // pad register
        {0x04058000, false}, // video register
        {0x05FFFE00, false}, // on-chip peripheral register
        {0x03000000, false}, // nothing there
    };
    for (const Case& c : cases) {
        uint8_t v = 0;
        EXPECT_EQ(Bus::peek8(c.addr, v), c.plain) << std::hex << c.addr;
        EXPECT_EQ(Bus::poke8(c.addr, 0x5A), c.plain) << std::hex << c.addr;
        if (c.plain) {
            EXPECT_TRUE(Bus::peek8(c.addr, v));
            EXPECT_EQ(v, 0x5A) << std::hex << c.addr;
        }
    }
    uint8_t v = 0;
    ASSERT_TRUE(Bus::peek8(0x01000010, v)); // the mirror's write reached the same memory
    EXPECT_EQ(v, 0x5A);
}

} // namespace
