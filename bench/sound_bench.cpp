// The synthesiser's share of the audio callback: the ticks behind one 2048-frame output buffer
// at 48000 Hz (42.7 ms of sound), with all 32 voices sounding. Resampling and filters are
// measured with the rest of the output path.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "devices/sound/synth.h"

namespace {

constexpr int OUTPUT_RATE = 48000;
constexpr int BUFFER_FRAMES = 2048;
// 3621 synth ticks feed one buffer (84864 / 48000 per frame).
constexpr int TICKS_PER_BUFFER = static_cast<int>(BUFFER_FRAMES * Sound::Synth::SYNTH_RATE / OUTPUT_RATE + 1);
constexpr int VIBRATO_LEAD = 4; // the test firmware's program with pitch modulation and a held envelope

void BM_SynthBufferAllVoices(benchmark::State& state) {
    std::ifstream f(TAVO_SOUND_FW, std::ios::binary);
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    if (image.empty()) {
        state.SkipWithError("no sound firmware image at " TAVO_SOUND_FW);
        return;
    }
    Sound::Synth synth(image, Sound::Synth::SYNTH_RATE);
    synth.set_layout(true, true);
    for (int ch = 0; ch < 4; ch++) {
        synth.program_change(ch, VIBRATO_LEAD);
        for (int n = 0; n < synth.channels[ch].voice_count / 2; n++)
            synth.note_on(ch, 48 + 5 * n + ch);
    }
    int32_t out[2];
    for (int t = 0; t < 84864; t++) // one second: past the attacks and the vibrato's delay
        synth.generate(out);
    for (const auto& v : synth.voices)
        if (v.amp == 0)
            state.SkipWithError("a voice fell silent");

    int64_t sum = 0;
    for (auto _ : state) {
        for (int t = 0; t < TICKS_PER_BUFFER; t++) {
            synth.generate(out);
            sum += out[0] - out[1];
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["buffer_ms"] = benchmark::Counter(1000.0 * BUFFER_FRAMES / OUTPUT_RATE);
    state.SetItemsProcessed(state.iterations() * TICKS_PER_BUFFER);
}
BENCHMARK(BM_SynthBufferAllVoices)->Unit(benchmark::kMicrosecond);

} // namespace
