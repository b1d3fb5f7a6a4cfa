#pragma once
// The uPD937's synthesis engine: 32 voices of 12-bit sample playback driven by the instruments,
// key maps, envelopes, pitch modulation and pitch tables of the sound firmware image.
//
// Four MIDI channels (parts) own fixed voice ranges in one of two layouts; every note sounds on
// two or four voices at once. Even voices go to the left output, odd voices to the right.
// Everything here runs on the audio thread, except set_layout / reset_channels / set_level,
// which the control word applies from the emulation thread while holding the render mutex.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace Sound {

class Synth {
public:
    static constexpr int NUM_VOICES = 32;
    static constexpr int NUM_CHANNELS = 16;       // one record per MIDI channel number
    static constexpr int SYNTH_CHANNELS = 4;      // only channels 0-3 can ever be enabled
    static constexpr int PROGRAM_COUNT = 110;     // programs 0-109; a higher number only fades the voices
    static constexpr float SYNTH_RATE = 84864.0f; // ticks per second

    // Fixed table locations in the firmware image (byte addresses).
    static constexpr int32_t RATE_TABLE = 0x1000; // rate r: 8 bytes at RATE_TABLE + 8 + 8r
    static constexpr int32_t BEND_TABLE = 0x1003; // bend v: one byte at BEND_TABLE + 4v (in the rate blocks)
    static constexpr int32_t LEVEL_TABLE = 0x1400;
    static constexpr int32_t PITCH_TABLE = 0x1600;
    static constexpr int32_t PROGRAM_TABLE = 0x2200;
    static constexpr int32_t KEY_MAP_TABLE = 0x3DA0;

    // Envelope segment sequencer period, in ticks (221 Hz).
    static constexpr int ENV_UPDATE_TICKS = 384;
    // The pitch-modulation sequencer runs every 128/15625 s: a fractional clock gains
    // PM_CLOCK_STEP per tick and fires each round(synth_rate x 128).
    static constexpr int PM_CLOCK_STEP = 15625;

    // Part level table: gain in 1/4096 for level indexes 0-4.
    static constexpr std::array<int, 5> PART_LEVELS = {0, 2048, 2580, 3251, 4096};

    struct Channel {
        bool enabled = false;
        int first_voice = 0;
        int voice_count = 0;
        bool sustain = false;
        int tone_base = 0;
        int key_map = 0;
        bool four_voices = false;
        int bend = 0;   // 1/32 semitones, -128..127
        int cursor = 0; // round-robin allocation position within the range
    };

    struct Voice {
        int channel = 0;        // channel whose range holds the voice
        int key = 0;            // MIDI key as received
        bool gate = false;      // key held
        bool sustained = false; // released while the pedal was down
        int pitch = 0;          // relative to the sample's root key, 1/32 semitones
        int amp = 0;            // envelope amplitude 0-0xFFFF, 0 = silent
        int env_target = 0;
        int env_step = 0;
        int env_period = 0; // ticks per envelope step
        int env_counter = 0;
        bool env_falling = false;
        int env_program = 0;
        int env_segment = 0; // 0-31, bit 4 = release part
        int env_hold = 0;    // half-rate envelope updates before the envelope starts
        int pm_program = 0;
        int pm_segment = 0; // 0-7
        int pm_delay = 0;
        int pm_value = 0; // pitch offset x 16 (1/512 semitones)
        int pm_rate = 0;
        int pm_target = 0;
        int loop_end = 0; // word addresses
        int loop_start = 0;
        int position = 0;
        int phase = 0;       // 0-0x7FFF: fraction between last_sample and the word at position
        int last_sample = 0; // -2048..2047
    };

    // Builds the engine from the firmware image; synth_rate is normally SYNTH_RATE.
    Synth(std::span<const uint8_t> image, float synth_rate);

    // --- MIDI channel operations (channel = MIDI channel number; channels above 3 are ignored) ---
    void note_on(int channel, int key);
    void note_off(int channel, int key);
    void sustain(int channel, bool on);
    void program_change(int channel, int program);
    void pitch_bend(int channel, int value); // 0-255

    // --- Control word operations ---
    void set_layout(bool split, bool channel3_enabled);
    void reset_channels(bool load_program0); // program 0, or only fade the voices
    void set_level(int group, int level);    // group 0: channels 1 and 2, group 1: channel 3; level 0-4

    // --- Rendering ---
    // One synth tick, then the mix: out[0] left, out[1] right, each within -32767..32767.
    void generate(int32_t out[2]);
    void tick();
    void update_envelopes();
    void update_pitch_mod();

    // --- MIDI parser (defined with the rest of the MIDI path, midi.cpp) ---
    void midi_byte(uint8_t byte);

    // --- Firmware image reads: every byte address wraps within the image buffer ---
    uint32_t read8(int32_t addr) const { return rom[static_cast<uint32_t>(addr) & rom_mask]; }
    uint32_t read16(int32_t addr) const {
        const uint32_t a = static_cast<uint32_t>(addr);
        return rom[a & rom_mask] | (rom[(a + 1) & rom_mask] << 8);
    }
    uint32_t read24(int32_t addr) const {
        const uint32_t a = static_cast<uint32_t>(addr);
        return rom[a & rom_mask] | (rom[(a + 1) & rom_mask] << 8) | (rom[(a + 2) & rom_mask] << 16);
    }

    // The 16-bit word at byte address 2 x index, read16's value there. The pitch table and the
    // sample data are read this way on every tick.
    uint32_t read_word(int32_t index) const { return rom_words[static_cast<uint32_t>(index) & word_mask]; }

    // Firmware image buffer: a zero-filled power of two at least the image's size.
    std::vector<uint8_t> rom;
    uint32_t rom_mask = 0;
    std::vector<uint16_t> rom_words; // the buffer as little-endian words (one wrapped word for a 1-byte image)
    uint32_t word_mask = 0;

    // Table locations taken from the image's header.
    int32_t tone_table = 0;
    int32_t pm_table = 0;
    int32_t env_table = 0;
    int32_t sample_table = 0;

    std::array<Channel, NUM_CHANNELS> channels{};
    std::array<Voice, NUM_VOICES> voices{};

    std::array<int, 2> level_select = {4, 4}; // part level index: group 0 = channels 1-2, group 1 = channel 3
    int pm_clock = 0;
    int pm_clock_period = 0; // round(synth_rate x 128)
    int env_toggle = 0;
    int64_t tick_count = 0; // 64-bit: a 32-bit count would wrap after 7 hours and break the 384-tick grid
    float synth_rate = SYNTH_RATE;

    // MIDI parser state.
    int status = 0;         // status of the message being collected, 0 = none
    int running_status = 0; // last channel status, 0 after a system status
    std::array<uint8_t, 8> data{};
    int data_count = 0;
    bool in_sysex = false;

private:
    int allocate_voice(Channel& ch);
    void load_envelope(Voice& v);  // loads segment env_segment of env_program
    void load_pitch_mod(Voice& v); // loads segment pm_segment of pm_program
    void start_voice(Voice& v, int32_t tone_addr, int folded_key, int key);
    template <bool MIX> void run_tick(int32_t* out);
};

} // namespace Sound
