/*
 * Models the two on-chip serial ports as transmitters only. A byte written to a port's transmit
 * register goes straight into the shift register when that is idle. Otherwise it waits in a
 * one-byte buffer, and the port's DMA transmit request is lowered. tx_event fires once per bit
 * time and shifts one bit; after eight it hands the byte to the port's callback, loads any waiting
 * byte and raises the requests again, so a DMA channel can keep a port fed. Reads return 0 and
 * nothing is received.
 */
#include "devices/sh2/peripherals/sh2_serial.h"

#include <cassert>
#include <cstdio>
#include <utility>

#include "base/log.h"
#include "devices/sh2/peripherals/sh2_dmac.h"

namespace Serial {

State state;

namespace {

template <class... A> void log(const char* fmt, A... args) { Log::trace(Log::SERIAL, "[Serial] ", fmt, args...); }
void notice(const char* what) { Log::notice("[Serial] ", what); }

constexpr int BITS_PER_BYTE = 8;        // no start or stop bits are modelled
constexpr int BASE_CYCLES_PER_BIT = 32; // clock select 0, bitrate factor 0
constexpr int32_t CPU_HZ = 16000000;
constexpr int RX_RESOURCE[PORT_COUNT] = {DMAC::REQ_SCI0_RX, DMAC::REQ_SCI1_RX};
constexpr int TX_RESOURCE[PORT_COUNT] = {DMAC::REQ_SCI0_TX, DMAC::REQ_SCI1_TX};

// Registers of a port (offset & 7); bit 3 of the offset selects the port.
enum Reg { REG_MODE = 0, REG_BITRATE = 1, REG_CTRL = 2, REG_TX_DATA = 3, REG_STATUS = 4 };

Port& port_of(uint32_t offset) { return state.ports[(offset >> 3) & 1]; }

void compute_bit_time(Port& port) {
    if (port.mode.sync_mode)
        notice("check \"!mode.sync_mode\" failed: synchronous mode is not modelled; "
               "the port keeps the asynchronous bit time");
    // Example: clock select 1 and bitrate factor 9 give (32 << 2) x 10 = 1280 cycles per bit,
    // logged as 16000000 / 1280 = 12500 bit/s; the initial zeroed settings give 32.
    port.cycles_per_bit = (BASE_CYCLES_PER_BIT << (2 * port.mode.clock)) * (port.bitrate + 1);
}

void schedule_bit(Port& port, int64_t delay) {
    // The delay is in processor cycles; the port's index rides along as the event's parameter so
    // tx_event can find the port.
    port.event = Timing::add_event(state.tx_func, Timing::convert_cpu(delay), static_cast<uint64_t>(port.index));
}

// Raises the request line of every port that is enabled and can take a byte; never lowers one.
void update_tx_requests() {
    // DMAC::set_request may run a transfer at once, whose writes can come back into write_tx_data
    // before this loop ends.
    for (Port& port : state.ports) {
        if (port.status.tx_empty && port.ctrl.tx_enable)
            DMAC::set_request(port.tx_resource);
    }
}

void write_mode(Port& port, uint8_t value) {
    log("write port%d mode: %02X\n", port.index, value);
    if (value & ~0x3)
        notice("check \"!(value & ~0x3)\" failed: character length, parity, stop bits, multiprocessor and "
               "synchronous modes are not modelled; bytes go out as 8 plain bits");
    port.mode = unpack_mode(value);
    // A new clock select takes effect at the next bitrate factor write.
}

void write_bitrate(Port& port, uint8_t value) {
    log("write port%d bitrate factor: %02X\n", port.index, value);
    port.bitrate = value;
    compute_bit_time(port);
    log("set port%d baudrate: %d bit/s\n", port.index, CPU_HZ / port.cycles_per_bit);
}

void write_ctrl(Port& port, uint8_t value) {
    log("write port%d ctrl: %02X\n", port.index, value);
    port.ctrl = unpack_ctrl(value);
    // Disabling the transmitter drops a waiting byte; the byte being shifted still goes out.
    if (!port.ctrl.tx_enable)
        port.status.tx_empty = true;
    // Enabling the transmitter with nothing waiting raises the request, so a DMA channel can start
    // feeding the port.
    update_tx_requests();
}

void write_tx_data(Port& port, uint8_t value) {
    if (!port.ctrl.tx_enable) {
        notice("check \"port->status.tx_empty && port->ctrl.tx_enable\" failed: transmit data written "
               "while the transmitter is disabled; the byte is dropped");
        return;
    }
    if (!port.status.tx_empty)
        notice("check \"port->status.tx_empty && port->ctrl.tx_enable\" failed: transmit data written "
               "while a byte is waiting; the new byte replaces it");
    // Idle shifter: the byte starts shifting at once and the buffer stays empty, so the request
    // line stays up and the next DMA unit lands in the buffer.
    if (port.bits_left == 0) {
        port.shift = value;
        port.bits_left = BITS_PER_BYTE;
        port.status.tx_empty = true;
        schedule_bit(port, port.cycles_per_bit);
        return;
    }
    port.data = value;
    port.status.tx_empty = false;
    // A full buffer lowers the request, which ends a DMA transfer before its next unit; the line
    // rises again once tx_event takes the byte.
    DMAC::clear_request(port.tx_resource);
}

} // namespace

// Bits 1-0 hold the clock select and bits 2-7 one flag each; pack_mode puts them back in the same
// places, with sync_mode in bit 7.
Mode unpack_mode(uint8_t v) {
    return {static_cast<uint8_t>(v & 3),
            bool(v >> 2 & 1),
            bool(v >> 3 & 1),
            bool(v >> 4 & 1),
            bool(v >> 5 & 1),
            bool(v >> 6 & 1),
            bool(v >> 7 & 1)};
}

uint8_t pack_mode(const Mode& m) {
    return static_cast<uint8_t>(m.clock | m.multiprocessor << 2 | m.stop_bits << 3 | m.parity_odd << 4 |
                                m.parity_enable << 5 | m.char_length << 6 | m.sync_mode << 7);
}

Ctrl unpack_ctrl(uint8_t v) {
    return {static_cast<uint8_t>(v & 3),
            bool(v >> 2 & 1),
            bool(v >> 3 & 1),
            bool(v >> 4 & 1),
            bool(v >> 5 & 1),
            bool(v >> 6 & 1),
            bool(v >> 7 & 1)};
}

uint8_t pack_ctrl(const Ctrl& c) {
    return static_cast<uint8_t>(c.clock_enable | c.tx_end_irq << 2 | c.mp_irq << 3 | c.rx_enable << 4 |
                                c.tx_enable << 5 | c.rx_irq << 6 | c.tx_irq << 7);
}

void initialize() {
    // Replacing the whole state also drops the transmit callbacks, so set_tx_callback has to come
    // after this.
    state = State{};
    for (int i = 0; i < PORT_COUNT; i++) {
        Port& port = state.ports[i];
        port.index = i;
        port.status.tx_empty = true;
        compute_bit_time(port);
        port.rx_resource = RX_RESOURCE[i];
        port.tx_resource = TX_RESOURCE[i];
    }
    state.tx_func = Timing::register_func("Serial::tx_event", tx_event);
}

void set_tx_callback(int port, TxCallback callback) {
    assert(port >= 0 && port < PORT_COUNT && "port >= 0 && port < PORT_COUNT");
    state.ports[port].tx_callback = std::move(callback);
}

uint8_t read8(uint32_t offset) {
    // Nothing is received, and the status register never shows a free transmit register.
    log("read port%d reg%d\n", port_of(offset).index, static_cast<int>(offset & 7));
    return 0;
}

void write8(uint32_t offset, uint8_t value) {
    Port& port = port_of(offset);
    // Bit 3 of the offset picks the port, so 0xECB is port 1's transmit register; registers 5 to 7
    // fall through to the notice.
    switch (offset & 7) {
    case REG_MODE: write_mode(port, value); return;
    case REG_BITRATE: write_bitrate(port, value); return;
    case REG_CTRL: write_ctrl(port, value); return;
    case REG_TX_DATA: write_tx_data(port, value); return;
    case REG_STATUS: log("write port%d status: %02X\n", port.index, value); return;
    }
    char what[96];
    std::snprintf(what, sizeof what, "check \"0\" failed: write of unmodelled register %03X ignored", offset);
    notice(what);
}

void tx_event(uint64_t param, int32_t cycles_late) {
    assert(param < PORT_COUNT && "port < PORT_COUNT");
    Port& port = state.ports[param];
    port.event = Timing::EventHandle{};
    if (cycles_late)
        notice("check \"!cycles_late\" failed: a bit was shifted late; the next bit keeps the bit-time grid");
    // Counting from the bit's due time keeps the grid: with 32 cycles per bit and an event 5
    // cycles late, the next bit is due in 27.
    int64_t next = port.cycles_per_bit - cycles_late;

    // Bits leave least significant first and enter out at the top, so after eight shifts out holds
    // the byte unchanged.
    port.out = static_cast<uint8_t>(port.out >> 1 | (port.shift & 1) << 7);
    port.shift >>= 1;
    if (--port.bits_left != 0) {
        schedule_bit(port, next);
        return;
    }

    log("port%d tx %02X\n", port.index, port.out);
    if (port.tx_callback)
        port.tx_callback(port.out);
    // No waiting byte: bits_left is now 0, so the next transmit write starts shifting at once.
    if (port.status.tx_empty) {
        log("port%d finished tx\n", port.index);
        return;
    }
    // The next byte is set up and scheduled before the requests are raised. A DMA transfer started
    // there may write to this port, and it must find the shifter busy so that its byte goes to the
    // buffer.
    port.shift = port.data;
    port.bits_left = BITS_PER_BYTE;
    port.status.tx_empty = true;
    schedule_bit(port, next);
    update_tx_requests();
}

} // namespace Serial
