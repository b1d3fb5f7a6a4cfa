// A state file written by an earlier Tavo still loads, and today's Tavo writes the same fields for
// the same run. The fixture is the demo after 120 frames, saved by the tavo program:
//     cd <empty folder> && cp build/demo/demo.bin build/demo/bios.bin . &&
//     cp build/tools/soundfw/tavo_sound.bin sound.bin &&
//     build/src/sdl/tavo --headless --frames 120 --no-frame-image
//         --save-state demo_frame120.state demo.bin bios.bin sound.bin   (one line)
// It pins the format: a change to what a section holds shows here as a difference. Make it again
// only when the demo or its firmware change (the state names their hashes), never to hide one.
#include <gtest/gtest.h>
#include <zstd.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/state_file.h"
#include "machine/save_state.h"
#include "machine/system.h"
#include "state/machine_fixture.h"
#include "temp_dir.h"

namespace {

const std::string FIXTURE = std::string(TAVO_SOURCE_DIR) + "/tests/state/fixtures/demo_frame120.state";
constexpr int FIXTURE_FRAMES = 120;
constexpr size_t HEADER_FIXED = 8 + 4 + 4; // magic, format version, flags
constexpr size_t SECTION_HEAD = 12;        // tag, length of the fields, length as stored

uint64_t le(const std::vector<uint8_t>& b, size_t at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = v << 8 | b.at(at + static_cast<size_t>(i));
    return v;
}

// A state file taken apart: the header fields a reader relies on and each section's fields,
// decompressed. The emulator version text is left out: it changes with every release.
struct Parsed {
    uint32_t version = 0;
    std::array<uint64_t, 3> hashes{};
    uint64_t frame = 0;
    std::vector<std::string> tags;
    std::vector<std::vector<uint8_t>> fields;
};

Parsed parse(const std::vector<uint8_t>& b) {
    Parsed p;
    p.version = static_cast<uint32_t>(le(b, 8, 4));
    const bool compressed = le(b, 12, 4) & SaveState::FLAG_COMPRESSED;
    size_t at = HEADER_FIXED;
    at += 2 + le(b, at, 2);
    for (uint64_t& h : p.hashes) {
        h = le(b, at, 8);
        at += 8;
    }
    p.frame = le(b, at, 8);
    const uint32_t count = static_cast<uint32_t>(le(b, at + 8, 4));
    at += 8 + 4 + 8; // frame, section count, header hash
    for (uint32_t i = 0; i < count; i++) {
        p.tags.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(at),
                            b.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const size_t raw = le(b, at + 4, 4), stored = le(b, at + 8, 4);
        const uint8_t* data = b.data() + at + SECTION_HEAD;
        std::vector<uint8_t> f(raw);
        if (compressed) {
            EXPECT_EQ(ZSTD_decompress(f.data(), f.size(), data, stored), raw) << p.tags.back();
        } else {
            f.assign(data, data + stored);
        }
        p.fields.push_back(std::move(f));
        at += SECTION_HEAD + stored;
    }
    EXPECT_EQ(at, b.size());
    return p;
}

// Section by section, so that a difference names its section and its first differing byte.
void expect_same_sections(const Parsed& got, const Parsed& want) {
    ASSERT_EQ(got.tags, want.tags);
    for (size_t i = 0; i < want.tags.size(); i++) {
        SCOPED_TRACE("section " + want.tags[i]);
        const std::vector<uint8_t>& g = got.fields[i];
        const std::vector<uint8_t>& w = want.fields[i];
        EXPECT_EQ(g.size(), w.size());
        size_t n = std::min(g.size(), w.size()), first = n;
        for (size_t k = 0; k < n && first == n; k++)
            if (g[k] != w[k])
                first = k;
        EXPECT_EQ(first, n) << "first differing byte";
    }
}

MachineConfig demo_config() {
    MachineConfig config = StateTest::make_config(StateTest::demo_path());
    config.bios = read_file(std::string(TAVO_BUILD_DIR) + "/demo/bios.bin");
    return config;
}

TEST(OldStateFile, LoadsAndIsWrittenBackWithTheSameFields) {
    const std::vector<uint8_t> file = read_file(FIXTURE);
    ASSERT_FALSE(file.empty()) << FIXTURE;
    const Parsed old = parse(file);
    ASSERT_EQ(old.version, SaveState::FORMAT_VERSION);
    ASSERT_EQ(old.frame, uint64_t(FIXTURE_FRAMES));

    StateTest::start(demo_config());
    ASSERT_EQ(System::restore_state(file), std::nullopt);
    EXPECT_EQ(System::frame_number(), FIXTURE_FRAMES);
    const Parsed again = parse(System::capture_state());
    EXPECT_EQ(again.version, old.version);
    EXPECT_EQ(again.hashes, old.hashes);
    EXPECT_EQ(again.frame, old.frame);
    expect_same_sections(again, old);
    System::shutdown();
}

// The same run as the fixture's, by the same program: the state it saves holds the same bytes.
TEST(OldStateFile, TheSameRunSavesTheSameState) {
    TempDir dir;
    for (auto [from, to] : {std::pair{std::string(TAVO_BUILD_DIR) + "/demo/demo.bin", "demo.bin"},
                            std::pair{std::string(TAVO_BUILD_DIR) + "/demo/bios.bin", "bios.bin"},
                            std::pair{std::string(TAVO_SOUND_FW), "sound.bin"}})
        write_file(dir.path(to), read_file(from));
    ProgramRun r = run_tavo(dir.root(), "--headless --frames " + std::to_string(FIXTURE_FRAMES) +
                                            " --no-frame-image --save-state demo.state demo.bin bios.bin sound.bin");
    ASSERT_EQ(r.status, 0) << r.out;
    const Parsed now = parse(read_file(dir.path("demo.state")));
    const Parsed old = parse(read_file(FIXTURE));
    EXPECT_EQ(now.version, old.version);
    EXPECT_EQ(now.hashes, old.hashes);
    EXPECT_EQ(now.frame, old.frame);
    expect_same_sections(now, old);
}

} // namespace
