// Instruction results the per-instruction reference does not reach (MAC.W, whole division
// sequences) and the edge cases a game meets, as tables run on the real bus.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "base/memory.h"
#include "devices/sh2/sh2.h"
#include "base/timing.h"
#include "machine/system.h"

namespace {

constexpr uint32_t CODE = 0x01000000;
constexpr uint32_t DATA = 0x01004000;

class InstructionTest : public ::testing::Test {
protected:
    void SetUp() override {
        System::connect_devices(); // the devices wired to each other as in the machine
        Memory::initialize(std::vector<uint8_t>(Memory::BIOS_SIZE, 0));
        Timing::initialize();
        SH2::initialize();
    }
    void TearDown() override {
        Timing::shutdown();
        Memory::shutdown();
    }

    // Runs the words from CODE, one slice of `cycles` cycles (one per word unless given).
    static void exec(const std::vector<uint16_t>& words, int cycles = -1) {
        for (size_t i = 0; i < words.size(); i++)
            Bus::write16(CODE + 2 * static_cast<uint32_t>(i), words[i]);
        SH2::set_pc(CODE);
        Timing::run_timer(cycles < 0 ? static_cast<int32_t>(words.size()) : cycles);
    }
};

// 32-bit by 16-bit unsigned division as the programming manual writes it:
// R0 = divisor << 16; DIV0U; 16 x DIV1 R0,R1; ROTCL R1; EXTU.W R1,R1 leaves the quotient in R1.
TEST_F(InstructionTest, UnsignedDivisionSequenceGivesTheQuotient) {
    std::vector<uint16_t> program = {0x0019};
    program.insert(program.end(), 16, 0x3104);
    program.push_back(0x4124);
    program.push_back(0x611D);
    std::mt19937 rng(1234);
    std::vector<std::pair<uint32_t, uint32_t>> cases = {{100000, 7}, {0, 1}, {65535, 1}, {0xFFFEFFFF, 0xFFFF}};
    for (int i = 0; i < 200; i++) {
        uint32_t divisor = 1 + rng() % 0xFFFF;
        uint32_t quotient = rng() % 0x10000;
        cases.push_back({quotient * divisor + rng() % divisor, divisor});
    }
    for (auto [dividend, divisor] : cases) {
        SH2::state.regs[1] = dividend;
        SH2::state.regs[0] = divisor << 16;
        exec(program);
        EXPECT_EQ(SH2::state.regs[1], dividend / divisor) << dividend << " / " << divisor;
    }
}

TEST_F(InstructionTest, MacWAccumulatesIn42BitsOrSaturatesWithS) {
    struct Case {
        uint32_t sr, mach, macl;
        int16_t a, b;
        uint32_t want_mach, want_macl;
    };
    const Case cases[] = {
        {0, 0x000001FF, 0xFFFFFFFF, 1, 1, 0xFFFFFE00, 0x00000000}, // carries out of bit 41: wraps
        {0, 0, 0, -3, 5, 0xFFFFFFFF, 0xFFFFFFF1},                  // negative product
        {0, 0, 0x7FFFFFFF, 1, 1, 0, 0x80000000},                   // no saturation without S
        {0, 0x12345678, 0, 0, 0, 0xFFFFFE78, 0},                   // a full MACH from LDS narrows
        {0, 0xFFFFFE00, 0, -1, 1, 0x000001FF, 0xFFFFFFFF},         // borrow below -2^41 wraps
        {0, 0, 0xFFFFFFFF, -32768, -32768, 1, 0x3FFFFFFF},
        {SH2::SR_S, 0, 0x7FFFFFF0, 0x100, 0x100, 1, 0x7FFFFFFF},        // saturates high, sets MACH bit 0
        {SH2::SR_S, 0x10, 0x80000010, -0x100, 0x100, 0x11, 0x80000000}, // saturates low
        {SH2::SR_S, 0x10, 0x00000010, -2, 0x10, 0x10, 0xFFFFFFF0},      // in range: MACH untouched
    };
    for (const auto& c : cases) {
        SH2::state.sr = c.sr;
        SH2::state.mach = c.mach;
        SH2::state.macl = c.macl;
        Bus::write16(DATA, static_cast<uint16_t>(c.a));
        Bus::write16(DATA + 0x100, static_cast<uint16_t>(c.b));
        SH2::state.regs[2] = DATA;
        SH2::state.regs[3] = DATA + 0x100;
        exec({0x432F}); // mac.w @r2+,@r3+
        EXPECT_EQ(SH2::state.mach, c.want_mach) << c.a << " * " << c.b;
        EXPECT_EQ(SH2::state.macl, c.want_macl) << c.a << " * " << c.b;
        EXPECT_EQ(SH2::state.regs[2], DATA + 2);
        EXPECT_EQ(SH2::state.regs[3], DATA + 0x102);
    }
}

TEST_F(InstructionTest, MacWWithOneRegisterMultipliesConsecutiveWords) {
    Bus::write16(DATA, 3);
    Bus::write16(DATA + 2, 7);
    SH2::state.regs[4] = DATA;
    exec({0x444F}); // mac.w @r4+,@r4+
    EXPECT_EQ(SH2::state.macl, 21u);
    EXPECT_EQ(SH2::state.regs[4], DATA + 4);
}

// The behaviours a game leans on, one row each: registers in, one word, registers and T out.
TEST_F(InstructionTest, EdgeCases) {
    struct Case {
        const char* what;
        uint16_t op;
        uint32_t r1, r2, r3, t;
        uint32_t want_r1, want_r2, want_r3, want_t;
    };
    const Case cases[] = {
        {"addc carries out", 0x312E, 0xFFFFFFFF, 0, 0, 1, 0, 0, 0, 1},
        {"subc borrows", 0x312A, 0, 0, 0, 1, 0xFFFFFFFF, 0, 0, 1},
        {"negc of zero", 0x612A, 0, 0, 0, 0, 0, 0, 0, 0},
        {"addv overflows", 0x312F, 0x7FFFFFFF, 1, 0, 0, 0x80000000, 1, 0, 1},
        {"addv of opposite signs", 0x312F, 0x7FFFFFFF, 0x80000000, 0, 1, 0xFFFFFFFF, 0x80000000, 0, 0},
        {"cmp/str finds an equal byte", 0x212C, 0x12345678, 0xAB34CDEF, 0, 0, 0x12345678, 0xAB34CDEF, 0, 1},
        {"shlr16 keeps T", 0x4129, 0x89ABCDEF, 0, 0, 1, 0x000089AB, 0, 0, 1},
        {"shar keeps the sign", 0x4121, 0x80000001, 0, 0, 0, 0xC0000000, 0, 0, 1},
        {"mov.l @r3+,r3 keeps the loaded word", 0x6336, 0, 0, DATA, 0, 0, 0, 0xCAFEF00D, 0},
        {"mov.l r3,@-r3 stores the old value", 0x2336, 0, 0, DATA + 4, 0, 0, 0, DATA, 0},
        {"mov.b sign-extends", 0x6230, 0, 0, DATA + 8, 0, 0, 0xFFFFFF80, DATA + 8, 0},
        {"ldc then stc sr keeps only the defined bits", 0x410E, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, 0, 0, 1},
    };
    for (const auto& c : cases) {
        Bus::write32(DATA, 0xCAFEF00D);
        Bus::write8(DATA + 8, 0x80);
        SH2::state.sr = c.t;
        SH2::state.regs[1] = c.r1;
        SH2::state.regs[2] = c.r2;
        SH2::state.regs[3] = c.r3;
        exec({c.op});
        EXPECT_EQ(SH2::state.regs[1], c.want_r1) << c.what;
        EXPECT_EQ(SH2::state.regs[2], c.want_r2) << c.what;
        EXPECT_EQ(SH2::state.regs[3], c.want_r3) << c.what;
        EXPECT_EQ(SH2::state.sr & SH2::SR_T, c.want_t) << c.what;
    }
    SH2::state.regs[3] = DATA + 4;
    exec({0x2336}); // mov.l r3,@-r3
    EXPECT_EQ(Bus::read32(DATA), DATA + 4);
    SH2::state.regs[1] = 0xFFFFFFFF;
    exec({0x410E, 0x0202}); // ldc r1,sr ; stc sr,r2
    EXPECT_EQ(SH2::state.regs[2], 0x3F3u);
}

TEST_F(InstructionTest, LogicOnGbrByteReadsModifiesAndWritesBack) {
    const struct {
        uint16_t op;
        uint8_t want;
    } cases[] = {{0xCD0F, 0x0A}, {0xCF0F, 0xAF}, {0xCEFF, 0x55}};
    for (const auto& c : cases) {
        Bus::write8(DATA + 0x13, 0xAA);
        SH2::state.gbr = DATA;
        SH2::state.regs[0] = 0x13;
        exec({c.op});
        EXPECT_EQ(Bus::read8(DATA + 0x13), c.want) << std::hex << c.op;
    }
}

TEST_F(InstructionTest, ClrmacClearsAFullMach) {
    SH2::state.regs[1] = 0x12345678;
    exec({0x410A, 0x0028}); // lds r1,mach ; clrmac
    EXPECT_EQ(SH2::state.mach | SH2::state.macl, 0u);
}

} // namespace
