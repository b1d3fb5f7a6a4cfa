/*
 * Serves the processor's on-chip RAM and its peripheral register window. OnChipRAM keeps
 * big-endian order by building 16- and 32-bit accesses from single bytes of the memory module's
 * buffer, with each byte address wrapped into the 1 KiB. OCPM folds an address to a register
 * offset with offset_of. It then hands the access to the serial, timer, DMA or interrupt module
 * whose range holds that offset and takes that width; any other access is logged, and reads as 0
 * or is dropped.
 */
#include "devices/sh2/onchip.h"

#include "base/endian.h"
#include "base/log.h"
#include "base/memory.h"
#include "devices/sh2/peripherals/sh2_dmac.h"
#include "devices/sh2/peripherals/sh2_intc.h"
#include "devices/sh2/peripherals/sh2_serial.h"
#include "devices/sh2/peripherals/sh2_timers.h"

namespace OnChipRAM {

namespace {
// at() masks with SIZE - 1, which stays inside the memory module's buffer only while the two sizes
// agree.
static_assert(SIZE == Memory::ONCHIP_RAM_SIZE);

// Zero when the machine is built; the processor reset leaves it alone. A misaligned access at
// the last bytes wraps around within the 1 KiB, so it stays inside the buffer.
uint8_t& at(uint32_t addr) { return Memory::state->onchip_ram[addr & (SIZE - 1)]; }
} // namespace

uint8_t read8(uint32_t addr) { return at(addr); }
// Big-endian: the lower address is the high byte, so bytes 12 34 read as 0x1234.
uint16_t read16(uint32_t addr) { return static_cast<uint16_t>((at(addr) << 8) | at(addr + 1)); }
// Each half is masked on its own, so a 32-bit read at 0x3FE takes bytes 0x3FE, 0x3FF, 0x000 and
// 0x001.
uint32_t read32(uint32_t addr) { return (static_cast<uint32_t>(read16(addr)) << 16) | read16(addr + 2); }
void write8(uint32_t addr, uint8_t value) { at(addr) = value; }
void write16(uint32_t addr, uint16_t value) {
    at(addr) = static_cast<uint8_t>(value >> 8);
    at(addr + 1) = static_cast<uint8_t>(value);
}
void write32(uint32_t addr, uint32_t value) {
    write16(addr, static_cast<uint16_t>(value >> 16));
    write16(addr + 2, static_cast<uint16_t>(value));
}

} // namespace OnChipRAM

namespace OCPM {

namespace {
template <class... A> void log(const char* fmt, A... args) { Log::trace(Log::OCPM, "[OCPM] ", fmt, args...); }

// Register ranges of the peripherals, by register offset; each width has its own receivers.
constexpr uint32_t SERIAL_FIRST = 0xEC0, SERIAL_LAST = 0xECF; // 8-bit only
constexpr uint32_t TIMER_FIRST = 0xF00, TIMER_LAST = 0xF3F;   // 8- and 16-bit
constexpr uint32_t DMAC_FIRST = 0xF40, DMAC_LAST = 0xF7F;     // 16-bit, and 32-bit writes
constexpr uint32_t INTC_FIRST = 0xF84, INTC_LAST = 0xF8F;     // 8- and 16-bit

// Both ends are inclusive; the four ranges do not overlap, so the order of the tests never changes
// the result.
constexpr bool in(uint32_t offset, uint32_t first, uint32_t last) { return offset >= first && offset <= last; }

} // namespace

uint8_t read8(uint32_t addr) {
    uint32_t offset = offset_of(addr);
    if (in(offset, SERIAL_FIRST, SERIAL_LAST))
        return Serial::read8(offset);
    if (in(offset, TIMER_FIRST, TIMER_LAST))
        return Timer::read8(offset);
    if (in(offset, INTC_FIRST, INTC_LAST))
        return INTC::read8(offset);
    log("read8 %08X\n", offset);
    return 0;
}

// 16-bit reads in the serial range match no test and read as 0, since those registers take 8-bit
// access only.
uint16_t read16(uint32_t addr) {
    uint32_t offset = offset_of(addr);
    if (in(offset, TIMER_FIRST, TIMER_LAST))
        return Timer::read16(offset);
    if (in(offset, DMAC_FIRST, DMAC_LAST))
        return DMAC::read16(offset);
    if (in(offset, INTC_FIRST, INTC_LAST))
        return INTC::read16(offset);
    log("read16 %08X\n", offset);
    return 0;
}

// Every 32-bit read is logged and yields 0.
uint32_t read32(uint32_t addr) {
    log("read32 %08X\n", offset_of(addr));
    return 0;
}

void write8(uint32_t addr, uint8_t value) {
    uint32_t offset = offset_of(addr);
    if (in(offset, SERIAL_FIRST, SERIAL_LAST))
        return Serial::write8(offset, value);
    if (in(offset, TIMER_FIRST, TIMER_LAST))
        return Timer::write8(offset, value);
    if (in(offset, INTC_FIRST, INTC_LAST))
        return INTC::write8(offset, value);
    log("write8 %08X: %02X\n", offset, value);
}

void write16(uint32_t addr, uint16_t value) {
    // Example: a write to 0x05000148, or to 0x05000348 since the window repeats, gives offset
    // 0x148 + 0xE00 = 0xF48 and goes to the DMA controller.
    uint32_t offset = offset_of(addr);
    if (in(offset, TIMER_FIRST, TIMER_LAST))
        return Timer::write16(offset, value);
    if (in(offset, DMAC_FIRST, DMAC_LAST))
        return DMAC::write16(offset, value);
    if (in(offset, INTC_FIRST, INTC_LAST))
        return INTC::write16(offset, value);
    log("write16 %08X: %04X\n", offset, value);
}

// Only the DMA controller's range takes 32-bit writes, which set its address registers.
void write32(uint32_t addr, uint32_t value) {
    uint32_t offset = offset_of(addr);
    if (in(offset, DMAC_FIRST, DMAC_LAST))
        return DMAC::write32(offset, value);
    log("write32 %08X: %08X\n", offset, value);
}

} // namespace OCPM
