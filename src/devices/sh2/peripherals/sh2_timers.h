#pragma once
// The processor's 16-bit timer unit: five channels, each with a counter, two general registers
// and interrupt flags, and a few shared registers. The unit is event-driven: a running channel
// keeps one scheduler event, due when its counter next reaches a compare value or wraps, and
// between events the counter is derived from the scheduler's timestamp.
//
// Modelled: the internal clock divided by 1, 2, 4 or 8, compare match on general register 0
// with optional clearing, and interrupt requests. Compare match on general register 1, overflow
// flags, external clocks, synchronous operation, special modes, output control and buffer
// registers are not.

#include <cstdint>

#include "base/timing.h"

namespace Timer {

constexpr int NUM_TIMERS = 5;
constexpr uint32_t COUNTER_RANGE = 0x10000;

// Channel ctrl (TCR): register 0 of a channel, 8-bit, reset 0x00; reads back with bit 7 set.
//   bits 6-5  clear_mode  0 free running, 1 clear on compare match 0, 2 clear on compare match 1
//                         (never reached), 3 synchronous clear (not modelled)
//   bits 4-3  edge_mode   external clock edge (not modelled)
//   bits 2-0  clock       the counter advances every 2^clock cycles; 4-7 external clocks (not modelled)
struct Ctrl {
    uint8_t clock = 0;
    uint8_t edge_mode = 0;
    uint8_t clear_mode = 0;
};

// Interrupt enable and flag registers (TIER, TSR): registers 2 and 3 of a channel, 8-bit.
constexpr uint8_t INTR_COMPARE0 = 0x01;
constexpr uint8_t INTR_COMPARE1 = 0x02;
constexpr uint8_t INTR_OVERFLOW = 0x04;

struct Channel {
    Timing::EventHandle event; // the pending "Timer::intr_event"; -1 when none
    int intc_source = 0;
    bool running = false; // the channel's bit of the last master enable write
    int index = 0;
    Ctrl ctrl;
    uint8_t intr_enable = 0;
    uint8_t intr_flag = 0;     // only bit 0 is ever set by the unit
    uint32_t counter = 0;      // 16-bit count as of the last synchronisation
    uint32_t sync_counter = 0; // `counter` at `sync_time`
    uint32_t general[2] = {};  // compare values A and B
    int64_t sync_time = 0;     // scheduler time at which the counter held `sync_counter`
};

struct State {
    int master_enable = 0; // 5 bits
    int sync_ctrl = 0;     // 5 bits, must stay 0
    int mode = 0;          // 7 bits, must stay 0
    Channel channels[NUM_TIMERS];
    Timing::FuncHandle intr_func;
};

extern State state;

void initialize();

// Register access from the on-chip peripheral dispatch (offsets 0xF00-0xF3F, 8- and 16-bit).
uint8_t read8(uint32_t offset);
uint16_t read16(uint32_t offset);
void write8(uint32_t offset, uint8_t value);
void write16(uint32_t offset, uint16_t value);

void intr_event(uint64_t param, int32_t cycles_late);

} // namespace Timer
