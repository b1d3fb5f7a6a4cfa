#pragma once
// The processor's DMA controller: four channels that copy 8- or 16-bit units while the request
// line they listen to is up. A transfer runs to its end (or until its line drops) inside the call
// that starts or resumes it; it takes no emulated time and raises no interrupt.

#include <cstdint>

namespace DMAC {

constexpr int CHANNEL_COUNT = 4;
constexpr int REQUEST_COUNT = 16;

// Request lines, in the resource-select numbering of CHCR.
constexpr int REQ_SCI0_RX = 4;
constexpr int REQ_SCI0_TX = 5;
constexpr int REQ_SCI1_RX = 6;
constexpr int REQ_SCI1_TX = 7;
constexpr int REQ_AUTO = 12; // raised at reset and never lowered

constexpr uint32_t TCR_MAX = 0x10000; // a count of 0 written to TCR stands for 65536 units

// CHCR, channel control: offset 0xF4E + 0x10 x channel, 16-bit access, reset 0x0000.
//   bits 15-14  dst_mode         1 increment, 2 decrement, 0 or 3 fixed
//   bits 13-12  src_mode         same coding
//   bits 11-8   resource_select  request line driving the channel
//   bits 7-5    ack_mode         stored, no effect
//   bit 4       transfer_mode    stored, no effect
//   bit 3       transfer_size    0 bytes, 1 16-bit units
//   bit 2       irq_enable       completion interrupt: not modelled
//   bit 1       transfer_end     set on completion; software can clear it, not set it
//   bit 0       enable
struct ChannelCtrl {
    uint8_t dst_mode = 0;
    uint8_t src_mode = 0;
    uint8_t resource_select = 0;
    uint8_t ack_mode = 0;
    bool transfer_mode = false;
    bool transfer_size = false;
    bool irq_enable = false;
    bool transfer_end = false;
    bool enable = false;
};

struct Channel {
    uint32_t sar = 0;
    uint32_t dar = 0;
    uint32_t tcr = 0; // units left: 1-65536 when set up, 0 after a complete transfer
    ChannelCtrl ctrl;
};

struct State {
    Channel channels[CHANNEL_COUNT];
    uint16_t dmaor = 0; // only bit 0, the master enable, has an effect
    uint8_t requests[REQUEST_COUNT] = {};
    bool running = false; // a transfer is in progress (guards against re-entry through the bus)
    bool rescan = false;  // a channel may have become ready while a transfer was running
};

extern State state;

void initialize();

// Raises a request line and starts every channel that is ready; lowering does nothing else.
void set_request(int resource);
void clear_request(int resource);

// Starts or resumes every enabled channel whose line is up, channels 0 to 3 in order.
void run_pending();

uint16_t chcr(const Channel& ch);

// Register access from the on-chip peripheral dispatch (offsets 0xF40-0xF7F).
uint16_t read16(uint32_t offset);
void write16(uint32_t offset, uint16_t value);
void write32(uint32_t offset, uint32_t value);

} // namespace DMAC
