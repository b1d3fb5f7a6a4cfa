// The debugger's hooks in the core: stops fall between instructions at the exact cycle, and a run
// that was stopped, stepped and watched ends exactly like one that never was.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/timing.h"
#include "cart_harness.h"
#include "devices/sh2/debug.h"
#include "devices/sh2/sh2_blocks.h"
#include "devices/video/video.h"
#include "machine/system.h"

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

// Write hooks on a page the program writes all the time. Their page leaves the write table, but
// only stores into an aligned longword holding a hooked byte take the slow path; the rest are made
// in place, by the block engine and by the bus.

constexpr uint32_t WORK_RAM = 0x01000000;
constexpr uint32_t WORK_RAM_SIZE = 0x80000;
constexpr uint32_t SORTED = 0x01001000; // the array tests/carts/cpu_workload.s sorts, 64 longwords

// Where a work RAM address lands, whichever mirror it is given through.
uint32_t ram_offset(uint32_t addr) { return (Bus::translate(addr) - WORK_RAM) % WORK_RAM_SIZE; }

struct Store {
    uint32_t addr, value;
    uint8_t size;
    bool operator==(const Store&) const = default;
};
std::vector<Store> heard; // what the access listener heard, in order
void hear(const Debug::Access& a) { heard.push_back({a.addr, a.value, a.size}); }

// The stores a write hook on [addr, addr + length) heard over two frames of the busy workload.
std::vector<Store> hooked_workload(bool blocks, uint32_t addr, uint32_t length) {
    CartTest::Harness cart("cpu_workload");
    SH2::Blocks::state.enabled = blocks;
    heard.clear();
    Debug::set_hook_listeners(hear, nullptr);
    Debug::add_access_hook(addr, length, true);
    cart.run_frames(2);
    Debug::set_hook_listeners(nullptr, nullptr);
    return heard;
}

// Each hook, wherever it sits in its longword and through whichever mirror it was given, hears
// exactly what a hook on the whole page hears of its range: every store that touches it, once,
// with its value, and nothing else; in either engine.
TEST(DebugHooks, WriteHooksHearExactlyTheStoresThatTouchThem) {
    struct Case {
        uint32_t addr, length;
        bool written; // the workload stores there
        const char* what;
    } cases[] = {
        {SORTED, 4, true, "the array's first word"},
        {SORTED + 3, 1, true, "the last byte of that word"},
        {SORTED + 6, 4, true, "a range across two words"},
        {SORTED + WORK_RAM_SIZE, 4, true, "the first word through a mirror"},
        {SORTED + 0xFC, 4, true, "the array's last word"},
        {SORTED + 0x100, 8, false, "the words after the array"},
    };
    for (bool blocks : {false, true}) {
        const std::vector<Store> page = hooked_workload(blocks, SORTED, 0x1000);
        ASSERT_GT(page.size(), 10000u) << "blocks " << blocks;
        for (const Case& c : cases) {
            std::vector<Store> expected;
            for (const Store& s : page)
                if (ram_offset(s.addr) + s.size > ram_offset(c.addr) &&
                    ram_offset(s.addr) < ram_offset(c.addr) + c.length)
                    expected.push_back(s);
            EXPECT_EQ(!expected.empty(), c.written) << c.what << ", blocks " << blocks;
            EXPECT_TRUE(hooked_workload(blocks, c.addr, c.length) == expected) << c.what << ", blocks " << blocks;
        }
    }
}

// The bus's own stores (the processor one at a time, DMA) to a hooked page, of each width, aligned
// or not, within the page or across its end: reported exactly when they touch the hooked byte, and
// made in memory either way.
TEST(DebugHooks, StoresOfEveryWidthBesideAHookedByteAreMadeAndOnlyThoseOnItReported) {
    CartTest::Harness cart("debug_target");
    constexpr uint32_t HOOKED = SORTED + 2;
    Debug::add_access_hook(HOOKED, 1, true);
    constexpr int UNHEARD = -2, WHOLE = -1; // else the byte of the value that is reported (0: the first)
    struct Case {
        int size;
        uint32_t addr;
        int heard;
    } cases[] = {
        {1, HOOKED, WHOLE},
        {1, HOOKED + 1, UNHEARD}, // the same longword
        {2, HOOKED, WHOLE},
        {2, SORTED, UNHEARD}, // the same longword, the other half
        {4, SORTED, WHOLE},
        {4, SORTED + 4, UNHEARD},           // the next longword
        {4, SORTED + WORK_RAM_SIZE, WHOLE}, // through a mirror
        {4, SORTED + 1, WHOLE},             // misaligned, over the hooked byte
        {4, SORTED + 3, UNHEARD},           // misaligned, past it
        {4, SORTED - 1, 3},                 // across the page's start: byte by byte
        {4, SORTED - 2, UNHEARD},           // across the page's start, short of it
        {2, SORTED + 0xFFF, UNHEARD},       // across the page's end
    };
    uint32_t value = 0x11223344;
    for (const Case& c : cases) {
        Debug::state.pending.clear();
        value = value * 2654435761u + 1;
        const uint32_t stored = c.size == 1 ? value & 0xFF : c.size == 2 ? value & 0xFFFF : value;
        if (c.size == 1)
            Bus::write8(c.addr, static_cast<uint8_t>(stored));
        else if (c.size == 2)
            Bus::write16(c.addr, static_cast<uint16_t>(stored));
        else
            Bus::write32(c.addr, stored);
        uint32_t back = 0;
        for (int i = 0; i < c.size; i++) {
            uint8_t byte = 0;
            ASSERT_TRUE(Bus::peek8(c.addr + static_cast<uint32_t>(i), byte));
            back = (back << 8) | byte;
        }
        EXPECT_EQ(back, stored) << c.size << " bytes at " << std::hex << c.addr;
        ASSERT_EQ(Debug::state.pending.size(), c.heard == UNHEARD ? 0u : 1u)
            << c.size << " bytes at " << std::hex << c.addr;
        if (c.heard != UNHEARD) {
            EXPECT_EQ(Debug::state.pending[0].value,
                      c.heard == WHOLE ? stored : (stored >> (8 * (c.size - 1 - c.heard))) & 0xFF)
                << c.size << " bytes at " << std::hex << c.addr;
        }
    }
    Debug::state.pending.clear();
}

// Code decoded from a page that a write hook also watches: the stores into the code still reach the
// block cache, whether or not they touch the hook, and the fresh code runs, in either engine.
TEST(DebugHooks, StoresIntoHookedCodeStillRetireItsBlocks) {
    constexpr uint32_t CODE = 0x01002000; // tests/carts/cpu_code_writes.s copies its routines here
    for (uint32_t hooked : {CODE, CODE + 0xFF0}) {
        for (bool blocks : {false, true}) {
            CartTest::Harness cart("cpu_code_writes");
            SH2::Blocks::state.enabled = blocks;
            Debug::add_access_hook(hooked, 4, true);
            ASSERT_TRUE(cart.run_until_done()) << std::hex << hooked << ", blocks " << blocks;
            const std::array<uint32_t, 8> slots = {1, 2, 0x0703, 4, 15, 0x0B0F, 6, 8};
            for (int n = 1; n <= 8; n++)
                EXPECT_EQ(cart.slot(n), slots[n - 1])
                    << "slot " << n << ", hook " << std::hex << hooked << ", blocks " << blocks;
            Debug::state.pending.clear();
        }
    }
}

} // namespace
