// Damaged, foreign and unreadable state files are refused with their reason, and the machine
// that tried to load them is left exactly as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "frontend/state_file.h"
#include "machine/save_state.h"
#include "machine/system.h"
#include "base/timing.h"
#include "devices/sound/synth.h"
#include "devices/sound/upd937.h"
#include "state/machine_fixture.h"
#include "temp_dir.h"

namespace {

constexpr size_t VERSION_OFFSET = 8; // after the magic
constexpr size_t EMULATOR_TEXT = 8 + 4 + 4 + 2;
constexpr size_t SECTION_HEAD = 12; // tag, length of the fields, length as stored

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void put_le32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Where the header ends and each section starts, found by walking the lengths.
struct Layout {
    size_t header_end = 0;      // first byte of the first section
    size_t checksum_at = 0;     // the header's own hash
    std::vector<size_t> starts; // each section's tag
    std::vector<size_t> stored; // each section's stored bytes
};

Layout layout_of(const std::vector<uint8_t>& b) {
    Layout l;
    size_t text = b[EMULATOR_TEXT - 2] | b[EMULATOR_TEXT - 1] << 8;
    l.checksum_at = EMULATOR_TEXT + text + 3 * 8 + 8 + 4;
    l.header_end = l.checksum_at + 8;
    for (size_t at = l.header_end; at < b.size(); at += SECTION_HEAD + le32(b, at + 8)) {
        l.starts.push_back(at);
        l.stored.push_back(at + SECTION_HEAD);
    }
    return l;
}

// Rewrites the header's hash after a deliberate change, so the change itself is what is judged.
void reseal(std::vector<uint8_t>& b) {
    Layout l = layout_of(b);
    uint64_t h = SaveState::hash_bytes(b.data(), l.checksum_at);
    for (int i = 0; i < 8; i++)
        b[l.checksum_at + static_cast<size_t>(i)] = static_cast<uint8_t>(h >> (8 * i));
}

struct DamagedStates : ::testing::Test {
    TempDir dir;
    std::vector<uint8_t> good;

    void SetUp() override {
        StateTest::start(StateTest::make_config(StateTest::demo_path()));
        for (int i = 0; i < 30; i++)
            System::run_frame();
        ASSERT_TRUE(StateFile::save(dir.path("good.state")));
        good = read_file(dir.path("good.state"));
        for (int i = 0; i < 7; i++) // the machine moves on from the saved state
            System::run_frame();
    }
    void TearDown() override { System::shutdown(); }

    // Loads `path`: it must be refused for `reason`, with one line naming the file, and leave
    // the machine exactly as it was.
    void expect_refused(const std::string& path, const std::string& reason) {
        SCOPED_TRACE(reason);
        std::vector<uint8_t> before = System::capture_state();
        int64_t frame = System::frame_number();
        ::testing::internal::CaptureStdout();
        std::optional<std::string> error = StateFile::load(path);
        std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->rfind(reason, 0), 0u) << *error;
        EXPECT_EQ(out, "Cannot load state " + path + ": " + *error + "\n");
        EXPECT_EQ(System::frame_number(), frame);
        EXPECT_TRUE(System::capture_state() == before) << "the machine changed";
    }
};

TEST_F(DamagedStates, EachDamageIsRefusedWithItsReason) {
    Layout l = layout_of(good);
    ASSERT_EQ(l.starts.size(), 8u);
    const char* tags[] = {"CPU", "PERI", "MEM", "SRAM", "PAD", "VID", "SCHD", "SND"};

    struct Case {
        std::string name;
        std::string reason;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    std::vector<Case> cases = {
        {"empty", "empty file", [](auto& b) { b.clear(); }},
        {"magic", "not a Tavo save state", [](auto& b) { b[0] ^= 0x01; }},
        {"cut-in-magic", "not a Tavo save state", [](auto& b) { b.resize(5); }},
        {"cut-in-header", "header truncated", [](auto& b) { b.resize(30); }},
        {"cut-after-header", "truncated before section CPU", [&](auto& b) { b.resize(l.header_end); }},
        {"text-flip", "header damaged", [](auto& b) { b[EMULATOR_TEXT] ^= 0x20; }},
        {"frame-flip", "header damaged", [&](auto& b) { b[l.checksum_at - 6] ^= 0x04; }},
        {"checksum-flip", "header damaged", [&](auto& b) { b[l.checksum_at] ^= 0x80; }},
        {"newer", "made by a newer Tavo (format version 2)",
         [](auto& b) {
             put_le32(b, VERSION_OFFSET, 2);
             reseal(b);
         }},
        {"older", "format version 0 is no longer read", [](auto& b) { put_le32(b, VERSION_OFFSET, 0); }},
        {"trailing", "1 bytes after the last section", [](auto& b) { b.push_back(0); }},
        {"oversized", "section CPU oversized", [&](auto& b) { put_le32(b, l.starts[0] + 8, 0x7FFFFFFF); }},
        {"renamed", "section PERI missing or out of order", [&](auto& b) { b[l.starts[1]] = 'X'; }},
    };
    for (size_t i = 0; i < l.starts.size(); i++) {
        size_t end = i + 1 < l.starts.size() ? l.starts[i + 1] : good.size();
        size_t middle = (l.stored[i] + end) / 2;
        cases.push_back({std::string("flip-") + tags[i], std::string("section ") + tags[i] + " damaged",
                         [middle](auto& b) { b[middle] ^= 0x10; }});
        cases.push_back({std::string("cut-") + tags[i], std::string("section ") + tags[i] + " truncated",
                         [middle](auto& b) { b.resize(middle); }});
    }
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        c.damage(bad);
        std::string path = dir.path(c.name + ".state");
        write_file(path, bad);
        expect_refused(path, c.reason);
    }
    std::filesystem::create_directory(dir.path("folder.state"));
    expect_refused(dir.path("folder.state"), "is a directory");
    expect_refused(dir.path("missing.state"), "No such file or directory");
}

TEST_F(DamagedStates, StateOfAnotherCartridgeOrFirmwareIsRefused) {
    System::shutdown();
    MachineConfig other = StateTest::make_config("video_scene");
    StateTest::start(other);
    System::run_frame();
    expect_refused(dir.path("good.state"), "made with another cartridge");
    System::shutdown();

    MachineConfig firmware = StateTest::make_config(StateTest::demo_path());
    firmware.bios[0] ^= 1;
    StateTest::start(firmware);
    expect_refused(dir.path("good.state"), "made with another firmware image");
    System::shutdown();

    firmware = StateTest::make_config(StateTest::demo_path());
    firmware.sound_bios.clear();
    StateTest::start(firmware);
    expect_refused(dir.path("good.state"), "made with another sound firmware image");
}

// A well-formed state whose values break what the machine relies on: the checks on ranges,
// counts and links refuse it before it reaches the machine.
TEST_F(DamagedStates, ValuesOutOfRangeAreRefused) {
    std::vector<uint8_t> state = System::capture_state();
    Layout l = layout_of(state);
    constexpr size_t SR_OFFSET = 22 * 4; // after R0-R15, PC, PR, MACL, MACH, GBR, VBR
    constexpr size_t VISIBLE_LINES = 0x20000 + 0x10000 + 3 * 0x200 + 2 * 256 * 240 + 1;
    constexpr size_t SCHD_FUNC_COUNT = 8; // after the timestamp
    struct Case {
        const char* reason;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"section CPU: status register has bits that cannot be set",
         [&](auto& b) { put_le32(b, l.stored[0] + SR_OFFSET, 0xFFFFFFFF); }},
        {"section VID: visible line count 300", [&](auto& b) { put_le32(b, l.stored[5] + VISIBLE_LINES, 300); }},
        {"section SCHD: function count out of range (100000)",
         [&](auto& b) { put_le32(b, l.stored[6] + SCHD_FUNC_COUNT, 100000); }},
        {"section SND: a flag holds 2", [&](auto& b) { b[l.stored[7]] = 2; }},
        {"section PAD: 1 bytes too many",
         [&](auto& b) {
             b.insert(b.begin() + static_cast<std::ptrdiff_t>(l.stored[4]), 0);
             put_le32(b, l.starts[4] + 4, 3);
             put_le32(b, l.starts[4] + 8, 3);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<uint8_t> bad = state;
        c.damage(bad);
        std::vector<uint8_t> before = System::capture_state();
        std::optional<std::string> error = System::restore_state(bad);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, c.reason);
        EXPECT_TRUE(System::capture_state() == before);
    }
    EXPECT_EQ(System::restore_state(state), std::nullopt) << "the undamaged state loads";
}

// A scheduler without the line clock's event would never end a frame: refused.
TEST_F(DamagedStates, AStateWithoutTheLineClockIsRefused) {
    std::vector<uint8_t> state = System::capture_state();
    Timing::FuncHandle line = Timing::find_func("Video::inc_vcount");
    Timing::Event* clock = nullptr;
    for (Timing::Event& e : Timing::state.timer.events)
        if (e.func == line)
            clock = &e;
    ASSERT_NE(clock, nullptr);
    clock->func = Timing::find_func("Video::start_hsync");
    std::vector<uint8_t> bad = System::capture_state();
    ASSERT_EQ(System::restore_state(state), std::nullopt);
    std::vector<uint8_t> before = System::capture_state();
    std::optional<std::string> error = System::restore_state(bad);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, "line clock events: 0");
    EXPECT_TRUE(System::capture_state() == before);
}

// A voice's envelope step past anything its tables hold: the synthesiser would overflow
// subtracting it, so the loader refuses it. The field is found by giving it a marker value.
TEST_F(DamagedStates, AVoiceFieldOutsideItsRangeIsRefused) {
    Sound::Upd937* chip = Sound::get_chip();
    ASSERT_NE(chip, nullptr);
    constexpr int MARKER = 0x5A17C3E1;
    std::vector<uint8_t> state = System::capture_state();
    int kept = chip->synth->voices[3].env_step;
    chip->synth->voices[3].env_step = MARKER;
    std::vector<uint8_t> marked = System::capture_state();
    chip->synth->voices[3].env_step = kept;
    size_t at = 0;
    for (size_t i = 0; i + 4 <= marked.size() && !at; i++)
        if (marked[i] == 0xE1 && marked[i + 1] == 0xC3 && marked[i + 2] == 0x17 && marked[i + 3] == 0x5A)
            at = i;
    ASSERT_NE(at, 0u);
    std::vector<uint8_t> bad = state;
    put_le32(bad, at, 0x80000000);
    std::vector<uint8_t> before = System::capture_state();
    std::optional<std::string> error = System::restore_state(bad);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, "section SND: envelope step out of range (-2147483648)");
    EXPECT_TRUE(System::capture_state() == before);
}

} // namespace
