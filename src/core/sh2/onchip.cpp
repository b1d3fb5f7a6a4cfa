#include "core/sh2/onchip.h"

#include "core/endian.h"
#include "core/log.h"

namespace OnChipRAM {

namespace {
// Zero when the program starts; the processor reset leaves it alone.
uint8_t ram[SIZE];

// A misaligned access at the last bytes wraps around within the 1 KiB, so it stays inside the array.
uint8_t& at(uint32_t addr) { return ram[addr & (SIZE - 1)]; }
} // namespace

uint8_t read8(uint32_t addr) { return at(addr); }
uint16_t read16(uint32_t addr) { return static_cast<uint16_t>((at(addr) << 8) | at(addr + 1)); }
uint32_t read32(uint32_t addr) {
    return (static_cast<uint32_t>(read16(addr)) << 16) | read16(addr + 2);
}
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
template <class... A> void log(const char* fmt, A... args) { Log::print("[OCPM] ", fmt, args...); }
} // namespace

// The peripherals plug into these dispatchers by offset range; until then every access is logged.

uint8_t read8(uint32_t addr) {
    uint32_t offset = offset_of(addr);
    log("read8 %08X\n", offset);
    return 0;
}

uint16_t read16(uint32_t addr) {
    uint32_t offset = offset_of(addr);
    log("read16 %08X\n", offset);
    return 0;
}

uint32_t read32(uint32_t addr) {
    log("read32 %08X\n", offset_of(addr));
    return 0;
}

void write8(uint32_t addr, uint8_t value) {
    uint32_t offset = offset_of(addr);
    log("write8 %08X: %02X\n", offset, value);
}

void write16(uint32_t addr, uint16_t value) {
    uint32_t offset = offset_of(addr);
    log("write16 %08X: %04X\n", offset, value);
}

void write32(uint32_t addr, uint32_t value) {
    uint32_t offset = offset_of(addr);
    log("write32 %08X: %08X\n", offset, value);
}

} // namespace OCPM
