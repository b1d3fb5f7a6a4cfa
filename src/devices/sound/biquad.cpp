#include "devices/sound/biquad.h"

#include <cmath>

namespace Sound {

Biquad::Biquad(float sample_rate_, float frequency_, float q_, bool highpass_kind_)
    : sample_rate(sample_rate_), frequency(frequency_), q(q_), highpass_kind(highpass_kind_) {
    // Single precision throughout, pi rounded to float, so the coefficients are the same everywhere.
    constexpr float PI = 3.1415927f;
    float k = std::tan(frequency * PI / sample_rate);
    float norm = k / q + 1.0f + k * k;
    a1 = 2.0f * (k * k - 1.0f) / norm;
    a2 = (1.0f - k / q + k * k) / norm;
    if (highpass_kind) {
        b0 = 1.0f / norm;
        b1 = -2.0f * b0;
    } else {
        b0 = k * k / norm;
        b1 = 2.0f * b0;
    }
    b2 = b0;
}

} // namespace Sound
