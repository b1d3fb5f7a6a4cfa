// What the --gui window decides, apart from drawing it: the recent games, the firmware's checks and
// store, what a dropped file is taken for, where a read-only cartridge's save goes, where the demo
// is found, and the messages shown for a while.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "base/endian.h"
#include "frontend/data_folder.h"
#include "frontend/demo_files.h"
#include "frontend/file_kinds.h"
#include "frontend/firmware_store.h"
#include "frontend/notices.h"
#include "frontend/recent_games.h"
#include "machine/machine.h"
#include "sdl/debug_ui.h"
#include "temp_dir.h"

namespace {

// The list's paths in order, newest first, so whole lists compare in one check.
std::vector<std::string> paths(const RecentGames::List& list) {
    std::vector<std::string> out;
    for (const RecentGames::Entry& e : list.entries)
        out.push_back(e.path);
    return out;
}

// A zero-filled image with two big-endian words at offsets 16 and 20: the save RAM range's start
// and end, 0x02000000 to 0x02001FFF, 8192 bytes. The file-kind and firmware checks take this
// header for a cartridge.
std::vector<uint8_t> cartridge(size_t size = 0x1000) {
    std::vector<uint8_t> rom(size, 0);
    store_be32(&rom[16], 0x02000000);
    store_be32(&rom[20], 0x02001FFF);
    return rom;
}

// Copies exactly 8 bytes of magic, with no terminator, so magic must be at least 8 characters
// long.
std::vector<uint8_t> with_magic(const char* magic, size_t size) {
    std::vector<uint8_t> b(size, 0);
    std::copy(magic, magic + 8, b.begin());
    return b;
}

TEST(RecentGames, ReopeningMovesToTheTopWithoutRepeatsAndTheCapDropsTheOldest) {
    struct Case {
        const char* name;
        std::vector<std::string> opened; // in order, at times 1, 2, 3...
        std::vector<std::string> expected;
    };
    // 25 games opened in order 0 to 24. The cap keeps the twenty newest, 24 down to 5, so games 0
    // to 4 fall off.
    std::vector<std::string> many, newest_twenty;
    for (int i = 0; i < 25; i++)
        many.push_back("/g/" + std::to_string(i) + ".bin");
    for (int i = 24; i >= 5; i--)
        newest_twenty.push_back("/g/" + std::to_string(i) + ".bin");
    const Case cases[] = {
        {"newest first", {"/a.bin", "/b.bin"}, {"/b.bin", "/a.bin"}},
        {"reopened moves up", {"/a.bin", "/b.bin", "/c.bin", "/a.bin"}, {"/a.bin", "/c.bin", "/b.bin"}},
        {"the same twice is one entry", {"/a.bin", "/a.bin"}, {"/a.bin"}},
        {"the cap keeps the newest", many, newest_twenty},
        {"a path the file cannot hold is left out", {"/a.bin", "/tab\there.bin", "/new\nline.bin"}, {"/a.bin"}},
    };
    for (const Case& c : cases) {
        RecentGames::List list;
        // Each opening gets the next time, so a later opening always has a larger time.
        int64_t t = 1;
        for (const std::string& p : c.opened)
            RecentGames::played(list, p, t++);
        EXPECT_EQ(paths(list), c.expected) << c.name;
        // What is written reads back the same.
        RecentGames::List back = RecentGames::parse(RecentGames::format(list));
        EXPECT_EQ(paths(back), c.expected) << c.name;
    }
    // A reopened game takes the newer time, not only the newer place.
    RecentGames::List list;
    RecentGames::played(list, "/a.bin", 100);
    RecentGames::played(list, "/b.bin", 200);
    RecentGames::played(list, "/a.bin", 300);
    EXPECT_EQ(list.entries[0].played_at, 300); // the time of the last opening
    RecentGames::clear(list);
    EXPECT_TRUE(list.entries.empty());
}

// save leaves no .tmp file behind, and load gives back the folder, the times, a path with a space
// in it, and the newest-first order.
TEST(RecentGames, TheFileKeepsTimesAndTheFolderAndSurvivesDamage) {
    TempDir dir;
    RecentGames::List list;
    list.last_folder = "/home/p/games";
    RecentGames::played(list, "/home/p/games/a.bin", 1700000000);
    RecentGames::played(list, "/home/p/games/b b.bin", 1700000100);
    ASSERT_EQ(RecentGames::save(dir.path("recent.txt"), list), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(dir.path("recent.txt.tmp")));
    RecentGames::List back = RecentGames::load(dir.path("recent.txt"));
    EXPECT_EQ(back.last_folder, "/home/p/games");
    ASSERT_EQ(back.entries.size(), 2u);
    // b was opened 100 seconds after a, so it comes first.
    EXPECT_EQ(back.entries[0].path, "/home/p/games/b b.bin");
    EXPECT_EQ(back.entries[0].played_at, 1700000100);

    // Damaged lines cost only themselves; a repeated path keeps its newest place; a missing file
    // is an empty list.
    RecentGames::List damaged = RecentGames::parse("tavo-recent 1\ngame\tx\t/bad-time.bin\ngame\t5\n"
                                                   "garbage\ngame\t9\t/b.bin\ngame\t7\t/a.bin\ngame\t3\t/b.bin\n");
    EXPECT_EQ(paths(damaged), (std::vector<std::string>{"/b.bin", "/a.bin"}));
    EXPECT_EQ(damaged.entries[0].played_at, 9);
    EXPECT_TRUE(RecentGames::load(dir.path("none.txt")).entries.empty());
}

// The edges fall on whole units: 59 seconds is still "just now" while 60 is a minute, 86399 is 23
// hours, and a full day is "yesterday". A time in the future, as from a clock set back, reads as
// "just now".
TEST(RecentGames, AgeReadsAsAPlayerSaysIt) {
    const int64_t now = 1'800'000'000;
    const std::pair<int64_t, const char*> cases[] = {
        {0, "just now"},          {59, "just now"},          {60, "1 minute ago"},
        {3599, "59 minutes ago"}, {3600, "1 hour ago"},      {86399, "23 hours ago"},
        {86400, "yesterday"},     {2 * 86400, "2 days ago"}, {-30, "just now"}, // a clock set back
    };
    for (auto [ago, text] : cases)
        EXPECT_EQ(RecentGames::age(now - ago, now), text) << ago;
    EXPECT_EQ(RecentGames::age(1'700'000'000, now), "2023-11-14"); // past a month: the date
}

// check refuses with a reason that begins with the text listed. It tells firmware apart from the
// emulator's other files by their contents, not only by their size.
TEST(FirmwareStore, CandidatesAreCheckedBeforeTheyAreKept) {
    using FirmwareStore::Kind;
    // The sound firmware is accepted at this size, filled with one byte.
    const std::vector<uint8_t> bios(Machine::BIOS_SIZE, 0x11), sound(61664, 0x22);
    struct Case {
        const char* name;
        Kind kind;
        std::vector<uint8_t> bytes;
        const char* problem; // the start of the reason; null: accepted
    };
    const Case cases[] = {
        {"processor firmware", Kind::Processor, bios, nullptr},
        {"sound firmware", Kind::Sound, sound, nullptr},
        {"empty", Kind::Processor, {}, "is empty"},
        {"empty sound", Kind::Sound, {}, "is empty"},
        {"too short", Kind::Processor, std::vector<uint8_t>(6060, 1), "is 6060 bytes; the processor firmware is 32768"},
        {"too long", Kind::Processor, std::vector<uint8_t>(Machine::BIOS_SIZE + 1, 1), "is 32769 bytes"},
        {"a cartridge as processor firmware", Kind::Processor, cartridge(Machine::BIOS_SIZE), "is a cartridge"},
        {"a cartridge as sound firmware", Kind::Sound, cartridge(), "is a cartridge"},
        {"a state", Kind::Sound, with_magic("TAVOSTAT", 5000), "is a state file"},
        {"a movie", Kind::Processor, with_magic("TAVOMOVI", Machine::BIOS_SIZE), "is a movie"},
    };
    // rfind(prefix, 0) == 0 holds only when the reason starts with the expected text.
    for (const Case& c : cases) {
        std::optional<std::string> problem = FirmwareStore::check(c.kind, c.bytes);
        if (!c.problem) {
            EXPECT_EQ(problem, std::nullopt) << c.name;
            continue;
        }
        ASSERT_TRUE(problem) << c.name;
        EXPECT_EQ(problem->rfind(c.problem, 0), 0u) << c.name << ": " << *problem;
    }
}

TEST(FirmwareStore, AKeptCopyIsFoundAndARefusedOneLeavesTheOldCopy) {
    TempDir dir;
    using FirmwareStore::Kind;
    const std::string data = dir.path("data/tavo");
    // Before anything is installed, find gives an empty path.
    EXPECT_EQ(FirmwareStore::find(data, Kind::Processor), "");
    write_file(dir.path("bios.bin"), std::vector<uint8_t>(Machine::BIOS_SIZE, 0x11));
    write_file(dir.path("game.bin"), cartridge());
    ASSERT_EQ(FirmwareStore::install(data, Kind::Processor, dir.path("bios.bin")), std::nullopt);
    // install copies the checked file into firmware/ inside the data folder, creating that folder,
    // and find then returns the copy's path.
    EXPECT_EQ(FirmwareStore::find(data, Kind::Processor), data + "/firmware/bios.bin");
    EXPECT_EQ(read_file(data + "/firmware/bios.bin"), std::vector<uint8_t>(Machine::BIOS_SIZE, 0x11));
    EXPECT_EQ(FirmwareStore::find(data, Kind::Sound), "");

    // A refused install names the source file and leaves the copy kept earlier unchanged, as the
    // next read shows.
    std::optional<std::string> refused = FirmwareStore::install(data, Kind::Processor, dir.path("game.bin"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, dir.path("game.bin") + " is a cartridge, not firmware");
    EXPECT_EQ(read_file(data + "/firmware/bios.bin"), std::vector<uint8_t>(Machine::BIOS_SIZE, 0x11));
    refused = FirmwareStore::install(data, Kind::Sound, dir.path("missing.bin"));
    ASSERT_TRUE(refused);
    // A file that cannot be read is refused with a reason starting "Cannot read" and the path.
    EXPECT_EQ(refused->rfind("Cannot read " + dir.path("missing.bin"), 0), 0u) << *refused;
}

TEST(FileKinds, ADroppedFileIsTakenForWhatItsContentsSay) {
    struct Case {
        const char* name;
        std::string path;
        std::vector<uint8_t> bytes;
        FileKinds::Kind kind;
    };
    using K = FileKinds::Kind;
    // Start and end swapped, so the range ends below where it begins.
    std::vector<uint8_t> upside_down = cartridge();
    store_be32(&upside_down[16], 0x02001FFF);
    store_be32(&upside_down[20], 0x02000000);
    const Case cases[] = {
        {"cartridge", "game.bin", cartridge(), K::Cartridge},
        {"cartridge whatever its name", "game.sav.bak", cartridge(), K::Cartridge},
        {"state", "game.ss1", with_magic("TAVOSTAT", 9000), K::State},
        {"state named .bin", "x.bin", with_magic("TAVOSTAT", 9000), K::State},
        {"movie", "run.tmv", with_magic("TAVOMOVI", 300), K::Movie},
        {"save", "game.sav", std::vector<uint8_t>(8192, 0xFF), K::Save},
        {"save in capitals", "GAME.SAV", std::vector<uint8_t>(8192, 0), K::Save},
        {"processor firmware", "bios.rom", std::vector<uint8_t>(Machine::BIOS_SIZE, 7), K::ProcessorFirmware},
        {"a cartridge-sized firmware with a header is a cartridge", "x.bin", cartridge(Machine::BIOS_SIZE),
         K::Cartridge},
        {"save RAM range out of order", "x.bin", upside_down, K::Unsure},
        {"sound firmware: nothing to tell it by", "snd.bin", std::vector<uint8_t>(61664, 0), K::Unsure},
        {"shorter than a header", "x.bin", std::vector<uint8_t>(10, 0), K::Unsure},
        {"empty", "x.bin", {}, K::Empty},
    };
    // One folder for all cases; each file is removed after its case, since several cases reuse the
    // name x.bin.
    TempDir dir;
    for (const Case& c : cases) {
        write_file(dir.path(c.path), c.bytes);
        std::vector<uint8_t> head;
        uint64_t size = 0;
        // read_head gives the first bytes and the whole size, and classify weighs them with the
        // path. That is why an 8192-byte .sav counts as a save while the sound firmware, named
        // snd.bin, stays Unsure.
        ASSERT_TRUE(FileKinds::read_head(dir.path(c.path), head, size)) << c.name;
        EXPECT_EQ(size, c.bytes.size()) << c.name;
        EXPECT_EQ(FileKinds::classify(dir.path(c.path), head, size), c.kind) << c.name;
        std::filesystem::remove(dir.path(c.path));
    }
    std::vector<uint8_t> head;
    uint64_t size = 0;
    // A missing file and a folder both fail to read.
    EXPECT_FALSE(FileKinds::read_head(dir.path("missing.bin"), head, size));
    EXPECT_FALSE(FileKinds::read_head(dir.root().string(), head, size)); // a folder
}

// An absolute folder gets "/tavo" appended; an empty, null or relative one falls back to the home
// folder's .local/share/tavo; with neither folder there is no data folder at all.
TEST(DataFolder, TheFolderFollowsTheEnvironmentAndAReadOnlyCartridgeSavesThere) {
    EXPECT_EQ(DataFolder::path_from("/x/data", "/home/p"), "/x/data/tavo");
    EXPECT_EQ(DataFolder::path_from("", "/home/p"), "/home/p/.local/share/tavo");
    EXPECT_EQ(DataFolder::path_from(nullptr, "/home/p"), "/home/p/.local/share/tavo");
    EXPECT_EQ(DataFolder::path_from("relative", "/home/p"), "/home/p/.local/share/tavo");
    EXPECT_EQ(DataFolder::path_from(nullptr, nullptr), "");

    // With true the save stays beside the cartridge. With false it goes under saves/ in the data
    // folder, or stays beside the cartridge when there is no data folder.
    EXPECT_EQ(DataFolder::save_base("/games/a.bin", true, "/d/tavo"), "/games/a.bin");
    EXPECT_EQ(DataFolder::save_base("/usr/share/tavo/demo/demo.bin", false, "/d/tavo"), "/d/tavo/saves/demo.bin");
    EXPECT_EQ(DataFolder::save_base("/usr/share/tavo/demo/demo.bin", false, ""), "/usr/share/tavo/demo/demo.bin");
    TempDir dir;
    // The form without the flag, for a path in a folder the test owns, keeps the save beside the
    // cartridge.
    EXPECT_EQ(DataFolder::save_base(dir.path("a.bin"), "/d/tavo"), dir.path("a.bin"));
}

// find gives the paths with ".." folded away and says whether the installed copy was the one used.
TEST(DemoFiles, TheBuildTreeComesBeforeTheInstalledCopyAndBothNeedAllThreeFiles) {
    const std::set<std::string> build = {"/b/src/sdl/../../demo/demo.bin", "/b/src/sdl/../../demo/bios.bin",
                                         "/b/src/sdl/../../tools/soundfw/tavo_sound.bin"};
    const std::set<std::string> installed = {"/usr/bin/../share/tavo/demo/demo.bin",
                                             "/usr/bin/../share/tavo/demo/bios.bin",
                                             "/usr/bin/../share/tavo/demo/tavo_sound.bin"};
    // Builds an existence test over a fixed set of paths, so no real files are needed.
    auto in = [](std::set<std::string> files) { return [files](const std::string& p) { return files.count(p) > 0; }; };
    std::optional<DemoFiles::Paths> p = DemoFiles::find("/b/src/sdl", in(build));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->cartridge, "/b/demo/demo.bin");
    EXPECT_EQ(p->sound, "/b/tools/soundfw/tavo_sound.bin");
    EXPECT_FALSE(p->installed);
    p = DemoFiles::find("/usr/bin", in(installed));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->bios, "/usr/share/tavo/demo/bios.bin");
    EXPECT_TRUE(p->installed); // its save never goes beside it
    std::set<std::string> partial = installed;
    partial.erase("/usr/bin/../share/tavo/demo/tavo_sound.bin");
    // With one of the three files missing, nothing is found.
    EXPECT_FALSE(DemoFiles::find("/usr/bin", in(partial)));
    // An empty program folder finds nothing, even when the installed paths exist.
    EXPECT_FALSE(DemoFiles::find("", in(installed)));
}

// Posting a kind already shown drops the older message, and the new one goes to the end. expire
// removes a message once SHOW_NS has passed since it was posted: at 10 + SHOW_NS the screenshot
// goes, while the slot message posted at 20 stays.
TEST(Notices, ANewerMessageOfTheSameKindReplacesTheOlderAndAllExpire) {
    using Notices::Kind;
    Notices::State s;
    Notices::post(s, Kind::Slot, "saved slot 1", false, 0);
    Notices::post(s, Kind::Screenshot, "screenshot a-1.png", false, 10);
    Notices::post(s, Kind::Slot, "saved slot 2", false, 20);
    ASSERT_EQ(s.shown.size(), 2u);
    EXPECT_EQ(s.shown[0].text, "screenshot a-1.png");
    EXPECT_EQ(s.shown[1].text, "saved slot 2");
    Notices::expire(s, 10 + Notices::SHOW_NS);
    ASSERT_EQ(s.shown.size(), 1u);
    EXPECT_EQ(s.shown[0].text, "saved slot 2");
    Notices::expire(s, 20 + Notices::SHOW_NS);
    EXPECT_TRUE(s.shown.empty());
    // Many kinds at once: the oldest goes first.
    for (Kind k : {Kind::Slot, Kind::Screenshot, Kind::File, Kind::Firmware, Kind::Movie})
        Notices::post(s, k, "x", false, 0);
    // Five kinds are posted but only MAX_SHOWN stay. Screenshot at the front means only Slot, the
    // first posted, was dropped.
    EXPECT_EQ(s.shown.size(), Notices::MAX_SHOWN);
    EXPECT_EQ(s.shown.front().kind, Kind::Screenshot);
}

// fit takes the layout's size, the usable screen, a margin of 48 and the least size. For 1024x768
// the result is 1024 - 48 by 768 - 48, 976x720. For 640x480 the width 592 is raised to the least
// 640, while 432 stays because it is above 400.
TEST(DebugWindows, TheWindowShrinksToTheScreenButNotBelowItsLeast) {
    struct Case {
        DebugUi::Size usable, expected;
    };
    const Case cases[] = {
        {{1920, 1080}, {1400, 800}}, // room to spare: the size the layout is drawn for
        {{1024, 768}, {976, 720}},   // the screen less the margin
        {{1366, 768}, {1318, 720}},
        {{640, 480}, {640, 432}}, // never narrower than the least
    };
    for (const Case& c : cases) {
        DebugUi::Size got = DebugUi::fit({1400, 800}, c.usable, 48, {640, 400});
        EXPECT_EQ(got.w, c.expected.w) << c.usable.w << "x" << c.usable.h;
        EXPECT_EQ(got.h, c.expected.h) << c.usable.w << "x" << c.usable.h;
    }
}

} // namespace
