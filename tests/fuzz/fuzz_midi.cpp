// A MIDI byte stream from the fuzzer into the sound chip, rendered for a few output buffers.
// Built twice: with this build's sound firmware (input: a 16-bit control word, then the MIDI
// bytes), and with TAVO_FUZZ_FIRMWARE set, with a firmware image from the fuzzer as well (input:
// a 16-bit control word, a 16-bit MIDI length, the MIDI bytes, then the firmware image).
// Every output sample must be a number within -1..1.

#include <cmath>
#include <vector>

#include "fuzz_support.h"
#include "devices/sound/sound.h"
#include "devices/sound/upd937.h"

namespace {

constexpr int BUFFERS = 4;
constexpr int BUFFER_FRAMES = 512;
constexpr float BUFFER_SECONDS = static_cast<float>(BUFFER_FRAMES) / Sound::OUT_RATE;

// Brings the chip out of reset (so that it listens to MIDI), then applies the fuzzer's word.
void start_chip(Sound::Upd937& chip, uint16_t ctrl) {
    chip.write_ctrl(0);
    chip.write_ctrl(Sound::Upd937::CTRL_START);
    chip.write_ctrl(0);
    chip.write_ctrl(ctrl & 0xFFF);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::quiet_machine();
#if !TAVO_FUZZ_FIRMWARE
    Fuzz::sound_firmware();
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Reader in(data, size);
    const uint16_t ctrl = in.u16();
#if TAVO_FUZZ_FIRMWARE
    std::span<const uint8_t> midi = in.take(in.u16());
    std::span<const uint8_t> firmware = in.rest();
    if (firmware.empty())
        return -1; // without an image the sound path stays off; the chip is never built
#else
    std::span<const uint8_t> midi = in.rest();
    std::span<const uint8_t> firmware = Fuzz::sound_firmware();
#endif

    Sound::Upd937 chip(firmware, static_cast<float>(Sound::OUT_RATE), BUFFER_FRAMES);
    start_chip(chip, ctrl);
    const size_t chunk = (midi.size() + BUFFERS - 1) / BUFFERS;
    for (int b = 0; b < BUFFERS; b++) {
        size_t first = std::min(midi.size(), b * chunk);
        for (uint8_t byte : midi.subspan(first, std::min(chunk, midi.size() - first)))
            chip.push_midi(byte);
        chip.advance_timeref(BUFFER_SECONDS);
        for (int i = 0; i < BUFFER_FRAMES; i++) {
            float frame[2];
            chip.render_frame(frame);
            if (!(std::fabs(frame[0]) <= 1.0f && std::fabs(frame[1]) <= 1.0f))
                Fuzz::fail("an output sample is not a number within -1..1");
        }
    }
    return 0;
}
