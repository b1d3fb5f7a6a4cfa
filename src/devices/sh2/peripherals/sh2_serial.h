#pragma once
// The processor's two asynchronous serial ports, as transmitters only. A byte written to a
// port's transmit data register is shifted out one bit per scheduler event and then handed to
// the port's callback (port 1 feeds the sound chip's MIDI input). The ports raise no interrupt:
// each drives its transmit-data-empty DMA request line, which is how software learns that the
// port can take a byte.

#include <cstdint>
#include <functional>

#include "base/timing.h"

namespace Serial {

constexpr int PORT_COUNT = 2;

using TxCallback = std::function<void(uint8_t)>;

// SMR, mode: register 0, 8-bit, reset 0x00.
//   bit 7     sync_mode (synchronous mode: not modelled)
//   bits 6-2  character length, parity, stop bits, multiprocessor: stored, not modelled
//   bits 1-0  clock (the bit time is 32 << (2 x clock) cycles per bitrate factor step)
struct Mode {
    uint8_t clock = 0;
    bool multiprocessor = false; // bit 2
    bool stop_bits = false;      // bit 3
    bool parity_odd = false;     // bit 4
    bool parity_enable = false;  // bit 5
    bool char_length = false;    // bit 6
    bool sync_mode = false;      // bit 7
};

// SCR, ctrl: register 2, 8-bit, reset 0x00. Only bit 5 (tx_enable) has an effect.
//   bits 1-0 clock_enable, 2 tx_end_irq, 3 mp_irq, 4 rx_enable, 5 tx_enable, 6 rx_irq, 7 tx_irq
struct Ctrl {
    uint8_t clock_enable = 0;
    bool tx_end_irq = false;
    bool mp_irq = false;
    bool rx_enable = false;
    bool tx_enable = false;
    bool rx_irq = false;
    bool tx_irq = false;
};

// The register byte from its fields and back (every bit is kept).
Mode unpack_mode(uint8_t value);
uint8_t pack_mode(const Mode& m);
Ctrl unpack_ctrl(uint8_t value);
uint8_t pack_ctrl(const Ctrl& c);

struct Status {
    bool tx_empty = false; // the transmit data register can take a byte
};

struct Port {
    Timing::EventHandle event; // the pending "Serial::tx_event"; -1 when none
    int rx_resource = 0;       // receive-data-full DMA line (kept, never driven)
    int tx_resource = 0;       // transmit-data-empty DMA line
    int index = 0;
    uint8_t bitrate = 0;
    int cycles_per_bit = 0;
    Mode mode;
    Ctrl ctrl;
    Status status;
    int bits_left = 0; // bits of `shift` still to send; 0 = transmitter idle
    uint8_t shift = 0;
    uint8_t data = 0; // the byte waiting behind the one being shifted
    uint8_t out = 0;  // the byte being assembled from the shifted bits, least significant first
    TxCallback tx_callback;
};

struct State {
    Port ports[PORT_COUNT];
    Timing::FuncHandle tx_func;
};

extern State state;

// Rebuilds both ports from their reset values; clears the callbacks.
void initialize();

void set_tx_callback(int port, TxCallback callback);

// Register access from the on-chip peripheral dispatch (offsets 0xEC0-0xECF, 8-bit only).
uint8_t read8(uint32_t offset);
void write8(uint32_t offset, uint8_t value);

void tx_event(uint64_t param, int32_t cycles_late);

} // namespace Serial
