// The whole audio callback's work for one 2048-frame buffer at 48000 Hz (42.7 ms of sound): MIDI
// drains, synth ticks with all 32 voices sounding, low-pass, resampling, gain, high-pass and
// clipping. The target is at most 5% of the buffer's playing time.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "devices/sound/upd937.h"

namespace {

constexpr int BUFFER_FRAMES = 2048;
constexpr float OUTPUT_RATE = 48000.0f;
constexpr int VIBRATO_LEAD = 4; // the test firmware's program with pitch modulation and a held envelope

void BM_OutputBufferAllVoices(benchmark::State& state) {
    std::ifstream f(TAVO_SOUND_FW, std::ios::binary);
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    if (image.empty()) {
        state.SkipWithError("no sound firmware image at " TAVO_SOUND_FW);
        return;
    }
    Sound::Upd937 chip(image, OUTPUT_RATE, BUFFER_FRAMES);
    chip.write_ctrl(0x0020);
    chip.write_ctrl(0x0024); // split layout with channel 3: 32 voices
    for (int ch = 0; ch < 4; ch++) {
        for (int b : {0xC0 | ch, VIBRATO_LEAD})
            chip.push_midi(static_cast<uint8_t>(b));
        for (int n = 0; n < chip.synth->channels[ch].voice_count / 2; n++)
            for (int b : {0x90 | ch, 48 + 5 * n + ch, 0x40})
                chip.push_midi(static_cast<uint8_t>(b));
    }
    float frame[2];
    for (int i = 0; i < 48000; i++) // one second: past the attacks and the vibrato's delay
        chip.render_frame(frame);
    for (const auto& v : chip.synth->voices)
        if (v.amp == 0)
            state.SkipWithError("a voice fell silent");

    float sum = 0;
    for (auto _ : state) {
        std::lock_guard<std::mutex> lock(chip.render_mutex); // as the callback holds it
        for (int i = 0; i < BUFFER_FRAMES; i++) {
            chip.render_frame(frame);
            sum += frame[0] - frame[1];
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["buffer_ms"] = benchmark::Counter(1000.0 * BUFFER_FRAMES / OUTPUT_RATE);
    state.SetItemsProcessed(state.iterations() * BUFFER_FRAMES);
}
BENCHMARK(BM_OutputBufferAllVoices)->Unit(benchmark::kMicrosecond);

} // namespace
