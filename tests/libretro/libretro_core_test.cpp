// The libretro core as a front end meets it: the built tavo_libretro.so loaded with dlopen and
// driven through the libretro calls only, compared with what the desktop program does with the
// same images (its frame image, its recording, its save file).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "libretro/libretro_host.h"
#include "machine/machine.h"
#include "temp_dir.h"

namespace {

constexpr int FRAME_W = Machine::FRAME_WIDTH;
constexpr int FRAME_H = Machine::FRAME_HEIGHT;
constexpr size_t BMP_PIXELS = 54; // offset of the pixel rows in the frame image
constexpr size_t WAV_HEADER = 44; // the recording's samples follow a plain 44-byte header

const std::string DEMO = std::string(TAVO_DEMO_DIR) + "/demo.bin";
const std::string BIOS = std::string(TAVO_DEMO_DIR) + "/bios.bin";
const std::string SOUND = TAVO_SOUND_FW;
std::string cart(const std::string& name) { return std::string(TAVO_CART_DIR) + "/" + name + ".bin"; }

// The desktop frame image's pixel as the core must show it: 5 bits per colour widened to 8.
uint32_t bmp_pixel(const std::vector<uint8_t>& bmp, int x, int y) {
    size_t at = BMP_PIXELS + (size_t(FRAME_H - 1 - y) * FRAME_W + x) * 2;
    uint16_t p = uint16_t(bmp[at] | bmp[at + 1] << 8);
    auto widen = [](uint32_t v) { return (v << 3) | (v >> 2); };
    return widen((p >> 10) & 31) << 16 | widen((p >> 5) & 31) << 8 | widen(p & 31);
}

int differing_pixels(const std::vector<uint32_t>& picture, const std::vector<uint8_t>& bmp) {
    int n = 0;
    for (int y = 0; y < FRAME_H; y++)
        for (int x = 0; x < FRAME_W; x++)
            n += (picture[size_t(y) * FRAME_W + x] & 0xFFFFFF) != bmp_pixel(bmp, x, y);
    return n;
}

// What a run produced, as digests.
struct Digest {
    uint64_t picture = 0, samples = 0, save_ram = 0;
    bool operator==(const Digest&) const = default;
};

// A pad that changes every few frames, the same on every run.
uint32_t pad_for(int frame) {
    constexpr uint32_t SEQUENCE[] = {0,
                                     1u << RETRO_DEVICE_ID_JOYPAD_START,
                                     1u << RETRO_DEVICE_ID_JOYPAD_B | 1u << RETRO_DEVICE_ID_JOYPAD_RIGHT,
                                     1u << RETRO_DEVICE_ID_JOYPAD_A,
                                     1u << RETRO_DEVICE_ID_JOYPAD_UP | 1u << RETRO_DEVICE_ID_JOYPAD_L,
                                     0,
                                     1u << RETRO_DEVICE_ID_JOYPAD_Y | 1u << RETRO_DEVICE_ID_JOYPAD_X};
    return SEQUENCE[(frame / 7) % std::size(SEQUENCE)];
}

// Runs `frames` frames with the pad sequence, digesting every picture and sample and the save
// RAM at the end; checks that the state size stays what it was at load.
Digest run_digest(LibretroHost& core, int frames, int first_frame = 0) {
    Digest d;
    const size_t state_size = core.serialize_size();
    for (int i = 0; i < frames; i++) {
        core.joypad = pad_for(first_frame + i);
        core.run();
        EXPECT_EQ(core.video_calls, 1);
        EXPECT_EQ(core.serialize_size(), state_size) << "frame " << i;
        d.picture = fnv1a(core.picture.data(), core.picture.size() * 4, d.picture ? d.picture : 1);
        std::vector<int16_t> s = core.take_samples();
        d.samples = fnv1a(s.data(), s.size() * 2, d.samples ? d.samples : 1);
    }
    std::span<uint8_t> sram = core.memory(RETRO_MEMORY_SAVE_RAM);
    d.save_ram = fnv1a(sram.data(), sram.size());
    return d;
}

struct LibretroCore : ::testing::Test {
    TempDir dir;
    std::string system = dir.path("system");
    std::string desktop = dir.path("desktop");

    void SetUp() override {
        std::filesystem::create_directories(system);
        std::filesystem::create_directories(desktop);
        install_firmware(true);
    }

    void install_firmware(bool sound) {
        write_file(system + "/loopy_bios.bin", image(BIOS));
        if (sound)
            write_file(system + "/loopy_sound.bin", image(SOUND));
        else
            std::filesystem::remove(system + "/loopy_sound.bin");
    }

    static std::vector<uint8_t> image(const std::string& path) {
        std::vector<uint8_t> bytes = read_file(path);
        EXPECT_FALSE(bytes.empty()) << path << " was not built";
        return bytes;
    }

    std::unique_ptr<LibretroHost> core(bool fresh = false, bool log_interface = true) {
        return std::make_unique<LibretroHost>(TAVO_LIBRETRO_CORE, system, fresh ? dir.path("") : "", log_interface);
    }

    // The desktop program on the same images, headless, in its own folder ("game.bin" there).
    ProgramRun desktop_run(const std::string& rom, int frames, bool sound, const std::string& extra = "") {
        write_file(desktop + "/game.bin", image(rom));
        write_file(desktop + "/bios.bin", image(BIOS));
        write_file(desktop + "/sound.bin", image(SOUND));
        return run_tavo(desktop, "--headless --frames " + std::to_string(frames) + " " + extra +
                                     " game.bin bios.bin" + (sound ? " sound.bin" : ""));
    }
    std::vector<uint8_t> desktop_file(const std::string& name) { return read_file(desktop + "/" + name); }
};

// ---- Picture, sound and the pad ----------------------------------------------------------

struct SameAsDesktopCase {
    const char* name;
    std::string rom;
    int frames;
    bool sound;
};

TEST_F(LibretroCore, PictureAndSoundEqualTheDesktopProgramsFrameImageAndRecording) {
    const SameAsDesktopCase cases[] = {
        {"demo", DEMO, 240, true},                   // four seconds: music and the start counter
        {"video scene", cart("video_scene"), 20, false}, // every layer kind, drawn by then
    };
    for (const SameAsDesktopCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun r = desktop_run(c.rom, c.frames, c.sound, "--wav out.wav");
        ASSERT_EQ(r.status, 0) << r.out;
        std::filesystem::remove(desktop + "/game.sav");
        install_firmware(c.sound);

        auto host = core();
        retro_system_av_info av = host->av_info();
        EXPECT_EQ(av.geometry.base_width, unsigned(FRAME_W));
        EXPECT_EQ(av.geometry.base_height, unsigned(FRAME_H));
        EXPECT_DOUBLE_EQ(av.timing.fps, 16000000.0 / 266419.0);
        EXPECT_EQ(av.timing.sample_rate, 48000.0);
        ASSERT_TRUE(host->load(image(c.rom)));
        EXPECT_EQ(host->pixel_format, RETRO_PIXEL_FORMAT_XRGB8888);
        std::vector<int16_t> samples;
        for (int i = 0; i < c.frames; i++) {
            host->run();
            ASSERT_EQ(host->audio_batch_calls, 1) << "one batch a frame, frame " << i;
            std::vector<int16_t> s = host->take_samples();
            samples.insert(samples.end(), s.begin(), s.end());
        }
        ASSERT_EQ(host->width, unsigned(FRAME_W));
        ASSERT_EQ(host->height, unsigned(FRAME_H));
        std::vector<uint8_t> bmp = desktop_file("output_display.bmp");
        ASSERT_EQ(bmp.size(), 122934u);
        EXPECT_EQ(differing_pixels(host->picture, bmp), 0);

        // The desktop records the same samples at the same rate; silence without sound firmware,
        // 48000 stereo frames a second at the console's frame rate either way.
        if (c.sound) {
            std::vector<uint8_t> wav = desktop_file("out.wav");
            ASSERT_GT(wav.size(), WAV_HEADER);
            std::vector<int16_t> recorded((wav.size() - WAV_HEADER) / 2);
            std::memcpy(recorded.data(), wav.data() + WAV_HEADER, recorded.size() * 2);
            EXPECT_EQ(samples, recorded) << "core " << samples.size() << " samples, desktop " << recorded.size();
        } else {
            EXPECT_EQ(std::count(samples.begin(), samples.end(), 0), std::ptrdiff_t(samples.size()));
        }
        // The sound keeps the console's time: within one frame's worth of samples of the rate.
        double seconds = c.frames / av.timing.fps;
        EXPECT_NEAR(double(samples.size() / 2), seconds * 48000, 48000 / av.timing.fps);
    }
}

TEST_F(LibretroCore, RetroPadButtonsReachTheConsoleAsTheDesktopKeysDo) {
    // RetroArch's default keyboard puts B on z, A on x, Y on a, X on s, L on q, R on w, Start on
    // Return: the desktop player's keys for A, B, C, D, L, R and Start.
    struct Button {
        unsigned retro_id;
        uint16_t pad;
        const char* name;
    };
    const Button buttons[] = {
        {RETRO_DEVICE_ID_JOYPAD_B, Machine::PAD_A, "A"},         {RETRO_DEVICE_ID_JOYPAD_A, Machine::PAD_B, "B"},
        {RETRO_DEVICE_ID_JOYPAD_Y, Machine::PAD_C, "C"},         {RETRO_DEVICE_ID_JOYPAD_X, Machine::PAD_D, "D"},
        {RETRO_DEVICE_ID_JOYPAD_L, Machine::PAD_L, "L"},         {RETRO_DEVICE_ID_JOYPAD_R, Machine::PAD_R, "R"},
        {RETRO_DEVICE_ID_JOYPAD_START, Machine::PAD_START, "Start"}, {RETRO_DEVICE_ID_JOYPAD_UP, Machine::PAD_UP, "Up"},
        {RETRO_DEVICE_ID_JOYPAD_DOWN, Machine::PAD_DOWN, "Down"}, {RETRO_DEVICE_ID_JOYPAD_LEFT, Machine::PAD_LEFT, "Left"},
        {RETRO_DEVICE_ID_JOYPAD_RIGHT, Machine::PAD_RIGHT, "Right"},
    };
    auto host = core();
    ASSERT_TRUE(host->load(image(cart("pad_echo"))));
    std::span<uint8_t> sram = host->memory(RETRO_MEMORY_SAVE_RAM);
    ASSERT_EQ(sram.size(), 0x1000u);
    // The cartridge copies the pad registers to save RAM; the bits come back out of their layout.
    auto pad_seen = [&] {
        uint16_t d0 = uint16_t(sram[0] << 8 | sram[1]), d1 = uint16_t(sram[2] << 8 | sram[3]);
        return uint16_t((d0 & 0xF) | ((d0 >> 8) & 0xF) << 4 | (d1 & 0xFF) << 8) & Machine::PAD_BUTTONS;
    };
    host->run();
    EXPECT_EQ(pad_seen(), 0);
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.name);
        host->joypad = 1u << b.retro_id;
        host->run();
        EXPECT_EQ(pad_seen(), b.pad);
        // The front end's menu names the button as the console does.
        bool described = false;
        for (size_t i = 0; i < host->descriptors.size(); i++)
            described |= host->descriptors[i].id == b.retro_id && host->descriptor_names[i] == b.name;
        EXPECT_TRUE(described);
    }
    host->joypad = 0;
    host->run();
    EXPECT_EQ(pad_seen(), 0);
    EXPECT_EQ(host->descriptors.size(), std::size(buttons));

    // Work RAM and save RAM at their console addresses, the same bytes the memory calls give.
    std::span<uint8_t> ram = host->memory(RETRO_MEMORY_SYSTEM_RAM);
    ASSERT_EQ(ram.size(), Machine::RAM_SIZE);
    ASSERT_EQ(host->memory_maps.size(), 2u);
    EXPECT_EQ(host->memory_maps[0].start, Machine::RAM_ADDR);
    EXPECT_EQ(host->memory_maps[0].ptr, ram.data());
    EXPECT_EQ(host->memory_maps[0].len, ram.size());
    EXPECT_EQ(host->memory_maps[1].start, Machine::SRAM_ADDR);
    EXPECT_EQ(host->memory_maps[1].ptr, sram.data());
    EXPECT_EQ(host->memory_maps[1].len, sram.size());
}

// ---- Save RAM and power ----------------------------------------------------------------------

TEST_F(LibretroCore, SaveRamIsTheDesktopSaveFileAndSurvivesUnloadLoadAndReset) {
    // The demo counts its starts in save RAM and shows the count: two desktop starts.
    constexpr int FRAMES = 30;
    std::vector<uint8_t> sav[2], bmp[2];
    for (int i = 0; i < 2; i++) {
        ProgramRun r = desktop_run(DEMO, FRAMES, true);
        ASSERT_EQ(r.status, 0) << r.out;
        sav[i] = desktop_file("game.sav");
        bmp[i] = desktop_file("output_display.bmp");
    }
    ASSERT_EQ(sav[0].size(), Machine::sram_file_size(image(DEMO)));
    ASSERT_NE(sav[0], sav[1]);

    auto host = core();
    auto run = [&] {
        for (int i = 0; i < FRAMES; i++)
            host->run();
    };
    auto save_ram = [&] {
        std::span<uint8_t> s = host->memory(RETRO_MEMORY_SAVE_RAM);
        return std::vector<uint8_t>(s.begin(), s.end());
    };
    ASSERT_TRUE(host->load(image(DEMO)));
    run();
    std::vector<uint8_t> first = save_ram();
    EXPECT_EQ(first, sav[0]) << "a fresh save RAM, one start";
    EXPECT_EQ(differing_pixels(host->picture, bmp[0]), 0);

    // RetroArch writes the save RAM as the .srm file at unload and copies it back in after the
    // next load, before the first frame.
    host->unload();
    ASSERT_TRUE(host->load(image(DEMO)));
    std::span<uint8_t> buffer = host->memory(RETRO_MEMORY_SAVE_RAM);
    ASSERT_EQ(buffer.size(), first.size());
    std::copy(first.begin(), first.end(), buffer.begin());
    run();
    EXPECT_EQ(save_ram(), sav[1]) << "the second start, as the desktop's";
    EXPECT_EQ(differing_pixels(host->picture, bmp[1]), 0);

    // Reset is the power switch: the save RAM as it is now, everything else from power-on.
    host->unload();
    ASSERT_TRUE(host->load(image(DEMO)));
    run();
    ASSERT_EQ(save_ram(), sav[0]);
    host->reset();
    run();
    EXPECT_EQ(save_ram(), sav[1]) << "power-on, then reset: two starts";
    EXPECT_EQ(differing_pixels(host->picture, bmp[1]), 0);
    EXPECT_EQ(host->memory_maps.at(1).ptr, host->memory(RETRO_MEMORY_SAVE_RAM).data());
}

// ---- States ----------------------------------------------------------------------------------

TEST_F(LibretroCore, AStateReplaysTheSameFramesSamplesAndSaveRam) {
    constexpr int BEFORE = 50, AFTER = 120;
    auto host = core();
    ASSERT_TRUE(host->load(image(DEMO)));
    const size_t size = host->serialize_size();
    ASSERT_GT(size, 0u);
    run_digest(*host, BEFORE);
    std::vector<uint8_t> state = host->serialize();
    ASSERT_EQ(state.size(), size);
    Digest first = run_digest(*host, AFTER, BEFORE);
    std::vector<uint8_t> end_state = host->serialize();

    ASSERT_TRUE(host->unserialize(state));
    Digest again = run_digest(*host, AFTER, BEFORE);
    EXPECT_EQ(again, first);
    EXPECT_EQ(host->serialize(), end_state);

    // In another instance, from the state alone.
    auto other = core(true);
    ASSERT_TRUE(other->load(image(DEMO)));
    ASSERT_TRUE(other->unserialize(state));
    EXPECT_EQ(run_digest(*other, AFTER, BEFORE), first);
}

TEST_F(LibretroCore, ADesktopStateFileLoadsAndRunsOnAsInTheDesktopProgram) {
    ProgramRun saved = desktop_run(DEMO, 30, true, "--save-state desk.state");
    ASSERT_EQ(saved.status, 0) << saved.out;
    ProgramRun loaded = desktop_run(DEMO, 40, true, "--load-state desk.state");
    ASSERT_EQ(loaded.status, 0) << loaded.out;

    auto host = core();
    ASSERT_TRUE(host->load(image(DEMO)));
    std::vector<uint8_t> file = desktop_file("desk.state");
    ASSERT_LT(file.size(), host->serialize_size()) << "a compressed state file";
    ASSERT_TRUE(host->unserialize(file));
    for (int i = 0; i < 40; i++)
        host->run();
    EXPECT_EQ(differing_pixels(host->picture, desktop_file("output_display.bmp")), 0);
}

TEST_F(LibretroCore, ARefusedStateReturnsFalseAndChangesNothing) {
    auto host = core();
    ASSERT_TRUE(host->load(image(DEMO)));
    run_digest(*host, 40);
    std::vector<uint8_t> good = host->serialize();

    auto scene = core(true);
    ASSERT_TRUE(scene->load(image(cart("video_scene"))));
    run_digest(*scene, 5);
    std::vector<uint8_t> foreign = scene->serialize();

    std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    std::vector<uint8_t> zeros(good.size(), 0);
    std::vector<uint8_t> garbage(good.size());
    for (size_t i = 0; i < garbage.size(); i++)
        garbage[i] = uint8_t(i * 131 + 7);
    std::vector<uint8_t> header_only(good.begin(), good.begin() + 64);
    const std::pair<const char*, std::vector<uint8_t>*> bad[] = {
        {"truncated", &truncated}, {"another cartridge's", &foreign}, {"zeros", &zeros},
        {"garbage", &garbage},     {"a header only", &header_only},
    };

    run_digest(*host, 10);
    std::vector<uint8_t> before = host->serialize();
    Digest reference = run_digest(*host, 30);
    for (auto [name, bytes] : bad) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(host->unserialize(before));
        EXPECT_FALSE(host->unserialize(*bytes));
        EXPECT_EQ(host->serialize(), before);
        EXPECT_EQ(run_digest(*host, 30), reference);
    }
    EXPECT_FALSE(host->unserialize({})) << "an empty state";
}

// ---- Loading -----------------------------------------------------------------------------------

TEST_F(LibretroCore, MissingFirmwareIsRefusedNamingTheFileAndFolder) {
    std::filesystem::remove(system + "/loopy_bios.bin");
    auto host = core();
    EXPECT_FALSE(host->load(image(DEMO)));
    ASSERT_EQ(host->messages.size(), 1u);
    EXPECT_NE(host->messages[0].find("loopy_bios.bin"), std::string::npos) << host->messages[0];
    EXPECT_NE(host->messages[0].find(system), std::string::npos) << host->messages[0];
    int lines = 0;
    for (const std::string& line : host->log_lines)
        lines += line.find("loopy_bios.bin") != std::string::npos;
    EXPECT_EQ(lines, 1);

    // Once the file is there, the same core loads the game.
    install_firmware(false);
    ASSERT_TRUE(host->load(image(DEMO)));
    host->run();
    EXPECT_EQ(host->messages.size(), 1u);
    bool silent = false;
    for (const std::string& line : host->log_lines)
        silent |= line.find("loopy_sound.bin") != std::string::npos;
    EXPECT_TRUE(silent) << "the missing sound firmware is logged";
}

TEST_F(LibretroCore, ASecondCartridgeRunsAsInAFreshProcess) {
    const std::pair<std::string, std::string> orders[] = {{DEMO, cart("video_scene")}, {cart("video_scene"), DEMO}};
    for (const auto& [first, second] : orders) {
        SCOPED_TRACE(first + " then " + second);
        auto host = core();
        ASSERT_TRUE(host->load(image(first)));
        run_digest(*host, 60);
        host->unload();
        ASSERT_TRUE(host->load(image(second)));
        size_t size = host->serialize_size();
        Digest after = run_digest(*host, 90);
        std::vector<uint8_t> state_after = host->serialize();

        auto fresh = core(true);
        ASSERT_TRUE(fresh->load(image(second)));
        EXPECT_EQ(fresh->serialize_size(), size);
        EXPECT_EQ(run_digest(*fresh, 90), after);
        EXPECT_EQ(fresh->serialize(), state_after);
    }
}

TEST_F(LibretroCore, PrintsNothingOnStandardOutputAndLogsToTheFrontEndOrStandardError) {
    for (bool log_interface : {true, false}) {
        SCOPED_TRACE(log_interface ? "with a log interface" : "without one");
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        std::vector<std::string> lines;
        {
            auto host = core(false, log_interface);
            install_firmware(false); // one line of the core's own: the game runs silently
            if (host->load(image(DEMO))) {
                run_digest(*host, 60);
                std::vector<uint8_t> state = host->serialize();
                host->unserialize(state);
                host->unserialize(std::vector<uint8_t>(100, 1)); // and one for the refusal
            }
            lines = host->log_lines;
        }
        std::fflush(stdout);
        std::string out = ::testing::internal::GetCapturedStdout();
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, "");
        std::string logged;
        for (const std::string& line : lines)
            logged += line;
        // The core's lines about the missing sound firmware and the refused state.
        for (const char* expected : {"loopy_sound.bin", "nothing changed"}) {
            EXPECT_NE((log_interface ? logged : err).find(expected), std::string::npos) << expected;
            EXPECT_EQ((log_interface ? err : logged).find(expected), std::string::npos) << expected;
        }
    }
}

} // namespace
