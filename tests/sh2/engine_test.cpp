// The execution engine: pre-decoded blocks and skipped wait loops must leave the machine exactly
// as running one instruction at a time does, cycle for cycle.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/cartridge_files.h"
#include "cart_harness.h"
#include "devices/io/loopy_io.h"
#include "machine/machine_config.h"
#include "devices/sh2/sh2.h"
#include "devices/sh2/sh2_blocks.h"
#include "machine/system.h"
#include "base/timing.h"
#include "devices/video/video.h"

namespace {

enum class Engine { Stepped, Blocks, BlocksSkippingIdle };
constexpr std::array<Engine, 3> ENGINES = {Engine::Stepped, Engine::Blocks, Engine::BlocksSkippingIdle};
const char* name(Engine e) {
    return e == Engine::Stepped ? "one at a time" : e == Engine::Blocks ? "blocks" : "blocks, idle loops skipped";
}

void use(Engine e) {
    SH2::Blocks::state.enabled = e != Engine::Stepped;
    SH2::Blocks::state.skip_idle = e == Engine::BlocksSkippingIdle;
}

// Code that changes under the processor, run by each engine: every result is the fresh code's.
TEST(EngineTest, WrittenCodeRunsAsWritten) {
    for (Engine e : ENGINES) {
        CartTest::Harness cart("cpu_code_writes");
        use(e);
        ASSERT_TRUE(cart.run_until_done()) << name(e);
        EXPECT_EQ(cart.slot(1), 1u) << name(e) << ": copied to work RAM";
        EXPECT_EQ(cart.slot(2), 2u) << name(e) << ": stored into code run before";
        EXPECT_EQ(cart.slot(3), 0x0703u) << name(e) << ": stored into the running block";
        EXPECT_EQ(cart.slot(4), 4u) << name(e) << ": copied in by DMA";
        EXPECT_EQ(cart.slot(5), 15u) << name(e) << ": a loop rewriting its own immediate";
        EXPECT_EQ(cart.slot(6), 0x0B0Fu) << name(e) << ": called in the middle";
        EXPECT_EQ(cart.slot(7), 6u) << name(e) << ": two words stored at once";
        EXPECT_EQ(cart.slot(8), 8u) << name(e) << ": stored from a delay slot into the branch's target";
    }
}

// A store that enables a flagged interrupt in the middle of a block: the interrupt is taken right
// after the store, as one instruction at a time takes it, not where the block ends.
TEST(EngineTest, AnInterruptEnabledInsideABlockIsTakenAfterTheStore) {
    for (Engine e : ENGINES) {
        CartTest::Harness cart("cpu_irq_enable");
        use(e);
        ASSERT_TRUE(cart.run_until_done()) << name(e);
        EXPECT_EQ(cart.slot(1), 0u) << name(e) << ": additions run before the interrupt";
        EXPECT_EQ(cart.slot(2), 8u) << name(e) << ": additions run in all";
    }
}

// A timer interrupts the processor while it polls memory and while it counts down: each engine
// takes every interrupt at the same instruction with the same count and timer value, and
// finishes at the same cycle. The wait loops are skipped where skipping is on.
TEST(EngineTest, InterruptsArriveInSkippedWaitsAsInRunOnes) {
    std::vector<uint8_t> reference_sram;
    int64_t reference_done = 0;
    for (Engine e : ENGINES) {
        CartTest::Harness cart("cpu_idle_irq");
        use(e);
        ASSERT_TRUE(cart.run_until_done()) << name(e);
        EXPECT_EQ(cart.slot(1), 0u) << name(e);
        EXPECT_EQ(cart.slot(2), 0u) << name(e);
        uint32_t interrupts = cart.slot(3);
        EXPECT_GE(interrupts, 9u) << name(e);
        // Interrupts inside the countdowns logged a count between the loops' bounds.
        int in_countdown = 0;
        for (uint32_t i = 0; i < interrupts; i++) {
            uint32_t count = cart.slot(16 + 3 * static_cast<int>(i) + 1);
            in_countdown += count > 0 && count < 1500;
        }
        EXPECT_GE(in_countdown, 8) << name(e);
        if (e == Engine::BlocksSkippingIdle) {
            EXPECT_GT(SH2::Blocks::state.skipped_cycles, 5000u) << "the waits were not skipped";
        }
        if (e == Engine::Stepped) {
            reference_sram = cart.sram();
            reference_done = cart.now();
        } else {
            EXPECT_EQ(cart.sram(), reference_sram) << name(e);
            EXPECT_EQ(cart.now(), reference_done) << name(e);
        }
    }
}

// What a frame leaves behind: the picture, the save RAM, the processor and the clock.
struct Snapshot {
    std::vector<uint16_t> frame;
    std::vector<uint8_t> sram;
    SH2::State cpu;
    int64_t now;
};

bool same(const Snapshot& a, const Snapshot& b, std::string& why) {
    if (a.now != b.now)
        why = "clock " + std::to_string(a.now) + " vs " + std::to_string(b.now);
    else if (a.frame != b.frame)
        why = "frame";
    else if (a.sram != b.sram)
        why = "save RAM";
    else if (std::memcmp(a.cpu.regs, b.cpu.regs, sizeof a.cpu.regs) != 0)
        why = "registers";
    else if (a.cpu.pc != b.cpu.pc || a.cpu.sr != b.cpu.sr || a.cpu.pr != b.cpu.pr || a.cpu.gbr != b.cpu.gbr ||
             a.cpu.vbr != b.cpu.vbr || a.cpu.mach != b.cpu.mach || a.cpu.macl != b.cpu.macl)
        why = "control registers";
    else
        return true;
    return false;
}

uint64_t last_skipped_cycles = 0;

std::vector<Snapshot> run_frames(const MachineConfig& config, Engine e, int frames) {
    ::testing::internal::CaptureStdout();
    System::initialize(config);
    use(e);
    std::vector<Snapshot> out;
    for (int f = 0; f < frames; f++) {
        System::run_frame();
        const uint16_t* frame = System::get_framebuffer();
        out.push_back({std::vector<uint16_t>(frame, frame + Video::FRAME_PIXELS), LoopyIO::state.sram, SH2::state,
                       Timing::get_timestamp()});
    }
    last_skipped_cycles = SH2::Blocks::state.skipped_cycles;
    System::shutdown();
    ::testing::internal::GetCapturedStdout();
    return out;
}

MachineConfig machine(const std::string& rom, const std::string& bios) {
    MachineConfig config;
    EXPECT_TRUE(Cartridge::read_file(rom, config.rom)) << rom;
    config.sram.assign(Cartridge::sram_size(config.rom), 0);
    if (bios.empty() || !Cartridge::read_file(bios, config.bios))
        config.bios.assign(Cartridge::BIOS_SIZE, 0);
    return config;
}

// Cartridges, the demo among them, run frame by frame by each engine: every frame, the save RAM,
// the registers and the clock agree with running one instruction at a time.
TEST(EngineTest, EveryEngineLeavesEachFrameAsSteppingDoes) {
    struct Case {
        MachineConfig config;
        const char* what;
        int frames;
    };
    const std::string carts = TAVO_CART_DIR, demo = TAVO_DEMO_DIR;
    const Case cases[] = {
        {machine(demo + "/demo.bin", demo + "/bios.bin"), "demo", 150},
        {machine(carts + "/cpu_workload.bin", ""), "cpu_workload", 20},
        {machine(carts + "/cpu_code_writes.bin", ""), "cpu_code_writes", 3},
        {machine(carts + "/cpu_idle_irq.bin", ""), "cpu_idle_irq", 3},
        {machine(carts + "/video_scene.bin", ""), "video_scene", 10},
        {machine(carts + "/periph_timer_period.bin", ""), "periph_timer_period", 10},
        {machine(carts + "/sound_midi_dma.bin", ""), "sound_midi_dma", 10},
    };
    for (const Case& c : cases) {
        std::vector<Snapshot> reference = run_frames(c.config, Engine::Stepped, c.frames);
        for (Engine e : {Engine::Blocks, Engine::BlocksSkippingIdle}) {
            std::vector<Snapshot> got = run_frames(c.config, e, c.frames);
            if (e == Engine::BlocksSkippingIdle && std::string(c.what) == "demo") {
                EXPECT_GT(last_skipped_cycles, 0u) << "the demo's wait for the vertical sync was not skipped";
            }
            ASSERT_EQ(got.size(), reference.size());
            for (size_t f = 0; f < got.size(); f++) {
                std::string why;
                ASSERT_TRUE(same(reference[f], got[f], why))
                    << c.what << ", " << name(e) << ": frame " << f << " differs in " << why;
            }
        }
    }
}

} // namespace
