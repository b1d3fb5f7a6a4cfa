// Builds Tavo's own sound firmware image: a small instrument set (sine, square, saw, noise
// percussion, a vibrato lead with a sustain/release envelope and a four-voice pad) in the
// uPD937's table format. Every table and sample is computed here; nothing comes from the real
// chip's firmware. Usage: tavo_soundfw <output file>. The layout is described in
// docs/sound-firmware.md.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Fixed table locations.
constexpr uint32_t RATE_TABLE = 0x1000; // rate r: step and period at RATE_TABLE + 8 + 8r
constexpr uint32_t BEND_TABLE = 0x1003; // bend v: one byte at BEND_TABLE + 4v
constexpr uint32_t LEVEL_TABLE = 0x1400;
constexpr uint32_t PITCH_TABLE = 0x1600;
constexpr uint32_t PROGRAM_TABLE = 0x2200;
constexpr uint32_t KEY_MAP_TABLE = 0x3DA0;
constexpr uint32_t TABLES_START = 0x4000; // where the header-addressed tables begin
constexpr uint32_t TABLE_ALIGN = 32;      // the header gives table addresses in units of 32 bytes

constexpr int RATE_COUNT = 127; // rates 0-126; 0x7F means "immediate" and has no entry
constexpr int BEND_COUNT = 256;
constexpr int LEVEL_COUNT = 256;
constexpr int PITCH_COUNT = (PROGRAM_TABLE - PITCH_TABLE) / 2; // 1536: four octaves in 1/32 semitones
constexpr int PROGRAM_COUNT = 110;
constexpr int ENV_SEGMENTS = 32;
constexpr int RELEASE_PART = 16;
constexpr int PM_SEGMENTS = 8;

constexpr double SYNTH_RATE = 84864.0;
constexpr double PHASE_ONE = 32768.0; // pitch increment of one sample word per tick
// Index 0 of the pitch table steps 1/16 word per tick, so the top of the table (four octaves
// up) stays just below one word per tick.
constexpr double ROOT_INCREMENT = 2048.0;
// The frequency a loop of one cycle per word would play at index 0 (5304 Hz); a loop of
// `cycles` periods in `length` words plays at ROOT_WORD_RATE x cycles / length.
constexpr double ROOT_WORD_RATE = ROOT_INCREMENT / PHASE_ONE * SYNTH_RATE;
constexpr int BEND_RANGE = 64;                // full pitch-bend swing: 2 semitones each way, in 1/32 semitones
constexpr double SAMPLE_PEAK = 1800.0;        // of the 12-bit range's 2047
constexpr double HARMONIC_LIMIT_HZ = 18000.0; // band limit of the square and saw loops
constexpr int NOISE_WORDS = 4096;

double key_frequency(int key) {
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

// The image under construction, growing as bytes are written.
struct Image {
    std::vector<uint8_t> bytes;

    void put8(uint32_t addr, uint32_t value) {
        if (addr >= bytes.size())
            bytes.resize(addr + 1, 0);
        bytes[addr] = static_cast<uint8_t>(value);
    }
    void put16(uint32_t addr, uint32_t value) {
        put8(addr, value & 0xFF);
        put8(addr + 1, value >> 8);
    }
    void put24(uint32_t addr, uint32_t value) {
        put16(addr, value & 0xFFFF);
        put8(addr + 2, value >> 16);
    }
};

uint32_t align_up(uint32_t addr) {
    return (addr + TABLE_ALIGN - 1) / TABLE_ALIGN * TABLE_ALIGN;
}

// --- Envelope programs: 32 segments of (falling bit | rate, level number) ---------------------

struct Segment {
    uint8_t b0, b1;
};
constexpr uint8_t FALLING = 0x80;
constexpr uint8_t IMMEDIATE = 0x7F;
constexpr Segment rise(int rate, int level) {
    return {static_cast<uint8_t>(rate), static_cast<uint8_t>(level)};
}
constexpr Segment fall(int rate, int level) {
    return {static_cast<uint8_t>(FALLING | rate), static_cast<uint8_t>(level)};
}
constexpr Segment hold(int level) {
    return fall(0, level);
} // a falling segment of rate 0 holds
constexpr Segment delay(int units) {
    return {static_cast<uint8_t>(units), 0};
} // segment 0 only
constexpr Segment loop_marker() {
    return rise(1, 0);
} // back to the part's first segment

// Key-held segments as given (the last one repeats to fill the part); every release segment
// is `release`, since a key released during segment n continues at segment 16 + n.
std::array<Segment, ENV_SEGMENTS> envelope(std::vector<Segment> held, Segment release) {
    std::array<Segment, ENV_SEGMENTS> e{};
    for (int i = 0; i < RELEASE_PART; i++)
        e[i] = held[std::min<size_t>(i, held.size() - 1)];
    for (int i = RELEASE_PART; i < ENV_SEGMENTS; i++)
        e[i] = release;
    return e;
}

// Rates run from 32 ticks (0.4 ms) for a full sweep at rate 0 to about 21 s at rate 126,
// doubling every 8 rate numbers.
double rate_ticks(int rate) {
    return 32.0 * std::pow(2.0, rate / 8.0);
}

enum Envelope : uint16_t { ENV_ORGAN, ENV_PERCUSSION, ENV_SUSTAIN, ENV_PAD_DELAYED, ENV_TREMOLO, ENV_COUNT };

std::vector<std::array<Segment, ENV_SEGMENTS>> envelopes() {
    std::vector<std::array<Segment, ENV_SEGMENTS>> e(ENV_COUNT);
    e[ENV_ORGAN] = envelope({rise(8, 255), fall(72, 200), hold(200)}, fall(56, 0));
    e[ENV_PERCUSSION] = envelope({rise(IMMEDIATE, 255), fall(80, 0)}, fall(64, 0));
    e[ENV_SUSTAIN] = envelope({rise(48, 255), fall(80, 180), hold(180)}, fall(88, 0));
    e[ENV_PAD_DELAYED] = envelope({delay(20), rise(64, 220), hold(220)}, fall(80, 0));
    e[ENV_TREMOLO] = envelope({rise(40, 255), fall(66, 170), rise(66, 255), loop_marker()}, fall(80, 0));
    return e;
}

// --- Pitch-modulation programs: 8 segments of two words -------------------------------------

struct PmSegment {
    uint16_t w0, w1;
};
constexpr uint16_t PM_DOWN = 0x1000;
constexpr uint16_t PM_JUMP = 0x2000;
// Segment 0: initial offset in 1/32 semitones and the delay before segment 1, in updates (122 Hz).
constexpr PmSegment pm_start(int offset, int delay_updates) {
    return {static_cast<uint16_t>(offset < 0 ? PM_DOWN | -offset : offset), static_cast<uint16_t>(delay_updates - 1)};
}
// Move the target by `change` 1/32 semitones at `rate` 1/512 semitones per update.
PmSegment pm_move(int rate, int change) {
    return {static_cast<uint16_t>(change < 0 ? PM_DOWN | rate : rate), static_cast<uint16_t>(std::abs(change))};
}
constexpr PmSegment pm_jump(int segment) {
    return {static_cast<uint16_t>(PM_JUMP | segment), 0};
}

enum PitchMod : uint16_t { PM_STILL, PM_VIBRATO, PM_DETUNE_UP, PM_DETUNE_DOWN, PM_COUNT };

std::vector<std::array<PmSegment, PM_SEGMENTS>> pitch_mods() {
    std::vector<std::array<PmSegment, PM_SEGMENTS>> p(PM_COUNT);
    p[PM_STILL] = {pm_start(0, 1), pm_move(0, 0)};
    // Half a semitone each way at about 5.5 Hz, after a quarter-second delay.
    p[PM_VIBRATO] = {pm_start(0, 30), pm_move(46, 16), pm_move(46, -32), pm_move(46, 32), pm_jump(2)};
    p[PM_DETUNE_UP] = {pm_start(3, 1), pm_move(0, 0)};
    p[PM_DETUNE_DOWN] = {pm_start(-3, 1), pm_move(0, 0)};
    return p;
}

// --- Samples ---------------------------------------------------------------------------------

struct Sample {
    int root;                   // 0: no root key, every key plays at pitch index 512
    std::vector<double> values; // -1..1, one loop
};

// A loop of `cycles` periods in `length` words that plays the root key's frequency at pitch
// index 0 as closely as the word grid allows.
struct Loop {
    int length, cycles;
};
Loop fit_loop(double frequency) {
    Loop best{1024, 1};
    double best_error = 1e9;
    for (int length = 1024; length <= 4096; length++) {
        const int cycles = static_cast<int>(std::lround(length * frequency / ROOT_WORD_RATE));
        if (cycles < 1)
            continue;
        const double error = std::abs(ROOT_WORD_RATE * cycles / length - frequency);
        if (error < best_error) {
            best_error = error;
            best = {length, cycles};
        }
    }
    return best;
}

enum class Wave { Sine, Square, Saw };

// One band-limited loop of `wave` for a zone with the given root and top key.
Sample periodic(Wave wave, int root, int top_key) {
    const Loop loop = fit_loop(key_frequency(root));
    const int harmonics = std::max(1, static_cast<int>(HARMONIC_LIMIT_HZ / key_frequency(top_key)));
    std::vector<double> v(loop.length);
    for (int n = 0; n < loop.length; n++) {
        const double x = 2.0 * M_PI * loop.cycles * n / loop.length;
        double s = 0;
        switch (wave) {
        case Wave::Sine: s = std::sin(x); break;
        case Wave::Square:
            for (int h = 1; h <= harmonics; h += 2)
                s += std::sin(h * x) / h;
            break;
        case Wave::Saw:
            for (int h = 1; h <= harmonics; h++)
                s += ((h & 1) ? 1.0 : -1.0) * std::sin(h * x) / h;
            break;
        }
        v[n] = s;
    }
    const double peak = std::max(1e-9, std::abs(*std::max_element(v.begin(), v.end(), [](double a, double b) {
                                     return std::abs(a) < std::abs(b);
                                 })));
    for (double& s : v)
        s /= peak;
    return {root, v};
}

Sample noise() {
    std::vector<double> v(NOISE_WORDS);
    uint16_t lfsr = 0xACE1;
    for (double& s : v) {
        for (int bit = 0; bit < 12; bit++) // 12 fresh bits per word
            lfsr = static_cast<uint16_t>((lfsr >> 1) ^ (-(lfsr & 1) & 0xB400));
        s = ((lfsr & 0xFFF) - 2048) / 2048.0;
    }
    return {0, v};
}

// Key zones of the melodic instruments: each zone's root lies five semitones below its lowest
// key, so bends and vibrato stay inside the pitch table's four octaves.
struct Zone {
    int low, high, root;
};
constexpr std::array<Zone, 2> MELODIC_ZONES = {{{36, 66, 31}, {67, 96, 62}}};

enum SampleId : uint16_t { SINE_LOW, SINE_HIGH, SQUARE_LOW, SQUARE_HIGH, SAW_LOW, SAW_HIGH, NOISE, SAMPLE_COUNT };

std::vector<Sample> samples() {
    std::vector<Sample> s;
    for (Wave w : {Wave::Sine, Wave::Square, Wave::Saw})
        for (const Zone& z : MELODIC_ZONES)
            s.push_back(periodic(w, z.root, z.high));
    s.push_back(noise());
    return s;
}

// --- Programs --------------------------------------------------------------------------------

struct Tone {
    uint16_t pm, env, sample;
};
struct Program {
    int key_map;
    bool four_voices;
    std::vector<std::vector<Tone>> zones; // per zone, one tone per voice of a note
};
enum KeyMap { MAP_MELODIC, MAP_SINGLE, KEY_MAP_COUNT };

std::vector<Program> programs() {
    auto melodic = [](uint16_t pm, uint16_t env, uint16_t low, uint16_t high) {
        return Program{MAP_MELODIC, false, {{{pm, env, low}, {pm, env, low}}, {{pm, env, high}, {pm, env, high}}}};
    };
    std::vector<Program> p;
    p.push_back(melodic(PM_STILL, ENV_ORGAN, SINE_LOW, SINE_HIGH));     // 0: sine
    p.push_back(melodic(PM_STILL, ENV_ORGAN, SQUARE_LOW, SQUARE_HIGH)); // 1: square
    p.push_back(melodic(PM_STILL, ENV_ORGAN, SAW_LOW, SAW_HIGH));       // 2: saw
    p.push_back(Program{MAP_SINGLE, false, {{{PM_STILL, ENV_PERCUSSION, NOISE}, {PM_STILL, ENV_PERCUSSION, NOISE}}}});
    p.push_back(melodic(PM_VIBRATO, ENV_SUSTAIN, SINE_LOW, SINE_HIGH)); // 4: vibrato lead
    Program pad{MAP_MELODIC, true, {}}; // 5: detuned saws with tremolo, squares entering late
    for (auto [saw, square] : {std::pair{SAW_LOW, SQUARE_LOW}, std::pair{SAW_HIGH, SQUARE_HIGH}})
        pad.zones.push_back({{PM_DETUNE_UP, ENV_TREMOLO, saw},
                             {PM_DETUNE_UP, ENV_TREMOLO, saw},
                             {PM_DETUNE_DOWN, ENV_PAD_DELAYED, square},
                             {PM_DETUNE_DOWN, ENV_PAD_DELAYED, square}});
    p.push_back(pad);
    return p;
}

// Key map contents: one zone nibble per key 36-96.
int key_zone(int map, int key) {
    if (map == MAP_SINGLE)
        return 0;
    for (size_t z = 0; z < MELODIC_ZONES.size(); z++)
        if (key >= MELODIC_ZONES[z].low && key <= MELODIC_ZONES[z].high)
            return static_cast<int>(z);
    return 0;
}

// --- Assembly --------------------------------------------------------------------------------

void write_fixed_tables(Image& img) {
    for (int r = 0; r < RATE_COUNT; r++) {
        const double ticks = rate_ticks(r);
        const int period = std::clamp(static_cast<int>(std::ceil(16.0 * ticks / 0xFFFF)), 1, 256);
        const int step = std::clamp(static_cast<int>(std::lround(0xFFFF * period / ticks)), 1, 0xFFFF);
        img.put16(RATE_TABLE + 8 + 8 * r, step);
        img.put8(RATE_TABLE + 8 + 8 * r + 2, period - 1);
    }
    // Bend value 129 (MIDI's centre, 64, widened to 0-255) is no bend.
    for (int v = 0; v < BEND_COUNT; v++) {
        const int offset = static_cast<int>(std::lround((v - 129) * double(BEND_RANGE) / (v < 129 ? 129 : 126)));
        img.put8(BEND_TABLE + 4 * v, 128 + offset);
    }
    for (int n = 0; n < LEVEL_COUNT; n++)
        img.put16(LEVEL_TABLE + 2 * n, n * 0x101);
    for (int i = 0; i < PITCH_COUNT; i++)
        img.put16(PITCH_TABLE + 2 * i, static_cast<uint32_t>(std::lround(ROOT_INCREMENT * std::pow(2.0, i / 384.0))));
    for (int map = 0; map < KEY_MAP_COUNT; map++)
        for (int key = 36; key <= 96; key++) {
            const uint32_t addr = KEY_MAP_TABLE + 32 * map + (key - 36) / 2;
            const int zone = key_zone(map, key);
            const uint32_t old = addr < img.bytes.size() ? img.bytes[addr] : 0;
            img.put8(addr, ((key - 36) & 1) ? (old & 0x0F) | (zone << 4) : (old & 0xF0) | zone);
        }
}

std::vector<uint8_t> build() {
    Image img;
    write_fixed_tables(img);

    // Tone table, and the program table pointing into it.
    const uint32_t tone_table = TABLES_START;
    const std::vector<Program> progs = programs();
    std::vector<uint32_t> tone_base;
    uint32_t words = 0;
    for (const Program& p : progs) {
        tone_base.push_back(words);
        for (const auto& zone : p.zones)
            for (const Tone& t : zone) {
                img.put16(tone_table + 2 * words++, t.pm);
                img.put16(tone_table + 2 * words++, t.env);
                img.put16(tone_table + 2 * words++, t.sample);
            }
    }
    for (int n = 0; n < PROGRAM_COUNT; n++) { // programs beyond the set repeat it
        const size_t i = n % progs.size();
        img.put16(PROGRAM_TABLE + 4 * n, tone_base[i]);
        img.put8(PROGRAM_TABLE + 4 * n + 2, progs[i].key_map);
        img.put8(PROGRAM_TABLE + 4 * n + 3, progs[i].four_voices ? 0x10 : 0);
    }

    const uint32_t pm_table = align_up(tone_table + 2 * words);
    const auto pms = pitch_mods();
    for (size_t m = 0; m < pms.size(); m++)
        for (int s = 0; s < PM_SEGMENTS; s++) {
            img.put16(pm_table + 32 * m + 4 * s, pms[m][s].w0);
            img.put16(pm_table + 32 * m + 4 * s + 2, pms[m][s].w1);
        }

    const uint32_t env_table = align_up(pm_table + 32 * pms.size());
    const auto envs = envelopes();
    for (size_t e = 0; e < envs.size(); e++)
        for (int s = 0; s < ENV_SEGMENTS; s++) {
            img.put8(env_table + 64 * e + 2 * s, envs[e][s].b0);
            img.put8(env_table + 64 * e + 2 * s + 1, envs[e][s].b1);
        }

    const uint32_t sample_table = align_up(env_table + 64 * envs.size());
    const std::vector<Sample> smp = samples();
    uint32_t data = align_up(sample_table + 10 * smp.size());
    for (size_t s = 0; s < smp.size(); s++) {
        const uint32_t start = data / 2, end = start + smp[s].values.size() - 1;
        img.put8(sample_table + 10 * s, smp[s].root);
        img.put24(sample_table + 10 * s + 1, start);
        img.put24(sample_table + 10 * s + 4, end);
        img.put24(sample_table + 10 * s + 7, start); // the whole sample loops
        for (double v : smp[s].values) {
            const int value = static_cast<int>(std::lround(v * SAMPLE_PEAK)) + 2048; // offset binary
            img.put16(data, static_cast<uint32_t>(value) << 4);
            data += 2;
        }
    }

    img.put16(0, tone_table / TABLE_ALIGN);
    img.put16(2, pm_table / TABLE_ALIGN);
    img.put16(4, env_table / TABLE_ALIGN);
    img.put16(6, sample_table / TABLE_ALIGN);
    return img.bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s <output file>\n", argv[0]);
        return 1;
    }
    const std::vector<uint8_t> image = build();
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(image.data(), 1, image.size(), f) != image.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "%s: cannot write the sound firmware image\n", argv[1]);
        return 1;
    }
    std::printf("Wrote %s (%zu bytes)\n", argv[1], image.size());
    return 0;
}
