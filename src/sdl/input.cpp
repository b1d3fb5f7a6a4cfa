/*
 * Keeps a table from key codes to pad bit masks and passes each bound key's press or release on to
 * LoopyIO's pad state; unbound keys do nothing.
 */
#include "sdl/input.h"

#include "core/loopy_io.h"

namespace Input {

State state;

void initialize() { LoopyIO::set_pad_state(PAD_ALWAYS, true); }

void shutdown() {}

void bind_key(int32_t key, uint32_t mask) { state.key_bindings.emplace(key, mask); }

void handle_key(int32_t key, bool pressed) {
    auto it = state.key_bindings.find(key);
    if (it != state.key_bindings.end())
        LoopyIO::set_pad_state(static_cast<uint16_t>(it->second), pressed);
}

} // namespace Input
