#pragma once
// Host keys to the console pad's button bits. Key codes are SDL key symbols, but nothing here
// needs SDL itself, so the machine library carries this module and tests can drive it.

#include <cstdint>
#include <unordered_map>

namespace Input {

// Pad bits (set = pressed).
constexpr uint16_t PAD_ALWAYS = 0x0001; // no key; set at start-up and stays set
constexpr uint16_t PAD_START = 0x0002;
constexpr uint16_t PAD_L1 = 0x0004;
constexpr uint16_t PAD_R1 = 0x0008;
constexpr uint16_t PAD_A = 0x0010;
constexpr uint16_t PAD_D = 0x0020;
constexpr uint16_t PAD_C = 0x0040;
constexpr uint16_t PAD_B = 0x0080;
constexpr uint16_t PAD_UP = 0x0100;
constexpr uint16_t PAD_DOWN = 0x0200;
constexpr uint16_t PAD_LEFT = 0x0400;
constexpr uint16_t PAD_RIGHT = 0x0800;

struct State {
    std::unordered_map<int32_t, uint32_t> key_bindings; // key code -> pad bit mask
};

extern State state;

void initialize();
void shutdown();
// Adds a binding if the key has none; a second binding for the same key is ignored.
void bind_key(int32_t key, uint32_t mask);
void handle_key(int32_t key, bool pressed);

} // namespace Input
