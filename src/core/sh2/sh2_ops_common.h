#pragma once
// What every instruction handler uses: the registers and sized bus accesses.

#include <cstdint>

#include "core/memory.h"
#include "core/sh2/sh2.h"
#include "core/sh2/sh2_interpreter.h"

namespace SH2::Ops {

inline uint32_t& R(uint32_t index) { return state.regs[index]; }

// Loads sign-extend bytes and words; stores write the low bits. Size in bytes: 1, 2 or 4.
template <int Size> inline uint32_t load(uint32_t addr) {
    if constexpr (Size == 1)
        return static_cast<uint32_t>(static_cast<int8_t>(Bus::read8(addr)));
    else if constexpr (Size == 2)
        return static_cast<uint32_t>(static_cast<int16_t>(Bus::read16(addr)));
    else
        return Bus::read32(addr);
}

template <int Size> inline void store(uint32_t addr, uint32_t value) {
    if constexpr (Size == 1)
        Bus::write8(addr, static_cast<uint8_t>(value));
    else if constexpr (Size == 2)
        Bus::write16(addr, static_cast<uint16_t>(value));
    else
        Bus::write32(addr, value);
}

} // namespace SH2::Ops
