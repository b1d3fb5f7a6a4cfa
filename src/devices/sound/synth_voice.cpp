// The synthesiser's per-tick work: envelope steps, sample stepping with linear interpolation,
// the envelope and pitch-modulation sequencers, and the stereo mix.
#include "devices/sound/synth.h"

#include <algorithm>

namespace Sound {

namespace {

constexpr int PHASE_ONE = 0x8000; // one sample word
constexpr int PHASE_MAX = PHASE_ONE - 1;
constexpr int SAMPLE_ZERO = 2048;   // 12-bit offset binary
constexpr int OUTPUT_LIMIT = 32767; // symmetric: -32768 is never produced
constexpr int AMP_MAX = 0xFFFF;
constexpr int RATE_IMMEDIATE = 0x7F;
constexpr int RELEASE_PART = 16;
constexpr int ENV_PROGRAM_BYTES = 64;
constexpr int PM_PROGRAM_BYTES = 32;
constexpr int PM_SEGMENTS = 8;
constexpr uint32_t PM_JUMP = 0x2000;
constexpr uint32_t PM_DOWN = 0x1000;
// Pitch-modulation targets accumulate from segment to segment, so a looping program whose
// segments all climb would grow them without bound. Far beyond any audible offset
// (2^24 / 512 = 32768 semitones), they saturate instead of overflowing.
constexpr int PM_LIMIT = 1 << 24;

int sample_at(const Synth& s, int position) {
    return static_cast<int>(s.read_word(position) >> 4) - SAMPLE_ZERO;
}

} // namespace

void Synth::generate(int32_t out[2]) {
    run_tick<true>(out);
}

void Synth::tick() {
    run_tick<false>(nullptr);
}

// One tick; with MIX, each voice's contribution is added to its side right after the voice is
// stepped, which is the same as mixing after the whole tick since a voice's output depends only
// on its own state and its channel's part level.
template <bool MIX> void Synth::run_tick(int32_t* out) {
    if (tick_count % ENV_UPDATE_TICKS == 0)
        update_envelopes();
    pm_clock += PM_CLOCK_STEP;
    if (pm_clock >= pm_clock_period) {
        update_pitch_mod();
        pm_clock -= pm_clock_period;
    }

    int sum[2] = {0, 0};
    for (int i = 0; i < NUM_VOICES; i++) {
        Voice& v = voices[i];
        if (++v.env_counter >= v.env_period) {
            v.env_counter = 0;
            if (v.env_falling)
                v.amp = std::max(v.amp - v.env_step, v.env_target);
            else
                v.amp = std::min(v.amp + v.env_step, v.env_target);
            v.amp = std::clamp(v.amp, 0, AMP_MAX);
        }
        if (v.amp <= 0)
            continue;
        const int index = v.pitch + v.pm_value / 16 + channels[v.channel].bend;
        v.phase += static_cast<int>(read_word(PITCH_TABLE / 2 + index));
        if (v.phase >= PHASE_ONE) {
            v.phase -= PHASE_ONE;
            v.last_sample = sample_at(*this, v.position);
            v.position++;
            // One word per tick is the fastest a voice plays: an increment above 0x8000 would
            // otherwise pile its excess up in phase, push the interpolation weight past one and
            // eventually overflow. The excess is dropped instead.
            v.phase = std::min(v.phase, PHASE_MAX);
        }
        if (v.position > v.loop_end)
            v.position = v.loop_start;

        if constexpr (MIX) {
            const int next = sample_at(*this, v.position);
            const int s = v.last_sample + ((next - v.last_sample) * v.phase) / PHASE_ONE;
            int value = (s * v.amp) / 65536;
            if (v.channel > 0)
                value = (value * PART_LEVELS[level_select[v.channel == 3 ? 1 : 0]]) / 4096;
            sum[i & 1] += value; // even voices left, odd voices right
        }
    }
    if constexpr (MIX) {
        out[0] = std::clamp(sum[0], -OUTPUT_LIMIT, OUTPUT_LIMIT);
        out[1] = std::clamp(sum[1], -OUTPUT_LIMIT, OUTPUT_LIMIT);
    }
    tick_count++;
}

void Synth::load_envelope(Voice& v) {
    for (int read = 0; read < 2; read++) {
        const int32_t seg = env_table + ENV_PROGRAM_BYTES * v.env_program + 2 * v.env_segment;
        const uint32_t b0 = read8(seg), b1 = read8(seg + 1);
        const int level = static_cast<int>(read16(LEVEL_TABLE + 2 * static_cast<int32_t>(b1)));
        v.env_falling = b0 >= 0x80;
        const int32_t rate = static_cast<int32_t>(b0 & 0x7F);
        if (rate == RATE_IMMEDIATE) {
            v.env_step = AMP_MAX;
            v.env_period = 1;
            v.env_target = level;
        } else if (rate == 0 && v.env_falling) {
            v.env_step = 0; // hold the amplitude
            v.env_period = 1;
            v.env_target = level;
        } else if (level == 0 && !v.env_falling && read == 0) {
            // Loop marker: back to the first segment of the current part.
            v.env_target = 0;
            v.env_segment &= RELEASE_PART;
            continue;
        } else {
            v.env_step = static_cast<int>(read16(RATE_TABLE + 8 + 8 * rate));
            v.env_period = static_cast<int>(read8(RATE_TABLE + 8 + 8 * rate + 2)) + 1;
            v.env_target = level;
        }
        return;
    }
}

void Synth::update_envelopes() {
    env_toggle = (env_toggle - 1) & 1;
    for (Voice& v : voices) {
        bool force = false;
        if (v.env_hold > 0) {
            if (env_toggle == 0)
                v.env_hold--;
            if (v.env_hold > 0)
                continue;
            force = v.gate;
        }
        if (v.env_segment < RELEASE_PART && v.amp > 0 && !v.gate) {
            v.env_segment |= RELEASE_PART;
            load_envelope(v);
        }
        const bool ended = v.env_falling ? v.amp <= v.env_target : v.amp >= v.env_target;
        if (ended && v.env_target > 0 && v.env_step != 0) {
            v.env_segment = (v.env_segment & RELEASE_PART) + ((v.env_segment + 1) & 15);
            load_envelope(v);
        } else if (force) {
            load_envelope(v);
        }
    }
}

void Synth::load_pitch_mod(Voice& v) {
    for (int read = 0; read < 2 && v.pm_segment < PM_SEGMENTS; read++) {
        const int32_t seg = pm_table + PM_PROGRAM_BYTES * v.pm_program + 4 * v.pm_segment;
        const uint32_t w0 = read16(seg), w1 = read16(seg + 2);
        if (w0 & PM_JUMP) {
            v.pm_segment = static_cast<int>(w0 & 7);
            continue;
        }
        v.pm_rate = static_cast<int>(w0 & 0xFFF);
        const int delta = static_cast<int>(w1) * 16;
        if (w0 & PM_DOWN) {
            v.pm_rate = -v.pm_rate;
            v.pm_target = std::max(v.pm_target - delta, -PM_LIMIT);
        } else {
            v.pm_target = std::min(v.pm_target + delta, PM_LIMIT);
        }
        return;
    }
}

void Synth::update_pitch_mod() {
    for (Voice& v : voices) {
        if (v.amp == 0)
            continue;
        bool load = false;
        if (v.pm_delay > 0) {
            if (--v.pm_delay > 0)
                continue;
            load = true;
        }
        if (v.pm_rate != 0) {
            v.pm_value = std::clamp(v.pm_value + v.pm_rate, -PM_LIMIT, PM_LIMIT);
            const bool reached = v.pm_rate > 0 ? v.pm_value >= v.pm_target : v.pm_value <= v.pm_target;
            if (reached) {
                v.pm_value = v.pm_target;
                if (++v.pm_segment >= PM_SEGMENTS)
                    v.pm_segment = 1;
                load = true;
            }
        }
        if (load)
            load_pitch_mod(v);
    }
}

} // namespace Sound
