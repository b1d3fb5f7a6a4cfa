#pragma once
// What every instruction handler uses: the registers and sized bus accesses.

#include <cstdint>
#include <type_traits>

#include "base/memory.h"
#include "devices/sh2/sh2.h"
#include "devices/sh2/sh2_blocks.h"
#include "devices/sh2/sh2_interpreter.h"

namespace SH2::Ops {

inline uint32_t& R(uint32_t index) { return state.regs[index]; }

// The bus as a word sees it, by size in bytes (1, 2 or 4), zero-extended. A raw word (the
// one-instruction loop) goes straight to the bus; a word pre-decoded into a block goes through the
// block engine, which hands the budget to the state before a device sees the access.
template <int Size, class Word> [[gnu::always_inline]] inline uint32_t read(Word op, uint32_t addr) {
    if constexpr (std::is_same_v<Word, const Blocks::Slot*>)
        return Blocks::read<Size>(op, addr);
    else if constexpr (Size == 1)
        return Bus::read8(addr);
    else if constexpr (Size == 2)
        return Bus::read16(addr);
    else
        return Bus::read32(addr);
}

template <int Size, class Word> [[gnu::always_inline]] inline void write(Word op, uint32_t addr, uint32_t value) {
    if constexpr (std::is_same_v<Word, const Blocks::Slot*>)
        Blocks::write<Size>(op, addr, value);
    else if constexpr (Size == 1)
        Bus::write8(addr, static_cast<uint8_t>(value));
    else if constexpr (Size == 2)
        Bus::write16(addr, static_cast<uint16_t>(value));
    else
        Bus::write32(addr, value);
}

// Loads sign-extend bytes and words; stores write the low bits. Each is inlined into its handler
// however large the block engine's access grows: a call per access would cost more than it.
template <int Size, class Word> [[gnu::always_inline]] inline uint32_t load(Word op, uint32_t addr) {
    uint32_t value = read<Size>(op, addr);
    if constexpr (Size == 1)
        return static_cast<uint32_t>(static_cast<int8_t>(value));
    else if constexpr (Size == 2)
        return static_cast<uint32_t>(static_cast<int16_t>(value));
    else
        return value;
}

template <int Size, class Word> [[gnu::always_inline]] inline void store(Word op, uint32_t addr, uint32_t value) {
    write<Size>(op, addr, value);
}

} // namespace SH2::Ops
