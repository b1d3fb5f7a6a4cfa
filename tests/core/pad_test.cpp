/*
 * Tests the path of a key press from Input's key bindings, through System::set_pad, to the two pad
 * registers read on the bus. The tests also check how unassigned IO registers and access widths
 * are logged. SetUp initializes Memory before LoopyIO and Input, then binds six keys; Space is
 * left unbound on purpose.
 */
#include <gtest/gtest.h>

#include "devices/io/loopy_io.h"
#include "base/memory.h"
#include "machine/system.h"
#include "log_traces.h"
#include "frontend/input.h"

namespace {

constexpr int32_t KEY_RETURN = 13, KEY_Z = 'z', KEY_X = 'x', KEY_SPACE = ' ';
constexpr int32_t KEY_LEFT = 0x40000050, KEY_RIGHT = 0x4000004F, KEY_UP = 0x40000052;

struct PadTest : ::testing::Test {
    // Turns on the IO trace lines, which the last test captures.
    ScopedTraces traces{Log::bit(Log::IO)}; // the unassigned-register lines

    void SetUp() override {
        Memory::initialize({});
        LoopyIO::initialize();
        Input::initialize(input);
        Input::bind_key(input, KEY_RETURN, LoopyIO::PAD_START);
        Input::bind_key(input, KEY_Z, LoopyIO::PAD_A);
        Input::bind_key(input, KEY_X, LoopyIO::PAD_B);
        Input::bind_key(input, KEY_LEFT, LoopyIO::PAD_LEFT);
        Input::bind_key(input, KEY_RIGHT, LoopyIO::PAD_RIGHT);
        Input::bind_key(input, KEY_UP, LoopyIO::PAD_UP);
    }
    void TearDown() override { Memory::shutdown(); }

    Input::State input;

    // A key event as the event loop passes it on: mapped, then handed to the machine.
    void key(int32_t code, bool pressed) {
        Input::HotKey hot;
        // None of these keys is a hot key, so handle_key must return false.
        EXPECT_FALSE(Input::handle_key(input, code, 0, pressed, &hot));
        // The whole pad bit set is pushed after every event, as the event loop would do.
        System::set_pad(Input::pad_bits(input));
    }

    uint16_t pad0() { return Bus::read16(0x0405D010); }
    uint16_t pad1() { return Bus::read16(0x0405D012); }
};

TEST_F(PadTest, KeysSetAndClearOnlyTheirOwnBits) {
    // With no key held, the pad state is already 0x0001.
    EXPECT_EQ(LoopyIO::state.pad_state, 0x0001);
    EXPECT_EQ(pad0(), 0x0001);
    EXPECT_EQ(pad1(), 0x0000);

    key(KEY_Z, true);
    key(KEY_UP, true);
    // With Z and Up held, the state 0x0111 reads back as 0x0101 in the first register and 0x0001
    // in the second.
    EXPECT_EQ(LoopyIO::state.pad_state, 0x0111);
    EXPECT_EQ(pad0(), 0x0101);
    EXPECT_EQ(pad1(), 0x0001);
    // A repeated press changes nothing, and one release clears Z's bit, 0x0010.
    key(KEY_Z, true); // auto-repeat
    key(KEY_Z, false);
    EXPECT_EQ(LoopyIO::state.pad_state, 0x0101);

    key(KEY_UP, false);
    key(KEY_LEFT, true);
    key(KEY_RIGHT, true);
    // Space has no binding, so it changes no bit.
    key(KEY_SPACE, true);
    EXPECT_EQ(LoopyIO::state.pad_state, 0x0C01);
    EXPECT_EQ(pad1(), 0x000C);

    key(KEY_X, true);
    key(KEY_RETURN, true);
    EXPECT_EQ(pad0(), 0x0803);
}

TEST_F(PadTest, AKeysFirstBindingStays) {
    // Binding Z a second time is ignored, so pressing Z still sets only 0x0010.
    Input::bind_key(input, KEY_Z, LoopyIO::PAD_D);
    key(KEY_Z, true);
    EXPECT_EQ(LoopyIO::state.pad_state, 0x0011);
}

TEST_F(PadTest, UnassignedRegistersAndWidthsAreLoggedWithTheOffset) {
    struct Case {
        std::function<void()> access;
        const char* line;
    };
    // 0x0405D014 reads 0 without a line, and the pad register refuses writes and non-16-bit
    // access. Each line gives the offset inside the IO block, e.g. 00000010 for 0x0405D010.
    std::vector<Case> cases = {
        {[] { EXPECT_EQ(Bus::read16(0x0405D016), 0); }, "[IO] unmapped read16 00000016\n"},
        {[] { EXPECT_EQ(Bus::read16(0x0405D014), 0); }, ""},
        {[] { Bus::write16(0x0405D010, 0x1234); }, "[IO] unmapped write16 00000010: 1234\n"},
        {[] { EXPECT_EQ(Bus::read8(0x0405D011), 0); }, "[IO] unmapped read8 00000011\n"},
        {[] { EXPECT_EQ(Bus::read32(0x0405D010), 0u); }, "[IO] unmapped read32 00000010\n"},
        {[] { Bus::write8(0x0405D010, 0x12); }, "[IO] unmapped write8 00000010: 12\n"},
        {[] { Bus::write32(0x0405D010, 0x12345678); }, "[IO] unmapped write32 00000010: 12345678\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        c.access();
        // Output still sitting in the stdout buffer would be missed by the capture.
        std::fflush(stdout);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
    }
    // None of the refused writes changed the pad register.
    EXPECT_EQ(pad0(), 0x0001);
}

} // namespace
