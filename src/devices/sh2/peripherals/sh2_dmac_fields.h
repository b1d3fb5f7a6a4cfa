#pragma once
// The DMA controller's saved fields, in state file order (see base/state_fields.h).

#include "devices/sh2/peripherals/sh2_dmac.h"

namespace DMAC {

// CHCR's fields from the register value; chcr() packs them (the state keeps every bit).
inline ChannelCtrl unpack_chcr(uint16_t v) {
    ChannelCtrl c;
    c.dst_mode = static_cast<uint8_t>(v >> 14 & 3);
    c.src_mode = static_cast<uint8_t>(v >> 12 & 3);
    c.resource_select = static_cast<uint8_t>(v >> 8 & 15);
    c.ack_mode = static_cast<uint8_t>(v >> 5 & 7);
    c.transfer_mode = v >> 4 & 1;
    c.transfer_size = v >> 3 & 1;
    c.irq_enable = v >> 2 & 1;
    c.transfer_end = v >> 1 & 1;
    c.enable = v & 1;
    return c;
}

template <class V> void visit_fields(V& v, State& s) {
    for (Channel& ch : s.channels) {
        v(ch.sar);
        v(ch.dar);
        v(ch.tcr, 0u, TCR_MAX, "DMA transfer count");
        v.packed(
            ch.ctrl, [](const ChannelCtrl& c) { return chcr(Channel{.ctrl = c}); }, unpack_chcr);
    }
    v(s.dmaor);
    v(s.requests, 0, 1, "DMA request line");
    v(s.running);
    v(s.rescan);
    // A transfer runs to its end inside one bus access, so a state taken between slices has none.
    v.check(!s.running, "taken in the middle of a DMA transfer");
}

} // namespace DMAC
