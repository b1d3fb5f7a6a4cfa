// What the log prints by default and with its trace categories switched on, and how it holds
// back floods of repeated lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/log.h"
#include "log_traces.h"
#include "captured_output.h"

namespace {

// Notices remember what they have already shown, so they are cleared before and after each test;
// otherwise a notice printed by one test would be silent in the next.
struct LogTest : ::testing::Test {
    void SetUp() override { Log::reset_notices(); }
    void TearDown() override { Log::reset_notices(); }


    static int count(const std::string& text, const std::string& what) { return count_of(text, what); }

    // Calls end_frame once per frame of a whole window, so any counts held back in the window that
    // is open are printed.
    static void end_window() {
        for (uint32_t i = 0; i < Log::WINDOW_FRAMES; i++)
            Log::end_frame();
    }
};

TEST_F(LogTest, CategoryListsNameTheModulesAndUnknownNamesAreRefused) {
    using namespace Log;
    struct Case {
        const char* list;
        uint32_t mask;
    };
    // An empty list gives mask 0, each listed name ORs in its bit, and the seven names other than
    // trace together make VERBOSE.
    const Case good[] = {
        {"", 0},
        {"video", bit(VIDEO)},
        {"video,serial", bit(VIDEO) | bit(SERIAL)},
        {"sh2,ocpm,io,serial,timer,video,sound", VERBOSE},
        {"trace", bit(TRACE)},
    };
    for (const Case& c : good) {
        std::string bad;
        EXPECT_EQ(parse_categories(c.list, bad), c.mask) << c.list;
    }
    struct Bad {
        const char* list;
        const char* name;
    };
    // On failure the first unknown entry is put in bad: names are case-sensitive, an empty entry
    // between two commas is reported as an empty name, and "all" is not a category.
    const Bad wrong[] = {{"videos", "videos"}, {"video,Serial", "Serial"}, {"video,,serial", ""}, {"all", "all"}};
    for (const Bad& c : wrong) {
        std::string bad;
        EXPECT_FALSE(parse_categories(c.list, bad)) << c.list;
        EXPECT_EQ(bad, c.name) << c.list;
    }
    // The list is in a fixed order, with trace second, between sh2 and ocpm.
    EXPECT_EQ(names(), "sh2, trace, ocpm, io, serial, timer, video, sound");
    EXPECT_EQ(VERBOSE & bit(TRACE), 0u) << "-v leaves the per-instruction trace off";
}

TEST_F(LogTest, TracesPrintOnlyForTheirCategoryWhileFactsAndFirstNoticesAlwaysDo) {
    struct Case {
        uint32_t mask;
        const char* expected;
    };
    // Even at mask 0, print and the first notice appear, and the second identical notice prints
    // nothing; VIDEO adds the VSYNC line and VERBOSE adds the serial line too.
    const Case cases[] = {
        {0, "Loaded\n[Timer] notice: mode 3 is not modelled\n"},
        {Log::bit(Log::VIDEO), "[Video] VSYNC start\nLoaded\n[Timer] notice: mode 3 is not modelled\n"},
        {Log::VERBOSE, "[Video] VSYNC start\n[Serial] port1 tx 90\nLoaded\n[Timer] notice: mode 3 is not modelled\n"},
    };
    for (const Case& c : cases) {
        // All three cases use the same notice text, so without this reset only the first case
        // would see its notice line.
        Log::reset_notices();
        ScopedTraces traces(c.mask);
        std::string out = output_of([] {
            Log::trace(Log::VIDEO, "[Video] ", "VSYNC start\n");
            // The arguments 1 and 0x90 format as "port1 tx 90".
            Log::trace(Log::SERIAL, "[Serial] ", "port%d tx %02X\n", 1, 0x90);
            Log::print("", "Loaded\n");
            Log::notice("[Timer] ", "mode 3 is not modelled");
            Log::notice("[Timer] ", "mode 3 is not modelled");
        });
        EXPECT_EQ(out, c.expected) << "mask " << c.mask;
    }
}

// Each address makes its own line, so the two alternating lines are limited and counted
// separately: REPEAT_LIMIT of each print, and the other 150 of each are held back.
TEST_F(LogTest, ALineRepeatedPastTheLimitIsCountedAndReportedOncePerWindow) {
    ScopedTraces traces(Log::bit(Log::SH2));
    constexpr uint32_t EXTRA = 150;
    auto flood = [] {
        for (uint32_t i = 0; i < Log::REPEAT_LIMIT + EXTRA; i++) {
            Log::trace(Log::SH2, "[SH2] ", "unmapped read16 %08X\n", 0x03000000u);
            Log::trace(Log::SH2, "[SH2] ", "unmapped read16 %08X\n", 0x03000002u);
        }
    };
    std::string out = output_of([&] {
        flood();
        // This stops one frame short of the window's end, so no report may have appeared yet.
        for (uint32_t i = 0; i + 1 < Log::WINDOW_FRAMES; i++)
            Log::end_frame();
    });
    EXPECT_EQ(count(out, "[SH2] unmapped read16 03000000\n"), int(Log::REPEAT_LIMIT));
    EXPECT_EQ(count(out, "[SH2] unmapped read16 03000002\n"), int(Log::REPEAT_LIMIT)) << "each address has its own";
    EXPECT_EQ(count(out, "repeated"), 0) << "the count waits for the end of the window";

    // The frame that closes the window prints one report per held-back line, two lines in all,
    // each with its count of 150.
    out = output_of([] { Log::end_frame(); });
    EXPECT_EQ(count(out, "\n"), 2) << out;
    EXPECT_EQ(count(out, "[SH2] unmapped read16 03000000 ... (repeated 150 times)\n"), 1) << out;
    EXPECT_EQ(count(out, "[SH2] unmapped read16 03000002 ... (repeated 150 times)\n"), 1) << out;
    // The counts were cleared with that report, so a further full window prints nothing.
    EXPECT_EQ(output_of([] { end_window(); }), "") << "nothing new was held back";

    // The next window prints the line again; a different value is a different line.
    out = output_of([] {
        // The first line printing again shows that the limit starts over with the window; each
        // write16 line carries a new value and so is a new line, and every one of them prints.
        Log::trace(Log::SH2, "[SH2] ", "unmapped read16 %08X\n", 0x03000000u);
        for (uint32_t v = 0; v < Log::REPEAT_LIMIT + EXTRA; v++)
            Log::trace(Log::SH2, "[SH2] ", "unmapped write16 %08X: %04X\n", 0x03000000u, v);
    });
    // An rfind at position 0 succeeds only if the output starts with that line.
    EXPECT_EQ(out.rfind("[SH2] unmapped read16 03000000\n", 0), 0u);
    EXPECT_EQ(count(out, "[SH2] unmapped write16 03000000: "), int(Log::REPEAT_LIMIT + EXTRA));
}

// A single format string fed new addresses each time prints only SITE_LIMIT lines. finish then
// adds one summary that repeats the last printed line, the one at address SITE_LIMIT - 1, with the
// 1000 dropped calls; that summary is the extra match.
TEST_F(LogTest, OneCallSiteFloodingWithEverNewAddressesIsCappedAndReportedAtTheEnd) {
    ScopedTraces traces(Log::bit(Log::OCPM));
    std::string out = output_of([] {
        for (uint32_t addr = 0; addr < Log::SITE_LIMIT + 1000; addr++)
            Log::trace(Log::OCPM, "[OCPM] ", "write32 %08X: %08X\n", addr, 0u);
        // A different format string in the same category has its own cap.
        Log::trace(Log::OCPM, "[OCPM] ", "read8 %08X\n", 0xE00u); // another call site still prints
        Log::finish();
    });
    EXPECT_EQ(count(out, "[OCPM] write32 "), int(Log::SITE_LIMIT) + 1);
    EXPECT_EQ(count(out, "[OCPM] read8 00000E00\n"), 1);
    char last[96];
    std::snprintf(last, sizeof last, "[OCPM] write32 %08X: 00000000 ... (and 1000 more like it)\n",
                  Log::SITE_LIMIT - 1);
    EXPECT_NE(out.find(last), std::string::npos) << out.substr(out.size() - 200);
}

// A thousand distinct notices under one prefix: the expected summary shows that notices 0 to 99
// print and the 900 after them are reported at the window's end.
TEST_F(LogTest, AGameReachingThousandsOfDistinctNoticesGetsAHundredAWindow) {
    std::string out = output_of([] {
        char what[64];
        for (int i = 0; i < 1000; i++) {
            std::snprintf(what, sizeof what, "unrecognized word at %d", i);
            Log::notice("[SH2] ", what);
        }
        // A notice under another prefix still prints while the SH2 notices are capped.
        Log::notice("[Video] ", "another module's notice still prints");
        end_window();
    });
    EXPECT_EQ(count(out, "[SH2] notice: unrecognized word at "), int(Log::REPEAT_LIMIT) + 1);
    EXPECT_NE(out.find("[SH2] notice: unrecognized word at 99 ... (and 900 more like it)\n"), std::string::npos);
    EXPECT_NE(out.find("[Video] notice: another module's notice still prints\n"), std::string::npos);
}

// Keys met lately are found without the full set; a key stays known however many others come
// between (more than any quick lookup keeps), and only a reset forgets it.
TEST_F(LogTest, ANoticeKeyIsFirstOnceUntilTheNoticesAreReset) {
    // first_time is true only for the first sighting of a text and key pair.
    EXPECT_TRUE(Log::first_time("unrecognized instr at", 0x1000));
    EXPECT_FALSE(Log::first_time("unrecognized instr at", 0x1000));
    // This adds 2048 other keys under the same text between the two checks.
    for (uint64_t addr = 0; addr < 4096; addr += 2)
        Log::first_time("unrecognized instr at", 0x2000 + addr);
    EXPECT_FALSE(Log::first_time("unrecognized instr at", 0x1000));
    EXPECT_FALSE(Log::first_time("unrecognized instr at", 0x2000 + 4094));
    // The same key under a different text is a new pair.
    EXPECT_TRUE(Log::first_time("another text", 0x1000));
    Log::reset_notices();
    EXPECT_TRUE(Log::first_time("unrecognized instr at", 0x1000));
    EXPECT_TRUE(Log::first_time("unrecognized instr at", 0x2000 + 4094));
}

} // namespace
