// The browser player's side of the machine: plain C functions over machine/machine.h that the
// page's JavaScript calls through the WebAssembly exports. Images, frames, samples, save RAM and
// states cross as (pointer, length) pairs in the module's memory; the page copies them out at
// once, since the memory may grow (and its views be replaced) on the next call.
//
// The machine is driven frame by frame on the page's thread: no audio device, the samples of
// each frame come out as one block (Machine::frame_audio) that the page hands to its
// AudioWorklet. Pacing, keys, gamepads and storage are the page's.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frontend/host_formats.h"
#include "machine/machine.h"

namespace {

constexpr int RGBA_BYTES = 4;
constexpr uint8_t OPAQUE = 0xFF;

struct State {
    std::vector<uint8_t> rgba = std::vector<uint8_t>(size_t(Machine::FRAME_PIXELS) * RGBA_BYTES);
    std::vector<uint8_t> state_bytes; // the last captured state
    std::string message;              // the last refusal or warning, for the page to show
    std::vector<uint8_t> save_ram;    // the save RAM as tavo_save_ram_changed last saw it
};
State web;

std::vector<uint8_t> bytes(const uint8_t* p, size_t n) {
    return p && n ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>{};
}

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE uint8_t* tavo_alloc(size_t n) { return static_cast<uint8_t*>(std::malloc(n ? n : 1)); }
EMSCRIPTEN_KEEPALIVE void tavo_free(uint8_t* p) { std::free(p); }

// The text of the last refusal or warning ("" for none).
EMSCRIPTEN_KEEPALIVE const char* tavo_message() { return web.message.c_str(); }

// Builds and powers the machine on; 0 on success, else 1 with tavo_message() saying why (the
// image named). A warning (a short firmware) leaves the message set and returns 0.
EMSCRIPTEN_KEEPALIVE int tavo_power_on(const uint8_t* rom, size_t rom_n, const uint8_t* bios, size_t bios_n,
                                       const uint8_t* sound, size_t sound_n, const uint8_t* sram, size_t sram_n) {
    Machine::Images images;
    images.rom = bytes(rom, rom_n);
    images.bios = bytes(bios, bios_n);
    images.sound_bios = bytes(sound, sound_n);
    images.sram = bytes(sram, sram_n);
    std::string warning;
    if (std::optional<std::string> why = Machine::check_images(images, &warning)) {
        web.message = *why;
        return 1;
    }
    web.message = warning;
    Machine::power_on(images, Machine::AudioSetup{});
    std::span<const uint8_t> loaded = Machine::save_ram();
    web.save_ram.assign(loaded.begin(), loaded.end());
    return 0;
}

EMSCRIPTEN_KEEPALIVE void tavo_power_off() { Machine::power_off(); }
EMSCRIPTEN_KEEPALIVE int tavo_powered() { return Machine::powered(); }

// Runs one frame and converts it into the RGBA buffer (tavo_rgba), opaque.
EMSCRIPTEN_KEEPALIVE void tavo_run_frame() {
    Machine::run_frame();
    const uint16_t* src = Machine::frame();
    uint8_t* out = web.rgba.data();
    for (int i = 0; i < Machine::FRAME_PIXELS; i++, out += RGBA_BYTES) {
        uint32_t rgb = HostFormats::to_xrgb8888(src[i]); // the desktop player's colours
        out[0] = static_cast<uint8_t>(rgb >> 16);
        out[1] = static_cast<uint8_t>(rgb >> 8);
        out[2] = static_cast<uint8_t>(rgb);
        out[3] = OPAQUE;
    }
}

// Runs `n` frames without converting the picture (benchmarks, fast tests).
EMSCRIPTEN_KEEPALIVE void tavo_run_frames(int n) {
    for (int i = 0; i < n; i++)
        Machine::run_frame();
}

EMSCRIPTEN_KEEPALIVE const uint8_t* tavo_rgba() { return web.rgba.data(); }
EMSCRIPTEN_KEEPALIVE const uint16_t* tavo_frame() { return Machine::frame(); }
EMSCRIPTEN_KEEPALIVE double tavo_frame_number() { return double(Machine::frame_number()); }

// The last frame's samples: interleaved stereo floats at 48000 Hz.
EMSCRIPTEN_KEEPALIVE const float* tavo_audio() { return Machine::frame_audio().data(); }
EMSCRIPTEN_KEEPALIVE size_t tavo_audio_length() { return Machine::frame_audio().size(); }
EMSCRIPTEN_KEEPALIVE int tavo_audio_rate() { return Machine::AUDIO_RATE; }

EMSCRIPTEN_KEEPALIVE void tavo_set_pad(int bits) { Machine::set_pad(static_cast<uint16_t>(bits)); }

EMSCRIPTEN_KEEPALIVE uint8_t* tavo_save_ram() { return Machine::save_ram().data(); }
EMSCRIPTEN_KEEPALIVE size_t tavo_save_ram_length() { return Machine::save_ram().size(); }
EMSCRIPTEN_KEEPALIVE int tavo_take_save_due() { return Machine::take_save_due(); }

// 1 when the save RAM differs from what the last call saw (or power-on loaded), else 0. The page
// asks after every frame and stores a changed save RAM at once: a reload or a closed tab right
// after a game saved must not depend on a write begun while the page goes away.
EMSCRIPTEN_KEEPALIVE int tavo_save_ram_changed() {
    std::span<const uint8_t> now = Machine::save_ram();
    if (now.size() == web.save_ram.size() && std::memcmp(now.data(), web.save_ram.data(), now.size()) == 0)
        return 0;
    web.save_ram.assign(now.begin(), now.end());
    return 1;
}

// Captures the machine into a buffer that lives until the next capture; returns its length.
EMSCRIPTEN_KEEPALIVE size_t tavo_capture_state() {
    Machine::capture_state(web.state_bytes);
    return web.state_bytes.size();
}
EMSCRIPTEN_KEEPALIVE const uint8_t* tavo_state() { return web.state_bytes.data(); }

// 0 when the state was restored; 1 when it was refused (tavo_message() says why, the machine is
// as it was).
EMSCRIPTEN_KEEPALIVE int tavo_restore_state(const uint8_t* p, size_t n) {
    if (std::optional<std::string> why = Machine::restore_state(std::span<const uint8_t>(p, n))) {
        web.message = *why;
        return 1;
    }
    web.message.clear();
    return 0;
}

// The machine's log lines go to the browser's console (standard output becomes console.log).
EMSCRIPTEN_KEEPALIVE void tavo_log_to_console() {
    Machine::set_log_sink(
        {[](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }, [] { std::fflush(stdout); }});
}

} // extern "C"
