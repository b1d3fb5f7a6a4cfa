/*
 * Loads a libretro core from a shared object, binds its twenty retro_* entry points into `api`,
 * and forwards each host call to the core after pointing the file-level `current` at this host.
 * The core's callbacks are static and carry no context, so they write into whichever host last
 * called make_current; a call through another host retargets them. Construction registers the
 * callbacks and then calls retro_init. Destruction unloads any loaded game, calls retro_deinit,
 * closes the library and deletes the private copy.
 */
#include "libretro/libretro_host.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace {

// The libretro callbacks carry no context: they reach the host whose core is being called.
LibretroHost* current = nullptr;

// Looks `name` up in the loaded library and stores it in `fn`, cast to that pointer's type; a
// missing symbol throws, so the constructor stops before any core function is called.
template <class F> void bind(void* handle, F& fn, const char* name) {
    fn = reinterpret_cast<F>(dlsym(handle, name));
    if (!fn)
        throw std::runtime_error(std::string("the core lacks ") + name);
}

} // namespace

// Each byte is XORed in and then multiplied by the 64-bit FNV prime. Passing one result back as
// `hash` therefore gives the same value as hashing the joined bytes in one call. Empty input
// returns `hash` unchanged.
uint64_t fnv1a(const void* data, size_t size, uint64_t hash) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; i++)
        hash = (hash ^ p[i]) * 0x100000001B3ull;
    return hash;
}

LibretroHost::LibretroHost(const std::string& path, const std::string& system_dir, const std::string& fresh_copy_dir,
                           bool log_interface)
    : system_dir_(system_dir), log_interface_(log_interface) {
    std::string load_path = path;
    if (!fresh_copy_dir.empty()) {
        // Shared by every host in the process, so successive copies get distinct paths (copy0.so,
        // copy1.so, ...), which dlopen treats as different libraries with their own globals.
        static int copies = 0;
        copy_path_ = fresh_copy_dir + "/tavo_libretro_copy" + std::to_string(copies++) + ".so";
        // A file left under the same name, for example by an earlier process, is replaced rather
        // than causing an error.
        std::filesystem::copy_file(path, copy_path_, std::filesystem::copy_options::overwrite_existing);
        load_path = copy_path_;
    }
    // RTLD_NOW resolves every symbol here, so an unresolved dependency fails at construction
    // rather than mid-run. RTLD_LOCAL keeps this core's symbols from resolving references in
    // libraries loaded later, such as another host's core.
    handle_ = dlopen(load_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        throw std::runtime_error(std::string("dlopen: ") + dlerror());
    bind(handle_, api.init, "retro_init");
    bind(handle_, api.deinit, "retro_deinit");
    bind(handle_, api.set_environment, "retro_set_environment");
    bind(handle_, api.set_video_refresh, "retro_set_video_refresh");
    bind(handle_, api.set_audio_sample, "retro_set_audio_sample");
    bind(handle_, api.set_audio_sample_batch, "retro_set_audio_sample_batch");
    bind(handle_, api.set_input_poll, "retro_set_input_poll");
    bind(handle_, api.set_input_state, "retro_set_input_state");
    bind(handle_, api.get_system_info, "retro_get_system_info");
    bind(handle_, api.get_system_av_info, "retro_get_system_av_info");
    bind(handle_, api.load_game, "retro_load_game");
    bind(handle_, api.unload_game, "retro_unload_game");
    bind(handle_, api.run, "retro_run");
    bind(handle_, api.reset, "retro_reset");
    bind(handle_, api.serialize_size, "retro_serialize_size");
    bind(handle_, api.serialize, "retro_serialize");
    bind(handle_, api.unserialize, "retro_unserialize");
    bind(handle_, api.get_memory_data, "retro_get_memory_data");
    bind(handle_, api.get_memory_size, "retro_get_memory_size");
    bind(handle_, api.api_version, "retro_api_version");

    // The order RetroArch calls them in.
    make_current();
    // The core may call the environment callback from inside these setters, and that callback
    // dereferences `current`, so make_current has to come first.
    api.set_environment(environment);
    api.set_video_refresh(video_refresh);
    api.set_audio_sample(audio_sample);
    api.set_audio_sample_batch(audio_batch);
    api.set_input_poll(input_poll);
    api.set_input_state(input_state);
    api.init();
}

LibretroHost::~LibretroHost() {
    // Callbacks the core makes while unloading or deinitializing land on this host.
    make_current();
    if (loaded_)
        api.unload_game();
    api.deinit();
    dlclose(handle_);
    // Another host may have become current meanwhile; it is left in place.
    if (current == this)
        current = nullptr;
    if (!copy_path_.empty())
        std::filesystem::remove(copy_path_);
}

void LibretroHost::make_current() { current = this; }

bool LibretroHost::load(const std::vector<uint8_t>& rom) {
    make_current();
    // The front end keeps the image for as long as the game is loaded.
    rom_ = rom;
    // The core receives a pointer into `rom_`, not into the caller's vector, so the image stays
    // valid after the caller's copy goes away.
    retro_game_info game{"game.bin", rom_.data(), rom_.size(), nullptr};
    // The destructor unloads a game only when this is true.
    loaded_ = api.load_game(&game);
    return loaded_;
}

void LibretroHost::unload() {
    make_current();
    api.unload_game();
    loaded_ = false;
    // The maps described the unloaded game's memory. The core sends new ones through
    // SET_MEMORY_MAPS.
    memory_maps.clear();
}

void LibretroHost::run() {
    make_current();
    // Zeroed here, so the counters cover only this retro_run.
    audio_batch_calls = 0;
    video_calls = 0;
    api.run();
}

void LibretroHost::reset() {
    make_current();
    api.reset();
}

std::vector<uint8_t> LibretroHost::serialize() {
    make_current();
    // Sized by the core's own report. A failed serialize returns an empty vector, which callers
    // can test with empty().
    std::vector<uint8_t> state(api.serialize_size());
    if (!api.serialize(state.data(), state.size()))
        state.clear();
    return state;
}

bool LibretroHost::unserialize(std::span<const uint8_t> state) {
    make_current();
    return api.unserialize(state.data(), state.size());
}

size_t LibretroHost::serialize_size() {
    make_current();
    return api.serialize_size();
}

std::span<uint8_t> LibretroHost::memory(unsigned id) {
    make_current();
    // The span points straight into memory the core owns; nothing is copied.
    return {static_cast<uint8_t*>(api.get_memory_data(id)), api.get_memory_size(id)};
}

// Unlike the other forwarders, this one leaves `current` as it is.
retro_system_info LibretroHost::system_info() {
    retro_system_info info{};
    api.get_system_info(&info);
    return info;
}

retro_system_av_info LibretroHost::av_info() {
    make_current();
    retro_system_av_info info{};
    api.get_system_av_info(&info);
    return info;
}

std::vector<int16_t> LibretroHost::take_samples() {
    std::vector<int16_t> out;
    // Swapping hands the buffer over without copying and leaves `samples` empty for the next run.
    out.swap(samples);
    return out;
}

// Answers the commands listed and returns false for every other one, which tells the core the
// command is unsupported.
bool LibretroHost::environment(unsigned cmd, void* data) {
    LibretroHost& h = *current;
    switch (cmd) {
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
        // Refusing makes the core do without the host's log callback.
        if (!h.log_interface_)
            return false;
        static_cast<retro_log_callback*>(data)->log = log;
        return true;
    // The pointer refers into `system_dir_` and stays valid while the host lives.
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
        *static_cast<const char**>(data) = h.system_dir_.c_str();
        return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: {
        auto format = *static_cast<const retro_pixel_format*>(data);
        // Any other format is refused and `pixel_format` keeps its previous value, initially
        // 0RGB1555.
        if (format != RETRO_PIXEL_FORMAT_XRGB8888 && format != RETRO_PIXEL_FORMAT_RGB565)
            return false;
        h.pixel_format = format;
        return true;
    }
    case RETRO_ENVIRONMENT_SET_MESSAGE:
        // The message text is copied into a std::string at once.
        h.messages.push_back(static_cast<const retro_message*>(data)->msg);
        return true;
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
        h.descriptors.clear();
        h.descriptor_names.clear();
        // The core's array ends at the first entry whose description is null. A new call replaces
        // the previous list.
        for (auto* d = static_cast<const retro_input_descriptor*>(data); d->description; d++) {
            h.descriptors.push_back(*d);
            h.descriptor_names.push_back(d->description);
        }
        return true;
    case RETRO_ENVIRONMENT_SET_MEMORY_MAPS: {
        auto* map = static_cast<const retro_memory_map*>(data);
        // The descriptors are copied, replacing any earlier map.
        h.memory_maps.assign(map->descriptors, map->descriptors + map->num_descriptors);
        return true;
    }
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
    // Accepted, but nothing is recorded.
    case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO: return true;
    default: return false;
    }
}

void LibretroHost::log(retro_log_level, const char* fmt, ...) {
    char buf[4096];
    va_list args;
    va_start(args, fmt);
    // vsnprintf cuts a line at 4095 characters. The text is stored as formatted, including any
    // newline the core put in it.
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    current->log_lines.push_back(buf);
}

void LibretroHost::video_refresh(const void* data, unsigned width, unsigned height, size_t pitch) {
    LibretroHost& h = *current;
    h.video_calls++;
    // A null frame still counts in `video_calls`, but `picture`, `width` and `height` keep the
    // previous frame.
    if (!data)
        return; // a repeated frame
    h.width = width;
    h.height = height;
    // The source rows are `pitch` bytes apart, and each copied row is packed to `width` 32-bit
    // pixels. For example, width 320 with pitch 1536 copies 1280 bytes per row and skips the
    // padding.
    h.picture.resize(size_t(width) * height);
    for (unsigned y = 0; y < height; y++)
        std::memcpy(&h.picture[size_t(y) * width], static_cast<const uint8_t*>(data) + y * pitch, width * 4);
}

size_t LibretroHost::audio_batch(const int16_t* data, size_t frames) {
    LibretroHost& h = *current;
    h.audio_batch_calls++;
    // A frame is a stereo pair, so `frames` frames add frames * 2 values. Returning `frames`
    // reports that all of them were consumed.
    h.samples.insert(h.samples.end(), data, data + frames * 2);
    return frames;
}

void LibretroHost::audio_sample(int16_t left, int16_t right) {
    current->samples.push_back(left);
    current->samples.push_back(right);
}

// Nothing to poll: input_state reads `joypad` directly.
void LibretroHost::input_poll() {}

int16_t LibretroHost::input_state(unsigned port, unsigned device, unsigned, unsigned id) {
    // Only port 0's RetroPad buttons 0 to 15 answer; everything else reads as released.
    if (port != 0 || device != RETRO_DEVICE_JOYPAD || id >= 16)
        return 0;
    // For example, joypad = 0x0100 makes id 8 read 1 and every other id read 0.
    return (current->joypad >> id) & 1;
}
