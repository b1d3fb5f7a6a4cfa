#pragma once
// The processor's interrupt controller: collects the devices' interrupt lines, keeps one
// priority level per source and hands the highest-priority asserted source to the processor.

#include <cstdint>

namespace INTC {

constexpr int SOURCE_COUNT = 24;

// Source numbers. The timer sources take a vector offset (0 compare match A, 1 compare match B,
// 2 overflow); every other source is asserted with offset 0.
enum Source : int32_t {
    NMI = 0,
    UBC = 1,
    IRQ0 = 2,   // IRQ0-IRQ7 are 2-9
    DMAC0 = 10, // DMAC0-DMAC3 are 10-13
    ITU0 = 14,  // ITU0-ITU4 are 14-18
    SCI0 = 19,
    SCI1 = 20,
};

constexpr int32_t NMI_LEVEL = 16; // above every mask: always taken
constexpr int32_t UBC_LEVEL = 15;

struct State {
    int32_t vector_base[SOURCE_COUNT];
    int32_t priority[SOURCE_COUNT]; // 0 = never selected
    int32_t asserted[SOURCE_COUNT];
    int32_t vector_offset[SOURCE_COUNT];
};

extern State state;

void initialize();

// A device's line goes up (with the vector offset to use) or down; both re-select at once.
// An assert followed at once by a clear is a one-shot pulse.
void assert_irq(int32_t source, int32_t vector_offset);
void clear_irq(int32_t source);

// Picks the asserted source with the highest level (lowest number on a tie) and passes it to
// the processor; (0, 0) when none qualifies.
void update();

// The request line to the processor (vector, level), wired by the system at start-up; it
// outlives initialize. nullptr for no processor: requests go nowhere.
using RequestLine = void (*)(int32_t vector, int32_t level);
void set_request_line(RequestLine line);

// Register access from the on-chip peripheral dispatch (offsets 0xF84-0xF8F).
uint8_t read8(uint32_t offset);
uint16_t read16(uint32_t offset);
void write8(uint32_t offset, uint8_t value);
void write16(uint32_t offset, uint16_t value);

} // namespace INTC
