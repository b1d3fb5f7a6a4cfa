#include "devices/sh2/peripherals/sh2_dmac.h"

#include <cassert>
#include <cstdio>

#include "base/log.h"
#include "base/memory.h"

namespace DMAC {

State state;

namespace {

void notice(const char* what) { Log::notice("[DMAC] ", what); }

// Register offsets within a channel's 16-byte block (offset & 0xF); the channel is bits 5-4.
constexpr uint32_t REG_SAR = 0x0;  // 32-bit write
constexpr uint32_t REG_DAR = 0x4;  // 32-bit write
constexpr uint32_t REG_TCR = 0xA;  // 16-bit read and write
constexpr uint32_t REG_CHCR = 0xE; // 16-bit read and write
// DMAOR, operation register: offset 0xF48, 16-bit, reset 0x0000; bit 0 (DME) enables all channels.
constexpr uint32_t REG_DMAOR = 0x08; // offset & 0x3F
constexpr uint16_t DMAOR_DME = 0x0001;

Channel& channel_of(uint32_t offset) { return state.channels[(offset >> 4) & 3]; }

void unmodelled(const char* access, uint32_t offset) {
    char what[96];
    std::snprintf(what, sizeof what, "check \"0\" failed: %s of unmodelled register %03X ignored", access, offset);
    notice(what);
}

int32_t address_step(uint8_t mode) {
    switch (mode) {
    case 1: return 1;
    case 2: return -1;
    default: return 0;
    }
}

bool ready(const Channel& ch) {
    return ch.ctrl.enable && !ch.ctrl.transfer_end && state.requests[ch.ctrl.resource_select];
}

void transfer(Channel& ch) {
    if (ch.ctrl.irq_enable)
        notice("check \"!ctrl.irq_enable\" failed: completion interrupts are not modelled; "
               "the transfer runs without one");
    int32_t unit = ch.ctrl.transfer_size ? 2 : 1;
    uint32_t step_src = static_cast<uint32_t>(address_step(ch.ctrl.src_mode) * unit);
    uint32_t step_dst = static_cast<uint32_t>(address_step(ch.ctrl.dst_mode) * unit);
    // The request line is tested before every unit: a destination write that lowers it (a serial
    // port's transmit register) ends the run, and the channel resumes when it rises again. The
    // channel's registers are advanced before the write, so a write that reaches the controller
    // itself always finds them consistent.
    while (ch.tcr != 0 && state.requests[ch.ctrl.resource_select]) {
        uint32_t src = ch.sar, dst = ch.dar;
        ch.sar += step_src;
        ch.dar += step_dst;
        ch.tcr--;
        if (ch.ctrl.transfer_size)
            Bus::write16(dst, Bus::read16(src));
        else
            Bus::write8(dst, Bus::read8(src));
    }
    if (ch.tcr == 0)
        ch.ctrl.transfer_end = true;
}

} // namespace

void initialize() {
    state = State{};
    set_request(REQ_AUTO);
}

void set_request(int resource) {
    assert(resource >= 0 && resource < REQUEST_COUNT && "resource < REQUEST_COUNT");
    state.requests[resource] = 1;
    run_pending();
}

void clear_request(int resource) {
    assert(resource >= 0 && resource < REQUEST_COUNT && "resource < REQUEST_COUNT");
    state.requests[resource] = 0;
}

void run_pending() {
    if (!(state.dmaor & DMAOR_DME))
        return;
    // A transfer whose writes reach the controller or a serial port can ask for another start;
    // the running call notes it and scans the channels again once the current pass is over.
    if (state.running) {
        state.rescan = true;
        return;
    }
    state.running = true;
    do {
        state.rescan = false;
        for (Channel& ch : state.channels) {
            if ((state.dmaor & DMAOR_DME) && ready(ch))
                transfer(ch);
        }
    } while (state.rescan);
    state.running = false;
}

uint16_t chcr(const Channel& ch) {
    const ChannelCtrl& c = ch.ctrl;
    return static_cast<uint16_t>(c.dst_mode << 14 | c.src_mode << 12 | c.resource_select << 8 | c.ack_mode << 5 |
                                 c.transfer_mode << 4 | c.transfer_size << 3 | c.irq_enable << 2 | c.transfer_end << 1 |
                                 c.enable);
}

uint16_t read16(uint32_t offset) {
    if ((offset & 0x3F) == REG_DMAOR)
        return state.dmaor;
    Channel& ch = channel_of(offset);
    switch (offset & 0xF) {
    case REG_TCR: return static_cast<uint16_t>(ch.tcr); // 65536 reads as 0
    case REG_CHCR: return chcr(ch);
    }
    unmodelled("16-bit read", offset);
    return 0;
}

void write16(uint32_t offset, uint16_t value) {
    if ((offset & 0x3F) == REG_DMAOR) {
        // Setting DME starts the channels that were only waiting for it, whichever order the
        // program set DMAOR and CHCR in.
        state.dmaor = value;
        run_pending();
        return;
    }
    Channel& ch = channel_of(offset);
    switch (offset & 0xF) {
    case REG_TCR: ch.tcr = value ? value : TCR_MAX; return;
    case REG_CHCR: {
        ChannelCtrl& c = ch.ctrl;
        c.dst_mode = (value >> 14) & 3;
        c.src_mode = (value >> 12) & 3;
        c.resource_select = (value >> 8) & 0xF;
        c.ack_mode = (value >> 5) & 7;
        c.transfer_mode = (value >> 4) & 1;
        c.transfer_size = (value >> 3) & 1;
        c.irq_enable = (value >> 2) & 1;
        c.transfer_end = c.transfer_end && (value & 2); // written 0 clears it, 1 leaves it
        c.enable = value & 1;
        run_pending();
        return;
    }
    }
    unmodelled("16-bit write", offset);
}

void write32(uint32_t offset, uint32_t value) {
    Channel& ch = channel_of(offset);
    switch (offset & 0xF) {
    case REG_SAR: ch.sar = value; return;
    case REG_DAR: ch.dar = value; return;
    }
    unmodelled("32-bit write", offset);
}

} // namespace DMAC
