#pragma once
// A stereo second-order IIR filter (bilinear transform with tangent pre-warping), low-pass or
// high-pass, in direct form I. The output path uses two: a low-pass at the synth rate before
// resampling and a high-pass at the output rate that removes the synthesiser's constant offset.

namespace Sound {

class Biquad {
public:
    Biquad(float sample_rate, float frequency, float q, bool highpass_kind);

    // Filters one left/right pair in place; each side has its own history.
    void process(float (&pair)[2]) {
        for (int ch = 0; ch < 2; ch++) {
            float x = pair[ch];
            float y = b0 * x + b1 * x1[ch] + b2 * x2[ch] - a1 * y1[ch] - a2 * y2[ch];
            x2[ch] = x1[ch];
            x1[ch] = x;
            y2[ch] = y1[ch];
            y1[ch] = y;
            pair[ch] = y;
        }
    }

    float sample_rate;
    float frequency;
    float q;
    bool highpass_kind;
    float a1 = 0, a2 = 0;
    float b0 = 0, b1 = 0, b2 = 0;
    float x1[2] = {}, x2[2] = {}; // last and second-last input, per channel (0 left, 1 right)
    float y1[2] = {}, y2[2] = {}; // last and second-last output, per channel
};

} // namespace Sound
