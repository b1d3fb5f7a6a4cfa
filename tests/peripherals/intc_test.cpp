/*
 * Exercises how the interrupt controller picks one request among the asserted sources. Each source
 * is asserted with an offset added to its vector. After an assert or a clear, the controller
 * re-selects and passes the winner's vector and level to SH2::raise_irq, which the fake processor
 * records for last_irq_request. {0, 0} means no request. IPRC at 0xF88 gives the timer channels
 * their levels in its low byte and the DMA sources theirs in its high byte.
 */
#include "periph_fixture.h"

namespace {

using IntcTest = PeriphTest;

// `offset` is added to the source's base vector: ITU0's base is 80 and ITU0 + 1's is 84.
struct Assertion {
    int32_t source;
    int32_t offset;
};

struct SelectionCase {
    const char* name;
    uint16_t iprc;
    std::vector<Assertion> asserted;
    IrqRequest expected;
};

TEST_F(IntcTest, SelectsTheHighestLevelWithTiesToTheLowestSource) {
    // Traced: 0x0050 gives ITU0 level 5 from bits 7-4, and offset 1 makes vector 81. 0x0035 gives
    // ITU0 level 3 and ITU0 + 1 level 5, so ITU0 + 1 wins with 84 + 2 = 86. NMI (level 16) and UBC
    // (level 15) have fixed levels. IRQ0, ITU2 and SCI1 get none from IPRC, so even 0xFFFF leaves
    // them silent.
    const SelectionCase cases[] = {
        {"timer level is 0 after reset", 0x0000, {{INTC::ITU0, 0}}, {0, 0}},
        {"offset picks the vector", 0x0050, {{INTC::ITU0, 1}}, {81, 5}},
        {"equal levels: lower source wins", 0x0055, {{INTC::ITU0 + 1, 2}, {INTC::ITU0, 0}}, {80, 5}},
        {"higher level wins", 0x0035, {{INTC::ITU0, 0}, {INTC::ITU0 + 1, 2}}, {86, 5}},
        {"NMI beats everything", 0x00FF, {{INTC::ITU0, 0}, {INTC::NMI, 0}}, {11, 16}},
        {"UBC ties level 15 and wins", 0x00F0, {{INTC::ITU0, 0}, {INTC::UBC, 0}}, {12, 15}},
        {"IRQ0 has no level", 0xFFFF, {{INTC::IRQ0, 0}}, {0, 0}},
        {"ITU2 has no level", 0xFFFF, {{INTC::ITU0 + 2, 0}}, {0, 0}},
        {"serial source has no level", 0xFFFF, {{INTC::SCI1, 0}}, {0, 0}},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the levels and asserted sources, so cases do not leak into each other.
        INTC::initialize();
        INTC::write16(0xF88, c.iprc);
        for (const Assertion& a : c.asserted)
            INTC::assert_irq(a.source, a.offset);
        EXPECT_EQ(last_irq_request(), c.expected);
    }
}

TEST_F(IntcTest, ClearingWithdrawsTheRequestAndFallsBackToTheNextSource) {
    INTC::write16(0xF88, 0x0035);
    INTC::assert_irq(INTC::ITU0, 1);
    EXPECT_EQ(last_irq_request(), (IrqRequest{81, 3}));
    // ITU0 + 1 at level 5 takes over from ITU0 at level 3.
    INTC::assert_irq(INTC::ITU0 + 1, 0);
    EXPECT_EQ(last_irq_request(), (IrqRequest{84, 5}));
    // ITU0 is still asserted, so the selection falls back to it with its offset of 1.
    INTC::clear_irq(INTC::ITU0 + 1);
    EXPECT_EQ(last_irq_request(), (IrqRequest{81, 3}));
    INTC::assert_irq(INTC::ITU0, 2); // re-asserting replaces the offset
    EXPECT_EQ(last_irq_request(), (IrqRequest{82, 3}));
    INTC::clear_irq(INTC::ITU0);
    EXPECT_EQ(last_irq_request(), (IrqRequest{0, 0}));
}

TEST_F(IntcTest, PulseHandsTheRequestOverBeforeWithdrawingIt) {
    INTC::write16(0xF88, 0x0050);
    INTC::assert_irq(INTC::ITU0, 0);
    INTC::assert_irq(INTC::NMI, 0);
    // NMI's level 16 outranks ITU0's 5 while both are asserted.
    EXPECT_EQ(last_irq_request(), (IrqRequest{11, 16}));
    INTC::clear_irq(INTC::NMI);
    EXPECT_EQ(last_irq_request(), (IrqRequest{80, 5}));
}

TEST_F(IntcTest, PriorityWriteTakesEffectAtTheNextAssertOrClear) {
    INTC::assert_irq(INTC::ITU0, 1);
    // Asserting alone produces no request while ITU0's level is still 0 from reset.
    EXPECT_EQ(last_irq_request(), (IrqRequest{0, 0}));
    INTC::write16(0xF88, 0x0050);
    EXPECT_EQ(last_irq_request(), (IrqRequest{0, 0}));
    // Clearing a source that was never asserted still re-runs the selection and picks up the new
    // level.
    INTC::clear_irq(INTC::IRQ0 + 3); // any source re-selects
    EXPECT_EQ(last_irq_request(), (IrqRequest{81, 5}));
}

TEST_F(IntcTest, PriorityRegisterBytesAndWordAreOneRegister) {
    // 0xF88 is IPRC's high byte and 0xF89 its low byte. A byte write changes only its half.
    INTC::write8(0xF88, 0x34);
    EXPECT_EQ(INTC::read16(0xF88), 0x3400);
    INTC::write8(0xF89, 0x56);
    EXPECT_EQ(INTC::read16(0xF88), 0x3456);
    INTC::write16(0xF88, 0x9ABC);
    EXPECT_EQ(INTC::read8(0xF88), 0x9A);
    EXPECT_EQ(INTC::read8(0xF89), 0xBC);
    // The high nibbles set two DMA sources each.
    EXPECT_EQ(INTC::state.priority[INTC::DMAC0], 9);
    EXPECT_EQ(INTC::state.priority[INTC::DMAC0 + 1], 9);
    EXPECT_EQ(INTC::state.priority[INTC::DMAC0 + 2], 0xA);
    EXPECT_EQ(INTC::state.priority[INTC::DMAC0 + 3], 0xA);
}

TEST_F(IntcTest, UnmodelledRegistersAreIgnoredWithOneNotice) {
    INTC::write16(0xF88, 0x1234);
    std::string out = output_of([] {
        INTC::write16(0xF84, 0xFFFF); // IPRA
        INTC::write16(0xF84, 0xFFFF);
        INTC::write8(0xF8E, 0xFF); // ICR
        EXPECT_EQ(INTC::read16(0xF86), 0);
        EXPECT_EQ(INTC::read8(0xF8A), 0);
    });
    // Two writes to the same register give a single notice.
    EXPECT_EQ(count(out, "[INTC] notice: check \"0\" failed: 16-bit write of unmodelled register F84"), 1) << out;
    EXPECT_EQ(count(out, "8-bit write of unmodelled register F8E"), 1) << out;
    // The ignored registers leave IPRC untouched, and IRQ0 still has no level.
    EXPECT_EQ(INTC::read16(0xF88), 0x1234);
    INTC::assert_irq(INTC::IRQ0, 0);
    EXPECT_EQ(last_irq_request(), (IrqRequest{0, 0}));
}

} // namespace
