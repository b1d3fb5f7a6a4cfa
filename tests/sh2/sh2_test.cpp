// The processor's run loop, interrupt acceptance, exception entry, delay slots and the
// illegal-instruction path, on the real bus with hand-assembled programs in work RAM.

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "base/log.h"
#include "base/memory.h"
#include "devices/sh2/sh2.h"
#include "devices/sh2/sh2_interpreter.h"
#include "base/timing.h"
#include "machine/system.h"

namespace {

constexpr uint32_t CODE = 0x01000000;    // programs start here
constexpr uint32_t VBR = 0x01001000;     // vector table
constexpr uint32_t HANDLER = 0x01002000; // every vector points at its own handler: HANDLER + vector * 0x10
constexpr uint32_t STACK = 0x01008000;

// Encodings used below.
constexpr uint16_t NOP = 0x0009;
constexpr uint16_t RTE = 0x002B;
constexpr uint16_t add_imm(int n, int imm) {
    return static_cast<uint16_t>(0x7000 | n << 8 | (imm & 0xFF));
}
constexpr uint16_t mov_imm(int n, int imm) {
    return static_cast<uint16_t>(0xE000 | n << 8 | (imm & 0xFF));
}
constexpr uint16_t bra(int disp) {
    return static_cast<uint16_t>(0xA000 | (disp & 0xFFF));
}
constexpr uint16_t ldc_sr(int m) {
    return static_cast<uint16_t>(0x400E | m << 8);
}
constexpr uint16_t stc_sr(int n) {
    return static_cast<uint16_t>(0x0002 | n << 8);
}

class CpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_machine();
        testing::internal::CaptureStdout();
    }
    void TearDown() override {
        log_text();
        Timing::shutdown();
        Memory::shutdown();
    }

    static void reset_machine() {
        Log::reset_notices();
        System::connect_devices(); // the devices wired to each other as in the machine
        Memory::initialize(std::vector<uint8_t>(Memory::BIOS_SIZE, 0));
        Timing::initialize();
        SH2::initialize();
        for (uint32_t v = 0; v < 0x100; v++)
            Bus::write32(VBR + v * 4, HANDLER + v * 0x10);
        SH2::state.vbr = VBR;
        SH2::state.regs[15] = STACK;
        SH2::set_pc(CODE);
    }

    static void load(uint32_t addr, std::initializer_list<uint16_t> words) {
        for (uint16_t w : words) {
            Bus::write16(addr, w);
            addr += 2;
        }
    }

    // Runs the timeline for `cycles` cycles in slices, firing events between them.
    static void run(int64_t cycles) {
        int64_t end = Timing::get_timestamp() + cycles;
        for (int64_t now = Timing::get_timestamp(); now < end; now = Timing::get_timestamp())
            Timing::run_timer(static_cast<int32_t>(std::min(Timing::calc_slice_length(), end - now)));
    }

    // Address of the next instruction to execute.
    static uint32_t next_pc() { return SH2::state.pc - 4; }
    static uint32_t handler(int vector) { return HANDLER + static_cast<uint32_t>(vector) * 0x10; }
    static uint32_t imask() { return (SH2::state.sr >> 4) & 0xF; }

    std::string log_text() {
        if (!captured_) {
            captured_ = true;
            log_ = testing::internal::GetCapturedStdout();
        }
        return log_;
    }

private:
    bool captured_ = false;
    std::string log_;
};

TEST_F(CpuTest, ResetStartsAtTheCartridgeEntryWithEveryRegisterZero) {
    SH2::initialize();
    EXPECT_EQ(SH2::state.pc, 0x0E000480u + 4);
    for (uint32_t r : SH2::state.regs)
        EXPECT_EQ(r, 0u);
    EXPECT_EQ(SH2::state.sr, 0u);
    EXPECT_EQ(SH2::state.vbr | SH2::state.gbr | SH2::state.pr | SH2::state.mach | SH2::state.macl, 0u);
    EXPECT_EQ(SH2::state.page_table, Memory::get_page_table());
}

TEST_F(CpuTest, SliceRunsExactlyItsBudgetWithBranchAndSlotAsOneStep) {
    // 0: add #1,r0 ; 2: bra 8 ; 4: add #1,r1 (slot) ; 6: add #100,r0 (skipped) ; 8: add #1,r0 ...
    load(CODE, {add_imm(0, 1), bra(1), add_imm(1, 1), add_imm(0, 100), add_imm(0, 1), add_imm(0, 1)});
    Timing::run_timer(0);
    EXPECT_EQ(next_pc(), CODE);
    struct Step {
        int cycles;
        uint32_t pc, r0, r1;
    };
    const Step steps[] = {{1, CODE + 2, 1, 0}, {1, CODE + 8, 1, 1}, {2, CODE + 12, 3, 1}};
    for (const auto& s : steps) {
        int64_t before = Timing::get_timestamp();
        Timing::run_timer(s.cycles);
        EXPECT_EQ(Timing::get_timestamp() - before, s.cycles);
        EXPECT_EQ(next_pc(), s.pc);
        EXPECT_EQ(SH2::state.regs[0], s.r0);
        EXPECT_EQ(SH2::state.regs[1], s.r1);
    }
}

TEST_F(CpuTest, ExceptionEntryPushesSrAndReturnAddressAndRaisesTheMask) {
    load(CODE, {NOP, NOP, NOP});
    SH2::state.sr = 0x301; // M, Q, T set; mask 0
    run(1);
    SH2::raise_irq(70, 5);
    run(1); // one more instruction, then acceptance
    EXPECT_EQ(SH2::state.regs[15], STACK - 8);
    EXPECT_EQ(Bus::read32(STACK - 4), 0x301u);
    EXPECT_EQ(Bus::read32(STACK - 8), CODE + 4);
    EXPECT_EQ(SH2::state.pc, handler(70) + 4);
    EXPECT_EQ(SH2::state.sr, 0x351u);
}

TEST_F(CpuTest, RequestAtOrBelowTheMaskWaitsUntilLdcLowersIt) {
    load(CODE, {mov_imm(1, 0x20), ldc_sr(1), NOP, NOP});
    SH2::state.sr = 0xF0;
    SH2::raise_irq(64, 3);
    SH2::raise_irq(64, 15);
    run(1);
    EXPECT_TRUE(Timing::state.timer.events.empty());
    EXPECT_EQ(next_pc(), CODE + 2);
    SH2::raise_irq(64, 3);
    run(1); // LDC lowers the mask to 2: accepted right after it
    EXPECT_EQ(SH2::state.pc, handler(64) + 4);
    EXPECT_EQ(Bus::read32(STACK - 8), CODE + 4);
    EXPECT_EQ(imask(), 3u);
}

TEST_F(CpuTest, NonMaskableLevelIsTakenAtMask15AndLeavesTheMaskAt15) {
    load(CODE, {NOP, NOP});
    SH2::state.sr = 0xF0;
    SH2::raise_irq(11, SH2::NMI_LEVEL);
    run(1);
    EXPECT_EQ(SH2::state.pc, handler(11) + 4);
    EXPECT_EQ(imask(), 15u);
}

TEST_F(CpuTest, TwoRequestsOfOneLevelInOneInstructionEnterOnce) {
    load(CODE, {NOP, NOP});
    load(handler(64), {NOP, NOP, NOP});
    SH2::raise_irq(64, 4);
    SH2::raise_irq(64, 4);
    run(2);
    EXPECT_EQ(SH2::state.regs[15], STACK - 8);
    EXPECT_EQ(next_pc(), handler(64) + 2);
}

TEST_F(CpuTest, PulsedRequestIsTakenAfterTheSourceClears) {
    load(CODE, {NOP, NOP});
    SH2::raise_irq(64, 4);
    SH2::raise_irq(0, 0);
    run(1);
    EXPECT_EQ(SH2::state.pc, handler(64) + 4);
}

TEST_F(CpuTest, HigherLevelRequestNestsBeforeTheFirstHandlerRuns) {
    load(CODE, {NOP, NOP});
    SH2::raise_irq(64, 4);
    SH2::raise_irq(65, 9);
    run(1);
    EXPECT_EQ(SH2::state.pc, handler(65) + 4);
    EXPECT_EQ(Bus::read32(STACK - 16), handler(64)); // returns into the first handler
    EXPECT_EQ(imask(), 9u);
}

TEST_F(CpuTest, RteSlotSeesHandlerSrAndRestoredMaskRetakesAStillPendingRequest) {
    load(CODE, {NOP, NOP, NOP});
    load(handler(64), {RTE, stc_sr(3), NOP});
    SH2::raise_irq(64, 6);
    run(1);
    ASSERT_EQ(SH2::state.pc, handler(64) + 4);
    run(1); // RTE with STC SR,R3 in its slot; the request is still asserted: taken again at once
    EXPECT_EQ(SH2::state.regs[3], 0x60u);
    EXPECT_EQ(SH2::state.pc, handler(64) + 4);
    EXPECT_EQ(SH2::state.regs[15], STACK - 8);
    SH2::raise_irq(0, 0);
    run(2); // RTE back to the interrupted code, then one instruction there
    EXPECT_EQ(next_pc(), CODE + 4);
    EXPECT_EQ(imask(), 0u);
}

TEST_F(CpuTest, LdcLFromStackThatLowersTheMaskIsFollowedByAcceptance) {
    load(CODE, {0x4F07 /* ldc.l @r15+,sr */, NOP});
    SH2::state.sr = 0xF0;
    Bus::write32(STACK, 0x00);
    SH2::raise_irq(64, 2);
    run(1);
    EXPECT_EQ(SH2::state.pc, handler(64) + 4);
    EXPECT_EQ(Bus::read32(STACK + 4 - 8), CODE + 2); // R15 had advanced by 4 before the entry
    EXPECT_EQ(SH2::state.regs[15], STACK + 4 - 8);
}

// Delay slots and flow of control.
TEST_F(CpuTest, DelaySlotCases) {
    struct Case {
        const char* what;
        std::vector<uint16_t> code;
        int cycles;
        uint32_t next; // address of the next instruction
        int reg;       // register to check, or -1
        uint32_t value;
    };
    const Case cases[] = {
        // mov.l @(4,pc),r2 in a bra's slot at CODE+2 reads ((CODE+2+4) & ~3) + 4 = CODE+8
        {"pc-relative load in slot", {bra(5), 0xD201, NOP, NOP, 0x1234, 0x5678}, 1, CODE + 14, 2, 0x12345678},
        {"bra whose slot is a bra continues at the outer target", {bra(2), bra(6), NOP, NOP, NOP}, 1, CODE + 8, -1, 0},
        {"jsr continues at the old register", {mov_imm(1, 0x40), 0x410B, mov_imm(1, 0), NOP}, 2, 0x40, 1, 0},
        {"bsr sets pr before its slot", {0xB003, 0x032A /* sts pr,r3 */}, 1, CODE + 10, 3, CODE + 4},
        {"bt taken costs one cycle", {0x0018 /* sett */, 0x8902 /* bt +2 */, NOP}, 2, CODE + 10, -1, 0},
        {"bt not taken falls through", {0x0008 /* clrt */, 0x8902, NOP}, 2, CODE + 4, -1, 0},
        {"bf to itself loops", {0x0008, 0x8BFE /* bf . */}, 5, CODE + 2, -1, 0},
    };
    for (const auto& c : cases) {
        reset_machine();
        for (size_t i = 0; i < c.code.size(); i++)
            Bus::write16(CODE + 2 * static_cast<uint32_t>(i), c.code[i]);
        run(c.cycles);
        EXPECT_EQ(next_pc(), c.next) << c.what;
        if (c.reg >= 0) {
            EXPECT_EQ(SH2::state.regs[c.reg], c.value) << c.what;
        }
    }
}

TEST_F(CpuTest, UnrecognisedWordTakesTheIllegalInstructionExceptionAndLogsOncePerAddress) {
    load(CODE, {0x001B /* sleep */});
    // The handler drops the saved SR and address and jumps back to the word: three rounds.
    load(handler(SH2::VECTOR_ILLEGAL), {0x7F08 /* add #8,r15 */, 0x422B /* jmp @r2 */, NOP});
    SH2::state.regs[2] = CODE;
    run(1);
    EXPECT_EQ(SH2::state.pc, handler(SH2::VECTOR_ILLEGAL) + 4);
    EXPECT_EQ(Bus::read32(STACK - 8), CODE); // the illegal word's own address
    EXPECT_EQ(Bus::read32(STACK - 4), 0u);
    run(2 + 3 + 3);
    EXPECT_EQ(next_pc(), CODE);
    EXPECT_EQ(SH2::state.regs[15], STACK);
    std::string log = log_text();
    std::string line = "[SH2] unrecognized instr 001B at 01000000\n";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
}

TEST_F(CpuTest, UnrecognisedWordInADelaySlotTakesTheSlotIllegalException) {
    load(CODE, {NOP, bra(10), 0xC300 /* trapa #0 */, NOP});
    run(2);
    EXPECT_EQ(SH2::state.pc, handler(SH2::VECTOR_SLOT_ILLEGAL) + 4);
    EXPECT_EQ(Bus::read32(STACK - 8), CODE + 2); // the branch's address
    EXPECT_NE(log_text().find("[SH2] unrecognized instr C300 at 01000004\n"), std::string::npos);
}

TEST_F(CpuTest, RegisterGroupsWithoutARegisterAreIllegalAndChangeNothing) {
    const uint16_t words[] = {0x413E /* ldc r1,? */,
                              0x4137 /* ldc.l @r1+,? */,
                              0x4136 /* lds.l @r1+,? */,
                              0x41F3 /* stc.l ?,@-r1 */,
                              0x4152 /* sts.l ?,@-r1 */,
                              0x01F2,
                              0x013A,
                              0x415A};
    for (uint16_t w : words) {
        reset_machine();
        SH2::state.regs[1] = 0x01004000;
        load(CODE, {w});
        run(1);
        EXPECT_EQ(SH2::state.pc, handler(SH2::VECTOR_ILLEGAL) + 4) << std::hex << w;
        EXPECT_EQ(SH2::state.regs[1], 0x01004000u) << std::hex << w;
        EXPECT_EQ(SH2::disassemble(w, 0).substr(0, 5), ".word") << std::hex << w;
    }
}

TEST_F(CpuTest, FetchesFollowPageCrossingsDeviceWindowsAndRewrittenCode) {
    // Across a page boundary: the words after 0x01001000 come from the next page.
    load(0x01000FFC, {mov_imm(0, 1), add_imm(0, 1), add_imm(0, 1), add_imm(0, 1)});
    load(0x01000000, {add_imm(0, 100), add_imm(0, 100)});
    SH2::set_pc(0x01000FFC);
    run(4);
    EXPECT_EQ(SH2::state.regs[0], 4u);
    // From the on-chip RAM, which the bus serves through its device window.
    load(0x0F000000, {mov_imm(1, 5), add_imm(1, 1)});
    SH2::set_pc(0x0F000000);
    run(2);
    EXPECT_EQ(SH2::state.regs[1], 6u);
    // A word rewritten by the program itself runs in its new form the next time round.
    // 0: mov.w r3,@r2 ; 2: add #1,r4 (rewritten to add #16,r4) ; 4: bra 0 ; 6: nop
    load(CODE, {0x2231, add_imm(4, 1), bra(-4), NOP});
    SH2::state.regs[2] = CODE + 2;
    SH2::state.regs[3] = add_imm(4, 16);
    SH2::state.regs[4] = 0;
    SH2::set_pc(CODE + 2);
    run(1 + 1 + 2);
    EXPECT_EQ(SH2::state.regs[4], 17u);
}

TEST_F(CpuTest, TraceLogsEveryInstructionWithItsDisassemblyDelaySlotsIncluded) {
    load(CODE, {mov_imm(1, -1), bra(1), add_imm(1, 2), NOP, NOP, NOP});
    SH2::set_trace(true);
    run(3);
    SH2::set_trace(false);
    run(1);
    EXPECT_EQ(log_text(), "[SH2] trace 01000000 E1FF mov\t#-1,r1\n"
                          "[SH2] trace 01000002 A001 bra\t0x1000008\n"
                          "[SH2] trace 01000004 7102 add\t#2,r1\n"
                          "[SH2] trace 01000008 0009 nop\n");
}

} // namespace
