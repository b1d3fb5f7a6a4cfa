// The libretro core: the machine behind the libretro calls, so RetroArch and every other libretro
// front end can run it. One machine per process, as the machine header has it; the front end's
// thread runs everything (no thread here: each frame's samples are rendered when the frame ends).
#include <libretro.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/state_file.h"
#include "libretro/output.h"
#include "machine/machine.h"

namespace {

// The firmware the core looks for in the front end's system folder.
constexpr const char* BIOS_FILE = "loopy_bios.bin";
constexpr const char* SOUND_FILE = "loopy_sound.bin";
constexpr unsigned MESSAGE_FRAMES = 600; // ten seconds on screen
constexpr unsigned PAD_PORT = 0;

// RetroPad buttons to the console's, so RetroArch's default keyboard (B=z, A=x, Y=a, X=s, L=q,
// R=w, Start=Return) presses the buttons the desktop player's keys press, and a pad's face
// buttons sit where the desktop player's gamepad mapping puts them (bottom A, right B, left C,
// top D).
struct PadButton {
    unsigned retro_id;
    uint16_t bits;
    const char* name;
};
constexpr std::array<PadButton, 11> PAD_BUTTONS = {{
    {RETRO_DEVICE_ID_JOYPAD_UP, Machine::PAD_UP, "Up"},
    {RETRO_DEVICE_ID_JOYPAD_DOWN, Machine::PAD_DOWN, "Down"},
    {RETRO_DEVICE_ID_JOYPAD_LEFT, Machine::PAD_LEFT, "Left"},
    {RETRO_DEVICE_ID_JOYPAD_RIGHT, Machine::PAD_RIGHT, "Right"},
    {RETRO_DEVICE_ID_JOYPAD_START, Machine::PAD_START, "Start"},
    {RETRO_DEVICE_ID_JOYPAD_B, Machine::PAD_A, "A"},
    {RETRO_DEVICE_ID_JOYPAD_A, Machine::PAD_B, "B"},
    {RETRO_DEVICE_ID_JOYPAD_Y, Machine::PAD_C, "C"},
    {RETRO_DEVICE_ID_JOYPAD_X, Machine::PAD_D, "D"},
    {RETRO_DEVICE_ID_JOYPAD_L, Machine::PAD_L, "L"},
    {RETRO_DEVICE_ID_JOYPAD_R, Machine::PAD_R, "R"},
}};

// Everything the core keeps between calls.
struct Core {
    retro_environment_t environment = nullptr;
    retro_video_refresh_t video = nullptr;
    retro_audio_sample_batch_t audio_batch = nullptr;
    retro_input_poll_t input_poll = nullptr;
    retro_input_state_t input_state = nullptr;
    retro_log_printf_t log = nullptr;
    bool loaded = false;
    size_t state_size = 0; // fixed from retro_load_game to retro_unload_game
    std::vector<uint32_t> picture = std::vector<uint32_t>(Machine::FRAME_PIXELS);
    std::vector<int16_t> samples;
    std::vector<uint8_t> state; // reused by retro_serialize
    std::array<retro_memory_descriptor, 2> descriptors{};
};

Core core;

// A line to the front end's log, or to standard error when it has none; never standard output.
void log_text(retro_log_level level, std::string_view text) {
    if (core.log)
        core.log(level, "%.*s", static_cast<int>(text.size()), text.data());
    else
        std::fprintf(stderr, "%.*s", static_cast<int>(text.size()), text.data());
}

// The core's own lines: the front end's log tags them itself; standard error needs a tag.
void say(retro_log_level level, const std::string& line) { log_text(level, (core.log ? "" : "[Tavo] ") + line + "\n"); }

void show_message(const std::string& text) {
    retro_message message{text.c_str(), MESSAGE_FRAMES};
    if (core.environment)
        core.environment(RETRO_ENVIRONMENT_SET_MESSAGE, &message);
}

std::string system_folder() {
    const char* dir = nullptr;
    if (core.environment && core.environment(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, &dir) && dir && *dir)
        return dir;
    return ".";
}

void set_input_descriptors() {
    std::vector<retro_input_descriptor> list;
    for (const PadButton& b : PAD_BUTTONS)
        list.push_back({PAD_PORT, RETRO_DEVICE_JOYPAD, 0, b.retro_id, b.name});
    list.push_back({});
    core.environment(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, list.data());
}

// Work RAM and save RAM at their console addresses, for cheat search and memory viewers. The
// bytes lie in the console's order, big-endian words.
void set_memory_maps() {
    std::span<uint8_t> ram = Machine::work_ram();
    std::span<uint8_t> sram = Machine::save_ram();
    unsigned count = 0;
    retro_memory_descriptor& r = core.descriptors[count++];
    r = {};
    r.flags = RETRO_MEMDESC_SYSTEM_RAM | RETRO_MEMDESC_BIGENDIAN;
    r.ptr = ram.data();
    r.start = Machine::RAM_ADDR;
    r.len = ram.size();
    if (!sram.empty()) {
        retro_memory_descriptor& s = core.descriptors[count++];
        s = {};
        s.flags = RETRO_MEMDESC_SAVE_RAM | RETRO_MEMDESC_BIGENDIAN;
        s.ptr = sram.data();
        s.start = Machine::SRAM_ADDR;
        s.len = sram.size();
    }
    retro_memory_map map{core.descriptors.data(), count};
    core.environment(RETRO_ENVIRONMENT_SET_MEMORY_MAPS, &map);
}

// A whole firmware file; false when it cannot be read.
bool read_image(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

uint16_t read_pad() {
    uint16_t bits = 0;
    for (const PadButton& b : PAD_BUTTONS)
        if (core.input_state(PAD_PORT, RETRO_DEVICE_JOYPAD, 0, b.retro_id))
            bits |= b.bits;
    return bits;
}

void send_audio() {
    std::span<const float> block = Machine::frame_audio();
    size_t frames = block.size() / Machine::AUDIO_CHANNELS;
    if (block.empty()) {
        // No sound firmware: silence at the console's pace, so a front end that syncs to its
        // audio output still runs at the right speed.
        frames = CoreOutput::silent_frames(Machine::frame_number() - 1, Machine::AUDIO_RATE, Machine::CPU_CLOCK_HZ,
                                           Machine::FRAME_CYCLES);
        core.samples.assign(frames * Machine::AUDIO_CHANNELS, 0);
    } else {
        core.samples.resize(block.size());
        CoreOutput::convert_samples(block, core.samples.data());
    }
    for (size_t done = 0; done < frames;)
        done += core.audio_batch(core.samples.data() + done * Machine::AUDIO_CHANNELS, frames - done);
}

} // namespace

RETRO_API unsigned retro_api_version() { return RETRO_API_VERSION; }

RETRO_API void retro_set_environment(retro_environment_t cb) {
    core.environment = cb;
    retro_log_callback logging{};
    core.log = cb(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &logging) ? logging.log : nullptr;
    bool no_game = false;
    cb(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &no_game);
    static const retro_controller_description pads[] = {{"Loopy pad", RETRO_DEVICE_JOYPAD}};
    static const retro_controller_info ports[] = {{pads, 1}, {nullptr, 0}};
    cb(RETRO_ENVIRONMENT_SET_CONTROLLER_INFO, const_cast<retro_controller_info*>(ports));
}
RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) { core.video = cb; }
RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) { core.audio_batch = cb; }
RETRO_API void retro_set_input_poll(retro_input_poll_t cb) { core.input_poll = cb; }
RETRO_API void retro_set_input_state(retro_input_state_t cb) { core.input_state = cb; }

RETRO_API void retro_init() {
    Machine::set_log_sink({[](std::string_view text) { log_text(RETRO_LOG_INFO, text); }, {}});
    // The core's own states are uncompressed; the desktop player's state files are compressed,
    // and load here too.
    StateFile::use_compression();
}

RETRO_API void retro_deinit() {
    if (Machine::powered())
        Machine::power_off();
    core.loaded = false;
    Machine::set_log_sink({});
}

RETRO_API void retro_get_system_info(retro_system_info* info) {
    *info = {};
    info->library_name = "Tavo";
    info->library_version = TAVO_VERSION;
    info->valid_extensions = "bin";
    info->need_fullpath = false;
    info->block_extract = false;
}

RETRO_API void retro_get_system_av_info(retro_system_av_info* info) {
    *info = {};
    info->geometry.base_width = Machine::FRAME_WIDTH;
    info->geometry.base_height = Machine::FRAME_HEIGHT;
    info->geometry.max_width = Machine::FRAME_WIDTH;
    info->geometry.max_height = Machine::FRAME_HEIGHT;
    // Square pixels, as the desktop player shows them.
    info->geometry.aspect_ratio = float(Machine::FRAME_WIDTH) / float(Machine::FRAME_HEIGHT);
    info->timing.fps = Machine::FRAMES_PER_SECOND;
    info->timing.sample_rate = Machine::AUDIO_RATE;
}

RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}

RETRO_API bool retro_load_game(const retro_game_info* game) {
    if (!game || !game->data) {
        say(RETRO_LOG_ERROR, "No cartridge image given.");
        return false;
    }
    retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
    if (!core.environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
        say(RETRO_LOG_ERROR, "The front end cannot show XRGB8888 pictures.");
        return false;
    }

    const std::string folder = system_folder();
    Machine::Images images;
    const uint8_t* rom = static_cast<const uint8_t*>(game->data);
    images.rom.assign(rom, rom + game->size);
    const std::string bios_path = folder + "/" + BIOS_FILE;
    if (!read_image(bios_path, images.bios)) {
        std::string text = "Tavo needs the console's firmware " + std::string(BIOS_FILE) + " in " + folder;
        say(RETRO_LOG_ERROR, "Cannot read the firmware image " + bios_path + ".");
        show_message(text);
        return false;
    }
    // The sound firmware is optional: without it the game runs silently.
    const std::string sound_path = folder + "/" + SOUND_FILE;
    if (!read_image(sound_path, images.sound_bios)) {
        images.sound_bios.clear();
        say(RETRO_LOG_INFO, "No sound firmware " + sound_path + "; the game runs silently.");
    }

    std::string warning;
    if (std::optional<std::string> error = Machine::check_images(images, &warning)) {
        say(RETRO_LOG_ERROR, *error);
        show_message(*error);
        return false;
    }
    if (!warning.empty())
        say(RETRO_LOG_WARN, warning);

    Machine::power_on(images);
    core.loaded = true;
    core.state_size = Machine::max_state_size();
    set_input_descriptors();
    set_memory_maps();
    return true;
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) { return false; }

RETRO_API void retro_unload_game() {
    if (Machine::powered())
        Machine::power_off();
    core.loaded = false;
    core.state_size = 0;
}

RETRO_API unsigned retro_get_region() { return RETRO_REGION_NTSC; }

RETRO_API void retro_reset() {
    if (!core.loaded)
        return;
    Machine::reset();
    // The power switch builds the memories anew; the front end must see where they are now.
    set_memory_maps();
}

RETRO_API void retro_run() {
    core.input_poll();
    if (!core.loaded)
        return;
    Machine::set_pad(read_pad());
    Machine::run_frame();
    // The core writes no file: the front end keeps the save RAM through retro_get_memory_data.
    Machine::take_save_due();
    CoreOutput::convert_frame(Machine::frame(), Machine::FRAME_PIXELS, core.picture.data());
    core.video(core.picture.data(), Machine::FRAME_WIDTH, Machine::FRAME_HEIGHT,
               Machine::FRAME_WIDTH * sizeof(uint32_t));
    send_audio();
}

RETRO_API size_t retro_serialize_size() { return core.state_size; }

// A state fills the front end's buffer of retro_serialize_size bytes: the machine's state, then
// zeros, which the state's own lengths tell apart from it.
RETRO_API bool retro_serialize(void* data, size_t size) {
    if (!core.loaded)
        return false;
    Machine::capture_state(core.state);
    if (core.state.size() > size)
        return false;
    std::memcpy(data, core.state.data(), core.state.size());
    std::memset(static_cast<uint8_t*>(data) + core.state.size(), 0, size - core.state.size());
    return true;
}

RETRO_API bool retro_unserialize(const void* data, size_t size) {
    if (!core.loaded)
        return false;
    std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data), size);
    size_t length = Machine::state_length(bytes);
    if (length == 0 || length > size) {
        say(RETRO_LOG_WARN, "Not a state of this emulator; nothing changed.");
        return false;
    }
    if (std::optional<std::string> error = Machine::restore_state(bytes.first(length))) {
        say(RETRO_LOG_WARN, "State refused: " + *error);
        return false;
    }
    return true;
}

RETRO_API void retro_cheat_reset() {}
RETRO_API void retro_cheat_set(unsigned, bool, const char*) {}

RETRO_API void* retro_get_memory_data(unsigned id) {
    if (!core.loaded)
        return nullptr;
    switch (id) {
    case RETRO_MEMORY_SAVE_RAM: return Machine::save_ram().empty() ? nullptr : Machine::save_ram().data();
    case RETRO_MEMORY_SYSTEM_RAM: return Machine::work_ram().data();
    default: return nullptr;
    }
}

RETRO_API size_t retro_get_memory_size(unsigned id) {
    if (!core.loaded)
        return 0;
    switch (id) {
    case RETRO_MEMORY_SAVE_RAM: return Machine::save_ram().size();
    case RETRO_MEMORY_SYSTEM_RAM: return Machine::work_ram().size();
    default: return 0;
    }
}
