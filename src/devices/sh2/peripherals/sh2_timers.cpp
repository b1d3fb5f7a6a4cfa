#include "devices/sh2/peripherals/sh2_timers.h"

#include <cassert>
#include <cstdio>

#include "base/log.h"
#include "devices/sh2/peripherals/sh2_intc.h"

namespace Timer {

State state;

namespace {

template <class... A> void log(const char* fmt, A... args) { Log::trace(Log::TIMER, "[Timer] ", fmt, args...); }
void notice(const char* what) { Log::notice("[Timer] ", what); }

void unmodelled(const char* access, uint32_t offset) {
    char what[96];
    std::snprintf(what, sizeof what, "check \"0\" failed: %s of unmodelled register %03X ignored", access, offset);
    notice(what);
}

// Shared registers (offset & 0x3F), 8-bit:
//   0x00 master enable (TSTR)  bits 4-0 start channels 4-0; reads back with bits 6-5 set
//   0x01 sync ctrl (TSNC)      synchronous operation, must stay 0; reads back with bits 6-5 set
//   0x02 mode (TMDR)           PWM, phase counting and the like, must stay 0
constexpr uint32_t REG_MASTER_ENABLE = 0x00, REG_SYNC_CTRL = 0x01, REG_MODE = 0x02;
constexpr uint8_t SHARED_READ_ONES = 0x60;

// Channel registers (offset from the channel's base). Channels 0-2 have 10 bytes of registers
// from 0x04, channels 3 and 4 have 14 from 0x22 and 0x32 (with buffer registers, not modelled).
enum ChannelReg {
    CH_CTRL = 0,        // 8-bit
    CH_IO_CTRL = 1,     // 8-bit, only 0 accepted
    CH_INTR_ENABLE = 2, // 8-bit
    CH_INTR_FLAG = 3,   // 8-bit; written 0 bits clear flags
    CH_COUNTER = 4,     // 16-bit counter; only a write of 0 is accepted
    CH_GENERAL0 = 6,    // 16-bit
    CH_GENERAL1 = 8,    // 16-bit
};
constexpr uint8_t CTRL_READ_ONES = 0x80;
constexpr uint8_t INTR_ENABLE_READ_ONES = 0xF8;
constexpr uint8_t INTR_FLAG_READ_ONES = 0x78;
constexpr int CLEAR_ON_COMPARE0 = 1;
constexpr int CLEAR_SYNC = 3;

struct Decoded {
    Channel* channel; // nullptr for a shared register
    uint32_t reg;
};

Decoded decode(uint32_t offset) {
    uint32_t o = offset & 0x3F;
    if (o >= 0x32)
        return {&state.channels[4], o - 0x32};
    if (o >= 0x22 && o <= 0x2F)
        return {&state.channels[3], o - 0x22};
    if (o >= 0x04 && o <= 0x21)
        return {&state.channels[(o - 4) / 10], (o - 4) % 10};
    return {nullptr, o};
}

int64_t now() { return Timing::get_timestamp(); }

// Brings the counter of a counting channel up to time `t`. The prescaler's phase is kept:
// `sync_time` advances by whole counts only.
void sync(Channel& ch, int64_t t) {
    int clock = ch.ctrl.clock & 3; // a counting channel was scheduled with an internal clock
    int64_t counts = (t - ch.sync_time) >> clock;
    ch.counter = static_cast<uint32_t>(ch.sync_counter + counts) & (COUNTER_RANGE - 1);
    ch.sync_time += counts << clock;
    ch.sync_counter = ch.counter;
}

// Arms the channel's event at the next compare value or the wrap, counting from `sync_counter`
// at `sync_time`.
void schedule(Channel& ch) {
    if (ch.ctrl.clock & ~0x3) {
        // Nothing drives the external clock inputs: the counter stands still, without an event,
        // until an internal clock is selected again.
        notice("check \"!(ctrl.clock & ~0x3)\" failed: external clocks are not modelled; the counter stops");
        return;
    }
    if (ch.ctrl.edge_mode)
        notice("check \"!ctrl.edge_mode\" failed: clock edge selection is not modelled; "
               "the counter counts on the internal clock");
    if (ch.ctrl.clear_mode == CLEAR_SYNC)
        notice("check \"ctrl.clear_mode != 3\" failed: synchronous clearing is not modelled; "
               "the counter runs free");
    uint32_t target = COUNTER_RANGE;
    if (ch.counter < ch.general[0] && ch.general[0] < target)
        target = ch.general[0];
    if (ch.counter < ch.general[1] && ch.general[1] < target)
        target = ch.general[1];
    int64_t delay = (static_cast<int64_t>(target - ch.counter) << ch.ctrl.clock) - (now() - ch.sync_time);
    ch.event = Timing::add_event(state.intr_func, Timing::convert_cpu(delay), static_cast<uint64_t>(ch.index));
}

// Stops a counting channel's event with its counter brought up to date; returns whether it was counting.
bool halt(Channel& ch) {
    if (!ch.event.is_valid())
        return false;
    sync(ch, now());
    Timing::cancel_event(ch.event);
    return true;
}

// Counts on from `counter`. `keep_phase` continues the prescaler where `halt` left it.
void start(Channel& ch, bool keep_phase) {
    if (!keep_phase)
        ch.sync_time = now();
    ch.sync_counter = ch.counter;
    schedule(ch);
}

// A write that changes when the next match falls re-arms a counting channel from its current count.
template <class F> void retime(Channel& ch, bool keep_phase, F change) {
    bool counting = halt(ch);
    change();
    if (ch.running)
        start(ch, keep_phase && counting);
}

// The first enabled pending flag (compare match 0, compare match 1, overflow) picks the vector.
void update_irq(const Channel& ch) {
    int pending = ch.intr_flag & ch.intr_enable;
    for (int i = 0; i < 3; i++) {
        if (pending & (1 << i)) {
            INTC::assert_irq(ch.intc_source, i);
            return;
        }
    }
    INTC::clear_irq(ch.intc_source);
}

void write_master_enable(uint8_t value) {
    log("write master enable: %02X\n", value);
    state.master_enable = value & 0x1F;
    for (Channel& ch : state.channels) {
        ch.running = (value >> ch.index) & 1;
        if (ch.running && !ch.event.is_valid())
            start(ch, false);
        else if (!ch.running)
            halt(ch); // a stopped counter keeps the count it had reached
    }
}

void write_shared(uint32_t reg, uint8_t value) {
    switch (reg) {
    case REG_MASTER_ENABLE: write_master_enable(value); return;
    case REG_SYNC_CTRL:
        log("write sync ctrl: %02X\n", value);
        state.sync_ctrl = value & 0x1F;
        if (state.sync_ctrl)
            notice("check \"!state.sync_ctrl\" failed: synchronous operation is not modelled; "
                   "the channels count independently");
        return;
    case REG_MODE:
        log("write mode: %02X\n", value);
        state.mode = value & 0x7F;
        if (state.mode)
            notice("check \"!state.mode\" failed: PWM, phase counting and buffered modes are not modelled; "
                   "the channels count normally");
        return;
    }
    unmodelled("8-bit write", 0xF00 | reg);
}

void write_counter(Channel& ch, uint32_t value) {
    if (value) {
        notice("check \"!value\" failed: only 0 can be written to a counter; the write is ignored");
        return;
    }
    retime(ch, true, [&] { ch.counter = 0; });
}

} // namespace

void initialize() {
    state = State{};
    for (int i = 0; i < NUM_TIMERS; i++) {
        state.channels[i].index = i;
        state.channels[i].intc_source = INTC::ITU0 + i;
    }
    state.intr_func = Timing::register_func("Timer::intr_event", intr_event);
}

uint8_t read8(uint32_t offset) {
    Decoded d = decode(offset);
    if (!d.channel) {
        switch (d.reg) {
        case REG_MASTER_ENABLE: return static_cast<uint8_t>(state.master_enable | SHARED_READ_ONES);
        case REG_SYNC_CTRL: return static_cast<uint8_t>(state.sync_ctrl | SHARED_READ_ONES);
        case REG_MODE: return static_cast<uint8_t>(state.mode);
        }
    } else {
        const Channel& ch = *d.channel;
        switch (d.reg) {
        case CH_CTRL:
            return static_cast<uint8_t>(CTRL_READ_ONES | ch.ctrl.clear_mode << 5 | ch.ctrl.edge_mode << 3 |
                                        ch.ctrl.clock);
        case CH_INTR_ENABLE: return ch.intr_enable | INTR_ENABLE_READ_ONES;
        case CH_INTR_FLAG: return ch.intr_flag | INTR_FLAG_READ_ONES;
        }
    }
    unmodelled("8-bit read", offset);
    return 0;
}

uint16_t read16(uint32_t offset) {
    Decoded d = decode(offset);
    if (d.channel) {
        Channel& ch = *d.channel;
        switch (d.reg) {
        case CH_COUNTER:
            if (ch.event.is_valid())
                sync(ch, now());
            return static_cast<uint16_t>(ch.counter);
        case CH_GENERAL0: return static_cast<uint16_t>(ch.general[0]);
        case CH_GENERAL1: return static_cast<uint16_t>(ch.general[1]);
        }
    }
    unmodelled("16-bit read", offset);
    return 0;
}

void write8(uint32_t offset, uint8_t value) {
    Decoded d = decode(offset);
    if (!d.channel)
        return write_shared(d.reg, value);
    Channel& ch = *d.channel;
    switch (d.reg) {
    case CH_CTRL:
        log("write timer%d ctrl: %02X\n", ch.index, value);
        // The count so far runs on the old clock, the rest on the new one; the prescaler keeps
        // its phase only if the clock stays the same.
        retime(ch, (value & 7) == ch.ctrl.clock, [&] {
            ch.ctrl.clock = value & 7;
            ch.ctrl.edge_mode = (value >> 3) & 3;
            ch.ctrl.clear_mode = (value >> 5) & 3;
        });
        return;
    case CH_IO_CTRL:
        log("write timer%d io ctrl: %02X\n", ch.index, value);
        if (value)
            notice("check \"!value\" failed: timer output pins are not modelled; the io ctrl write is ignored");
        return;
    case CH_INTR_ENABLE:
        log("write timer%d intr enable: %02X\n", ch.index, value);
        ch.intr_enable = value;
        // A flag that is already set requests at once; a disabled one withdraws its request.
        update_irq(ch);
        return;
    case CH_INTR_FLAG:
        log("write timer%d intr flag: %02X\n", ch.index, value);
        ch.intr_flag &= value;
        update_irq(ch);
        return;
    case CH_COUNTER:
        log("write timer%d counter: %02X\n", ch.index, value);
        write_counter(ch, value);
        return;
    }
    unmodelled("8-bit write", offset);
}

void write16(uint32_t offset, uint16_t value) {
    Decoded d = decode(offset);
    if (d.channel) {
        Channel& ch = *d.channel;
        switch (d.reg) {
        case CH_COUNTER:
            log("write timer%d counter: %04X\n", ch.index, value);
            write_counter(ch, value);
            return;
        case CH_GENERAL0:
        case CH_GENERAL1: {
            int n = d.reg == CH_GENERAL0 ? 0 : 1;
            log("write timer%d general reg%d: %04X\n", ch.index, n, value);
            // A counting channel looks for the new compare value from its current count on.
            retime(ch, true, [&] { ch.general[n] = value; });
            return;
        }
        }
    }
    unmodelled("16-bit write", offset);
}

void intr_event(uint64_t param, int32_t cycles_late) {
    assert(param < NUM_TIMERS && "id < NUM_TIMERS");
    Channel& ch = state.channels[param];
    if (cycles_late)
        notice("check \"!cycles_late\" failed: a timer event fired late; it counts as fired on time");
    if (ch.event.is_valid())
        sync(ch, now() - cycles_late);
    ch.event = Timing::EventHandle{};

    bool clear = false;
    if (ch.counter == ch.general[0]) {
        ch.intr_flag |= INTR_COMPARE0;
        clear = ch.ctrl.clear_mode == CLEAR_ON_COMPARE0;
    }
    if (ch.counter == ch.general[1])
        notice("check \"0\" failed: compare match with general register 1 is not modelled; "
               "no flag is set and the counter runs on");
    if (ch.counter == 0)
        notice("check \"0\" failed: counter overflow is not modelled; no flag is set and the counter "
               "wraps and runs on");
    if (clear) {
        ch.counter = 0;
        ch.sync_counter = 0;
    }
    update_irq(ch);
    schedule(ch);
}

} // namespace Timer
