#pragma once
// A libretro front end of our own for the tests and benchmarks: it loads a built core with
// dlopen and drives it through the libretro calls only, keeping what the core handed it (the
// picture, the samples, messages, log lines, memory maps) for the caller to look at.

#include <libretro.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class LibretroHost {
public:
    // Loads the core at `path` and calls retro_set_* and retro_init. With `fresh_copy_dir`, the
    // core file is first copied there, so that the loader maps a new instance with nothing left
    // of any other (as a fresh process would). Without `log_interface`, the host offers no log
    // interface and the core's lines go to standard error. Throws when the core cannot be loaded.
    explicit LibretroHost(const std::string& path, const std::string& system_dir,
                          const std::string& fresh_copy_dir = "", bool log_interface = true);
    ~LibretroHost();
    LibretroHost(const LibretroHost&) = delete;
    LibretroHost& operator=(const LibretroHost&) = delete;

    bool load(const std::vector<uint8_t>& rom);
    void unload();
    void run();
    void reset();
    std::vector<uint8_t> serialize();
    bool unserialize(std::span<const uint8_t> state);
    size_t serialize_size();
    std::span<uint8_t> memory(unsigned id);
    retro_system_info system_info();
    retro_system_av_info av_info();

    // RetroPad buttons held from now on: bit n is RETRO_DEVICE_ID_JOYPAD n.
    uint32_t joypad = 0;

    // What the core handed over.
    std::vector<uint32_t> picture; // the last frame, FRAME_WIDTH per row
    unsigned width = 0, height = 0;
    std::vector<int16_t> samples;   // every sample since the last take_samples, interleaved
    int audio_batch_calls = 0;      // audio_sample_batch calls during the last run
    int video_calls = 0;            // video_refresh calls during the last run
    retro_pixel_format pixel_format = RETRO_PIXEL_FORMAT_0RGB1555;
    std::vector<std::string> messages;  // RETRO_ENVIRONMENT_SET_MESSAGE texts
    std::vector<std::string> log_lines; // through the log interface
    std::vector<retro_input_descriptor> descriptors;
    std::vector<std::string> descriptor_names;
    std::vector<retro_memory_descriptor> memory_maps;

    std::vector<int16_t> take_samples();

    // The symbols, for callers that time the calls themselves.
    struct Api {
        void (*init)();
        void (*deinit)();
        void (*set_environment)(retro_environment_t);
        void (*set_video_refresh)(retro_video_refresh_t);
        void (*set_audio_sample)(retro_audio_sample_t);
        void (*set_audio_sample_batch)(retro_audio_sample_batch_t);
        void (*set_input_poll)(retro_input_poll_t);
        void (*set_input_state)(retro_input_state_t);
        void (*get_system_info)(retro_system_info*);
        void (*get_system_av_info)(retro_system_av_info*);
        bool (*load_game)(const retro_game_info*);
        void (*unload_game)();
        void (*run)();
        void (*reset)();
        size_t (*serialize_size)();
        bool (*serialize)(void*, size_t);
        bool (*unserialize)(const void*, size_t);
        void* (*get_memory_data)(unsigned);
        size_t (*get_memory_size)(unsigned);
        unsigned (*api_version)();
    } api{};

private:
    void make_current();
    static bool environment(unsigned cmd, void* data);
    static void log(retro_log_level level, const char* fmt, ...);
    static void video_refresh(const void* data, unsigned width, unsigned height, size_t pitch);
    static size_t audio_batch(const int16_t* data, size_t frames);
    static void audio_sample(int16_t left, int16_t right);
    static void input_poll();
    static int16_t input_state(unsigned port, unsigned device, unsigned index, unsigned id);

    void* handle_ = nullptr;
    std::string copy_path_;
    std::string system_dir_;
    bool log_interface_ = true;
    bool loaded_ = false;
    std::vector<uint8_t> rom_;
};

// FNV-1a over bytes, for comparing runs.
uint64_t fnv1a(const void* data, size_t size, uint64_t hash = 0xCBF29CE484222325ull);
