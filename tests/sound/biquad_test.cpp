/*
 * Checks that the output filters' coefficients match the bilinear-transform formulas, then drives
 * them with constant, zero and one-sided signals. Each `Biquad` is built from a sample rate, a
 * corner frequency, a Q and a high-pass flag. It filters a two-float stereo pair in place, one
 * call per sample, and keeps its history between calls.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "devices/sound/biquad.h"
#include "devices/sound/upd937.h"

namespace {

using Sound::Biquad;
using Sound::Upd937;

Biquad output_lowpass() { return Biquad(Upd937::SYNTH_RATE, Upd937::LOWPASS_HZ, Upd937::LOWPASS_Q, false); }
Biquad output_highpass() { return Biquad(48000.0f, Upd937::HIGHPASS_HZ, Upd937::HIGHPASS_Q, true); }

TEST(BiquadTest, CoefficientsFollowTheBilinearTransform) {
    struct Case {
        Biquad f;
        // The expected k values are given to about five significant figures, which is why the
        // coefficient checks allow 1e-4.
        double k; // tan(pi f / fs)
    };
    Case cases[] = {{output_lowpass(), 0.31515}, {output_highpass(), 0.0013090}};
    for (const Case& c : cases) {
        // `norm` is the shared denominator, k/q + 1 + k²; the expected a1, a2 and b0 below are all
        // divided by it.
        double k = c.k, q = c.f.q, norm = k / q + 1 + k * k;
        EXPECT_NEAR(c.f.a1, 2 * (k * k - 1) / norm, 1e-4);
        EXPECT_NEAR(c.f.a2, (1 - k / q + k * k) / norm, 1e-4);
        EXPECT_NEAR(c.f.b0, c.f.highpass_kind ? 1 / norm : k * k / norm, 1e-4);
        // b1 is -2·b0 for a high-pass and +2·b0 for a low-pass, and b2 always equals b0.
        EXPECT_FLOAT_EQ(c.f.b1, c.f.highpass_kind ? -2 * c.f.b0 : 2 * c.f.b0);
        EXPECT_FLOAT_EQ(c.f.b2, c.f.b0);
    }
}

TEST(BiquadTest, ConstantInputPassesTheLowPassAndDecaysInTheHighPass) {
    // Low-pass: overshoot (Q above 0.707), then settles at the input.
    Biquad lp = output_lowpass();
    // `pair` is refilled with 1.0 before every call because `process` overwrites it with the
    // output.
    float peak = 0, pair[2] = {};
    for (int i = 0; i < 2000; i++) {
        pair[0] = pair[1] = 1.0f;
        lp.process(pair);
        peak = std::max(peak, pair[0]);
    }
    // A peak above 1.05 shows resonant overshoot before the output settles.
    EXPECT_GT(peak, 1.05f);
    EXPECT_NEAR(pair[0], 1.0f, 1e-5);
    EXPECT_EQ(pair[0], pair[1]);

    // High-pass: starts near 1, falls through zero within 10 ms (a damped second-order step
    // response, with a small undershoot) and is gone after 200 ms.
    Biquad hp = output_highpass();
    float first = 0, at_4ms = 0, at_10ms = 0, lowest = 0;
    // At 48000 Hz, 192 samples are 4 ms, 480 are 10 ms and 9600 are 200 ms.
    for (int i = 0; i < 9600; i++) {
        pair[0] = pair[1] = 1.0f;
        hp.process(pair);
        first = i == 0 ? pair[0] : first;
        at_4ms = i == 192 ? pair[0] : at_4ms;
        at_10ms = i == 480 ? pair[0] : at_10ms;
        lowest = std::min(lowest, pair[0]);
    }
    EXPECT_GT(first, 0.99f);
    EXPECT_NEAR(at_4ms, 0.41f, 0.05f);
    EXPECT_LT(at_10ms, 0.0f);
    EXPECT_GT(lowest, -0.25f);
    EXPECT_LT(std::fabs(pair[0]), 1e-3f);
}

TEST(BiquadTest, ZeroInputGivesExactlyZero) {
    // Each filter is copied by value, so every pass starts from a freshly built history.
    for (Biquad f : {output_lowpass(), output_highpass()}) {
        for (int i = 0; i < 1000; i++) {
            float pair[2] = {0.0f, 0.0f};
            f.process(pair);
            ASSERT_EQ(pair[0], 0.0f);
            ASSERT_EQ(pair[1], 0.0f);
        }
    }
}

TEST(BiquadTest, ChannelsKeepSeparateHistories) {
    for (Biquad f : {output_lowpass(), output_highpass()}) {
        // `mono` is copied before any input, so its history matches `f` sample for sample.
        Biquad mono = f; // the same filter fed only the left signal, as reference
        for (int i = 0; i < 1000; i++) {
            // The test signal is a sine plus a ±0.5 square that flips every 100 samples.
            float left = std::sin(static_cast<float>(i) * 0.05f) + ((i / 100) % 2 ? 0.5f : -0.5f);
            float pair[2] = {left, 0.0f};
            f.process(pair);
            ASSERT_EQ(pair[1], 0.0f) << i;
            // And a right signal does not disturb the left side.
            float swapped[2] = {0.0f, left};
            mono.process(swapped);
            ASSERT_EQ(swapped[0], 0.0f) << i;
            ASSERT_EQ(swapped[1], pair[0]) << i;
        }
    }
}

} // namespace
