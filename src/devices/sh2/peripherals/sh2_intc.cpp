#include "devices/sh2/peripherals/sh2_intc.h"

#include <cassert>
#include <cstdio>

#include "base/log.h"

namespace INTC {

State state;

namespace {

// Wiring, not state.
RequestLine request_line = nullptr;

void notice(const char* what) { Log::notice("[INTC] ", what); }

// Vector numbers of each source's first vector. The DMA sources are never asserted (the DMA
// controller raises no interrupt), so their bases stay 0.
constexpr int32_t NMI_VECTOR = 11;
constexpr int32_t UBC_VECTOR = 12;
constexpr int32_t IRQ0_VECTOR = 64;  // IRQ0-IRQ7: 64-71
constexpr int32_t ITU0_VECTOR = 80;  // four vectors per timer channel: 80, 84, 88, 92, 96
constexpr int32_t SCI0_VECTOR = 100; // four vectors per serial port: 100, 104
constexpr int IRQ_COUNT = 8, ITU_COUNT = 5, SCI_COUNT = 2;

// IPRC, the third interrupt priority register: offset 0xF88, 8- and 16-bit access, reset 0x0000.
//   bits 15-12  level of DMAC0 and DMAC1
//   bits 11-8   level of DMAC2 and DMAC3
//   bits 7-4    level of ITU0
//   bits 3-0    level of ITU1
// The other priority registers (IPRA, IPRB, IPRD, IPRE) and ICR are not modelled: IRQ0-IRQ7,
// ITU2-ITU4 and the serial sources keep level 0 and never interrupt.
constexpr uint32_t IPRC_LOW = 0x8; // offset & 0xF of IPRC's first byte

uint8_t iprc_high() { return static_cast<uint8_t>(state.priority[DMAC0] << 4 | state.priority[DMAC0 + 2]); }
uint8_t iprc_low() { return static_cast<uint8_t>(state.priority[ITU0] << 4 | state.priority[ITU0 + 1]); }

void set_iprc_high(uint8_t value) {
    state.priority[DMAC0] = state.priority[DMAC0 + 1] = value >> 4;
    state.priority[DMAC0 + 2] = state.priority[DMAC0 + 3] = value & 0xF;
}
void set_iprc_low(uint8_t value) {
    state.priority[ITU0] = value >> 4;
    state.priority[ITU0 + 1] = value & 0xF;
}

void unmodelled(const char* access, uint32_t offset) {
    char what[96];
    std::snprintf(what, sizeof what, "check \"0\" failed: %s of unmodelled register %03X ignored", access, offset);
    notice(what);
}

} // namespace

void initialize() {
    state = State{};
    state.vector_base[NMI] = NMI_VECTOR;
    state.vector_base[UBC] = UBC_VECTOR;
    for (int i = 0; i < IRQ_COUNT; i++)
        state.vector_base[IRQ0 + i] = IRQ0_VECTOR + i;
    for (int i = 0; i < ITU_COUNT; i++)
        state.vector_base[ITU0 + i] = ITU0_VECTOR + 4 * i;
    for (int i = 0; i < SCI_COUNT; i++)
        state.vector_base[SCI0 + i] = SCI0_VECTOR + 4 * i;
    state.priority[NMI] = NMI_LEVEL;
    state.priority[UBC] = UBC_LEVEL;
}

void assert_irq(int32_t source, int32_t vector_offset) {
    assert(source >= 0 && source < SOURCE_COUNT && "source < SOURCE_COUNT");
    state.asserted[source] = 1;
    state.vector_offset[source] = vector_offset;
    update();
}

void clear_irq(int32_t source) {
    assert(source >= 0 && source < SOURCE_COUNT && "source < SOURCE_COUNT");
    state.asserted[source] = 0;
    update();
}

void update() {
    int32_t best_level = 0, best_vector = 0;
    for (int i = 0; i < SOURCE_COUNT; i++) {
        if (state.asserted[i] && state.priority[i] > best_level) {
            best_level = state.priority[i];
            best_vector = state.vector_base[i] + state.vector_offset[i];
        }
    }
    if (request_line)
        request_line(best_vector, best_level);
}

void set_request_line(RequestLine line) { request_line = line; }

// A new level takes effect at the next assert or clear of any source: IPRC writes do not re-select.

uint8_t read8(uint32_t offset) {
    switch (offset & 0xF) {
    case IPRC_LOW: return iprc_high();
    case IPRC_LOW + 1: return iprc_low();
    }
    unmodelled("8-bit read", offset);
    return 0;
}

uint16_t read16(uint32_t offset) {
    if ((offset & 0xF) == IPRC_LOW)
        return static_cast<uint16_t>(iprc_high() << 8 | iprc_low());
    unmodelled("16-bit read", offset);
    return 0;
}

void write8(uint32_t offset, uint8_t value) {
    switch (offset & 0xF) {
    case IPRC_LOW: set_iprc_high(value); return;
    case IPRC_LOW + 1: set_iprc_low(value); return;
    }
    unmodelled("8-bit write", offset);
}

void write16(uint32_t offset, uint16_t value) {
    if ((offset & 0xF) == IPRC_LOW) {
        set_iprc_high(static_cast<uint8_t>(value >> 8));
        set_iprc_low(static_cast<uint8_t>(value));
        return;
    }
    unmodelled("16-bit write", offset);
}

} // namespace INTC
