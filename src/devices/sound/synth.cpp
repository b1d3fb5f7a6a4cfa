// The synthesis engine's set-up and the operations MIDI messages and the control word drive:
// layouts, programs, voice allocation, note on and off, sustain, pitch bend, part levels.
#include "devices/sound/synth.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Sound {

namespace {

// Keys outside 36-96 fold by whole octaves into that range, so a key-map slot is folded - 36
// (0-60), and two slots share one key-map byte.
constexpr int KEY_LOW = 36; // notes fold by octaves into 36-96, the range the key maps cover
constexpr int KEY_HIGH = 96;
constexpr int ROOTLESS_PITCH = 512;   // pitch index of a sample without a root key
constexpr int ENV_PROGRAM_BYTES = 64; // 32 segments
constexpr int RELEASE_PART = 16;      // env_segment bit 4
constexpr int PM_PROGRAM_BYTES = 32;  // 8 segments of two words
constexpr int SAMPLE_ENTRY_BYTES = 10;
constexpr int KEY_MAP_BYTES = 32;
constexpr int TONE_WORDS_PER_VOICE = 3; // pitch-modulation program, envelope program, sample
constexpr int PROGRAM_FOUR_VOICES = 0x10;
constexpr int RATE_IMMEDIATE = 0x7F;
constexpr int FADE_TICKS = 512; // a program change fades sounding voices out within this many ticks

// A pitch-modulation program's start offset: a 12-bit magnitude, downward when any bit above
// it is set.
int start_offset(uint32_t w0) {
    // For example, 0x1005 gives -5 and 0x0005 gives 5; start_voice scales the result by 16 into
    // pm_value units.
    const int magnitude = static_cast<int>(w0 & 0xFFF);
    return w0 >= 0x1000 ? -magnitude : magnitude;
}

// Folding adds or subtracts the fewest octaves that land in range: 20 becomes 44, 24 becomes 36,
// 100 becomes 88 and 108 becomes 96.
int fold_key(int k) {
    if (k < KEY_LOW)
        return k + 12 * ((KEY_LOW - 1 - k) / 12 + 1);
    if (k > KEY_HIGH)
        return k - 12 * ((k - (KEY_HIGH + 1)) / 12 + 1);
    return k;
}

bool valid_channel(int channel) {
    // The unsigned cast makes negative numbers fail as well, so every MIDI operation ignores
    // channels 4-15 and negative channels.
    return static_cast<unsigned>(channel) < Synth::SYNTH_CHANNELS;
}

} // namespace

Synth::Synth(std::span<const uint8_t> image, float rate) {
    // The buffer is rounded up to a power of two so that every read can wrap with a mask. A
    // 3000-byte image gives 4096 bytes and mask 0xFFF; an empty image gives one zero byte.
    const size_t size = std::bit_ceil(std::max<size_t>(image.size(), 1));
    rom.assign(size, 0);
    std::copy(image.begin(), image.end(), rom.begin());
    rom_mask = static_cast<uint32_t>(size - 1);
    rom_words.resize(std::max<size_t>(size / 2, 1));
    for (size_t i = 0; i < rom_words.size(); i++)
        rom_words[i] = static_cast<uint16_t>(read16(static_cast<int32_t>(2 * i)));
    word_mask = static_cast<uint32_t>(rom_words.size() - 1);

    // The header's first four words place the tone, pitch-modulation, envelope and sample tables
    // in 32-byte units, so a word of 0x40 puts a table at byte 0x800.
    tone_table = static_cast<int32_t>(read16(0) * 32);
    pm_table = static_cast<int32_t>(read16(2) * 32);
    env_table = static_cast<int32_t>(read16(4) * 32);
    sample_table = static_cast<int32_t>(read16(6) * 32);

    // Channels start with no voices, so program 0 only loads their tone fields here; set_layout
    // hands out the ranges afterwards.
    for (int ch = 0; ch < SYNTH_CHANNELS; ch++) {
        channels[ch] = Channel{};
        program_change(ch, 0);
    }
    set_layout(false, false);

    synth_rate = rate;
    // At 84864 ticks per second this is 10862592. Since pm_clock gains 15625 per tick, the
    // sequencer fires about every 695 ticks.
    pm_clock_period = static_cast<int>(std::lround(static_cast<double>(synth_rate) * 128.0));
    level_select = {4, 4};
}

void Synth::set_layout(bool split, bool channel3_enabled) {
    struct Range {
        int first, count;
    };
    // In the split layout, channel 0 owns voices 0-11, channel 1 owns 12-19, channel 2 owns 20-23
    // and channel 3 owns 24-31.
    if (split) {
        static constexpr Range ranges[SYNTH_CHANNELS] = {{0, 12}, {12, 8}, {20, 4}, {24, 8}};
        for (int ch = 0; ch < SYNTH_CHANNELS; ch++) {
            channels[ch].first_voice = ranges[ch].first;
            channels[ch].voice_count = ranges[ch].count;
            channels[ch].enabled = ch < 3 || channel3_enabled;
        }
    } else {
        // In the single layout no channel range includes voices 24-31, so they are never
        // allocated.
        channels[0].first_voice = 0;
        channels[0].voice_count = 24;
        channels[0].enabled = true;
        for (int ch = 1; ch < SYNTH_CHANNELS; ch++) {
            channels[ch].voice_count = 0; // first_voice keeps its value: the range is empty
            channels[ch].enabled = false;
        }
    }
    // Every voice is tagged channel 0 first, and then each range retags its own voices; the tag
    // selects the bend and part level that the mix applies.
    for (Voice& v : voices)
        v.channel = 0;
    for (int ch = 1; ch < SYNTH_CHANNELS; ch++)
        for (int i = 0; i < channels[ch].voice_count; i++)
            voices[channels[ch].first_voice + i].channel = ch;
}

void Synth::reset_channels(bool load_program0) {
    for (int ch = 0; ch < SYNTH_CHANNELS; ch++)
        program_change(ch, load_program0 ? 0 : 128);
}

void Synth::set_level(int group, int level) {
    // Out-of-range values are clamped, not ignored: group 5 acts on group 1, and level 9 acts as
    // level 4.
    level_select[std::clamp(group, 0, 1)] = std::clamp(level, 0, static_cast<int>(PART_LEVELS.size()) - 1);
}

void Synth::program_change(int channel, int program) {
    if (!valid_channel(channel))
        return;
    Channel& ch = channels[channel];
    // Each voice is released into a linear fade of amp / 512 (rounded up) per tick, so 0xFFFF
    // falls by 128 per tick and is silent after 512 ticks. The release bit stops update_envelopes
    // from loading a release segment over the fade, and the zero target stops the segment from
    // advancing.
    for (int i = 0; i < ch.voice_count; i++) {
        Voice& v = voices[ch.first_voice + i];
        v.gate = v.sustained = false;
        v.env_period = 1;
        v.env_target = 0;
        v.env_falling = true;
        v.env_step = (v.amp + FADE_TICKS - 1) / FADE_TICKS;
        v.env_segment = RELEASE_PART;
    }
    ch.cursor = 0;
    if (static_cast<unsigned>(program) >= PROGRAM_COUNT)
        return;
    // A program entry is four bytes: the tone base word, the key map index, and a flag byte.
    const int32_t entry = PROGRAM_TABLE + 4 * program;
    ch.tone_base = static_cast<int>(read16(entry));
    ch.key_map = static_cast<int>(read8(entry + 2));
    ch.four_voices = (read8(entry + 3) & PROGRAM_FOUR_VOICES) != 0;
}

void Synth::pitch_bend(int channel, int value) {
    if (!valid_channel(channel))
        return;
    // The byte is stored biased by 128, so 0x80 means no bend.
    channels[channel].bend = static_cast<int>(read8(BEND_TABLE + 4 * (value & 0xFF))) - 128;
}

void Synth::sustain(int channel, bool on) {
    if (!valid_channel(channel))
        return;
    Channel& ch = channels[channel];
    ch.sustain = on;
    if (on)
        return;
    // Releasing the pedal ends only the voices whose key was let go while it was down; held keys
    // keep their gate.
    for (int i = 0; i < ch.voice_count; i++) {
        Voice& v = voices[ch.first_voice + i];
        if (v.sustained)
            v.gate = v.sustained = false;
    }
}

// Requires voice_count above 0, which note_on checks. The search takes the first voice at or after
// the cursor with its gate off, even if it is still sounding its release. Example: with 12 voices,
// cursor 3 and voices 3 and 4 held, voice 5 is taken and the cursor ends at 6.
int Synth::allocate_voice(Channel& ch) {
    int candidate = ch.first_voice + ch.cursor;
    for (int tries = 0; tries < ch.voice_count; tries++) {
        if (!voices[candidate].gate)
            break;
        ch.cursor = (ch.cursor + 1) % ch.voice_count;
        candidate = ch.first_voice + ch.cursor;
    }
    // When every voice is held the search went full circle: the voice at the cursor is taken over.
    ch.cursor = (ch.cursor + 1) % ch.voice_count;
    return candidate;
}

void Synth::note_on(int channel, int key) {
    if (!valid_channel(channel))
        return;
    Channel& ch = channels[channel];
    // A channel without voices (1-3 in the single layout) has nothing to allocate from; its
    // range start may still point into channel 0's voices.
    if (ch.voice_count == 0)
        return;
    const int k = key & 0x7F;
    const int folded = fold_key(k);
    const int n = ch.four_voices ? 4 : 2;
    const int slot = folded - KEY_LOW;
    const uint32_t zone_byte = read8(KEY_MAP_TABLE + KEY_MAP_BYTES * ch.key_map + slot / 2);
    // Even slots use the low nibble of the key-map byte and odd slots the high nibble, giving a
    // zone 0-15.
    const int zone = static_cast<int>((slot & 1) ? zone_byte >> 4 : zone_byte & 0xF);
    // Each zone holds n tone records of three words. For example, zone 2 with two voices and tone
    // base 10 gives (2*2*3 + 10) * 2 = 44 bytes; each further voice takes the next 6-byte record.
    int32_t t = (zone * n * TONE_WORDS_PER_VOICE + ch.tone_base) * 2;
    for (int i = 0; i < n; i++) {
        start_voice(voices[allocate_voice(ch)], tone_table + t, folded, k);
        t += 2 * TONE_WORDS_PER_VOICE;
    }
}

void Synth::start_voice(Voice& v, int32_t tone_addr, int folded_key, int key) {
    v.pm_program = static_cast<int>(read16(tone_addr));
    v.env_program = static_cast<int>(read16(tone_addr + 2));
    const int sample = static_cast<int>(read16(tone_addr + 4));

    // A sample entry is the root key byte followed by three 24-bit word addresses: start, loop end
    // and loop start.
    const int32_t entry = sample_table + SAMPLE_ENTRY_BYTES * sample;
    const int root = static_cast<int>(read8(entry));
    v.position = static_cast<int>(read24(entry + 1));
    v.loop_end = static_cast<int>(read24(entry + 4));
    v.loop_start = static_cast<int>(read24(entry + 7));
    v.phase = 0;
    v.last_sample = 0;
    v.key = key;
    // For example, folded key 64 over root 60 gives 128.
    v.pitch = root > 0 ? (folded_key - root) * 32 : ROOTLESS_PITCH;

    v.amp = v.env_target = v.env_step = 0;
    v.env_falling = false;
    v.env_segment = 0;
    v.env_hold = 0;
    v.env_period = 1;
    const int32_t env = env_table + ENV_PROGRAM_BYTES * v.env_program;
    const uint32_t b0 = read8(env), b1 = read8(env + 1);
    // The first envelope segment is applied here directly, not through load_envelope.
    if (b1 == 0) {
        // A delay: the voice stays silent until the hold runs out, then starts at segment 1.
        v.env_segment = 1;
        v.env_hold = static_cast<int>(b0) + 1;
    } else {
        // Rate 0x7F reaches the level on the next tick; other rates read their step and period
        // (byte + 1) from their 8-byte rate block.
        v.env_falling = b0 >= 0x80;
        v.env_target = static_cast<int>(read16(LEVEL_TABLE + 2 * static_cast<int32_t>(b1)));
        const int32_t rate = static_cast<int32_t>(b0 & 0x7F);
        if (rate == RATE_IMMEDIATE) {
            v.env_step = 0xFFFF;
        } else {
            v.env_step = static_cast<int>(read16(RATE_TABLE + 8 + 8 * rate));
            v.env_period = static_cast<int>(read8(RATE_TABLE + 8 + 8 * rate + 2)) + 1;
        }
    }

    // Segment 0 holds the start offset and the delay in pitch-modulation clock ticks, so the
    // sequence starts at segment 1.
    const int32_t pm = pm_table + PM_PROGRAM_BYTES * v.pm_program;
    v.pm_rate = 0;
    v.pm_value = v.pm_target = start_offset(read16(pm)) * 16;
    v.pm_delay = static_cast<int>(read16(pm + 2)) + 1;
    v.pm_segment = 1;

    v.gate = true;
    v.sustained = false;
}

void Synth::note_off(int channel, int key) {
    if (!valid_channel(channel))
        return;
    Channel& ch = channels[channel];
    const int k = key & 0x7F;
    const int n = ch.four_voices ? 4 : 2;
    const int end = ch.first_voice + ch.voice_count;
    // Notes are matched on the first voice of each group of n counted from the range's start. Only
    // the first held group for the key is released, or marked sustained while the pedal is down,
    // and a group at the range's end stops at the end.
    for (int lead = ch.first_voice; lead < end; lead += n) {
        const Voice& v = voices[lead];
        if (v.key != k || !v.gate || v.sustained)
            continue;
        for (int i = lead; i < std::min(lead + n, end); i++) {
            if (ch.sustain)
                voices[i].sustained = true;
            else
                voices[i].gate = false;
        }
        return;
    }
}

} // namespace Sound
