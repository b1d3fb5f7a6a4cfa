#include <gtest/gtest.h>

#include "base/memory.h"
#include "machine/system.h"
#include "state/machine_fixture.h"

namespace {

using StateTest::Snapshot;

constexpr int FRAMES = 30;

Snapshot run_fresh(const std::string& cart) {
    StateTest::start(StateTest::make_config(cart));
    for (int i = 0; i < FRAMES; i++)
        System::run_frame();
    Snapshot s = Snapshot::take();
    System::shutdown();
    return s;
}

// A second machine built in the same process starts from power-on, whatever the first one did:
// its memories, registers and devices hold nothing of the first run.
TEST(ReinitializeTest, SecondMachineStartsFromPowerOn) {
    Snapshot alone = run_fresh("sound_midi_dma");

    StateTest::start(StateTest::make_config("video_scene"));
    for (int i = 0; i < FRAMES; i++)
        System::run_frame();
    for (uint32_t a = 0; a < Memory::ONCHIP_RAM_SIZE; a += 4)
        Bus::write32(StateTest::ONCHIP_RAM_ADDR + a, 0xA5A5A5A5);
    // No shutdown in between: initialize itself must rebuild everything.
    Snapshot after = run_fresh("sound_midi_dma");

    EXPECT_TRUE(alone.frame == after.frame);
    EXPECT_EQ(alone.sram, after.sram);
    EXPECT_TRUE(alone.ram == after.ram);
    EXPECT_EQ(alone.onchip_ram, after.onchip_ram);
    EXPECT_EQ(alone.cpu, after.cpu);
}

} // namespace
