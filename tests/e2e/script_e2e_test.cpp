// Lua scripts end to end: the tavo program run headless with --script over a test cartridge whose
// vertical sync handler counts frames and logs the pad into save RAM (tests/carts/script_target.s),
// each script printing what it saw for the test to check against the files the run wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frontend/host_formats.h"
#include "machine/machine.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Where the cartridge keeps its frame count in work RAM, and its save RAM words.
constexpr const char* PRELUDE = R"(
COUNT = 0x01001000
SRAM = 0x02000000
NMI_VECTOR = 0x01000000 + 11 * 4
)";

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

struct ScriptRun : ::testing::Test {
    TempDir dir;

    void SetUp() override {
        std::vector<uint8_t> cart = read_file(std::string(TAVO_CART_DIR) + "/script_target.bin");
        ASSERT_FALSE(cart.empty()) << "script_target.bin was not built";
        write_file(dir.path("cart.bin"), cart);
        write_file(dir.path("zero.bin"), std::vector<uint8_t>(Machine::BIOS_SIZE, 0));
    }

    // Runs tavo headless with `script` (after the prelude) as s.lua and the extra options.
    ProgramRun run(const std::string& script, const std::string& options, bool frame_image = false) {
        const std::string text = PRELUDE + script;
        write_file(dir.path("s.lua"), std::vector<uint8_t>(text.begin(), text.end()));
        return tavo("--script s.lua " + options, frame_image);
    }
    ProgramRun tavo(const std::string& options, bool frame_image = false) {
        return run_tavo(dir.root(), std::string("--headless ") + (frame_image ? "" : "--no-frame-image ") + options +
                                        " cart.bin zero.bin");
    }
    std::vector<uint8_t> save(const std::string& name = "cart.sav") { return read_file(dir.path(name)); }
};

// What a script reads is what the machine holds: the word the handler stores each frame, read in
// the last frame callback, is the save file's; and the frame callback runs once for every frame.
TEST_F(ScriptRun, ReadsWhatTheSaveFileHoldsAndSeesEveryFrame) {
    ProgramRun r = run(R"(
local calls, last = 0, 0
event.on("frame", function()
    calls = calls + 1
    if emu.frame() ~= last + 1 then print("frame skipped", last, emu.frame()) end
    last = emu.frame()
    if last == 12 then print(string.format("word %08X count %d", mem.read32(SRAM), mem.read32(COUNT))) end
end)
event.on("exit", function() print("calls", calls) end)
)",
                       "--frames 12");
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<uint8_t> sram = save();
    ASSERT_GE(sram.size(), 4u);
    char expected[64];
    std::snprintf(expected, sizeof expected, "word %08X count %u", be32(sram, 0), be32(sram, 0));
    EXPECT_NE(be32(sram, 0), 0xFFFFFFFFu) << "the handler never ran";
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("calls\t12"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("frame skipped"), std::string::npos) << r.out;
}

// pad.set reaches the cartridge, and the movie recorded with it holds what the machine saw: played
// back without the script it leaves the same save RAM.
TEST_F(ScriptRun, PadSetReachesTheGameAndItsMovieReplaysWithoutTheScript) {
    ProgramRun rec = run(R"(
event.on("input", function()
    if emu.frame() % 3 == 0 then pad.set{a = true, right = true} end
    if emu.frame() == 7 then pad.set(pad.START | pad.UP) end
end)
)",
                         "--frames 20 --record m.tmv");
    ASSERT_EQ(rec.status, 0) << rec.out;
    std::vector<uint8_t> recorded = save();
    ASSERT_GE(recorded.size(), 12u);
    EXPECT_NE(be32(recorded, 8), 0u) << "the pad log's hash never saw a button";

    ProgramRun play = tavo("--play m.tmv");
    ASSERT_EQ(play.status, 0) << play.out;
    EXPECT_EQ(save("m.tmv.sav"), recorded);
}

// An onwrite hook hears each store once, after it, with its value and width; an onexec hook at the
// frame interrupt's handler fires once a frame with pc at the handler.
TEST_F(ScriptRun, HooksSeeEachStoreAndEachEntryToTheHandler) {
    ProgramRun r = run(R"(
local writes, bad = 0, 0
event.onwrite(COUNT, 4, function(addr, value, size)
    if addr ~= COUNT or size ~= 4 or value ~= writes or mem.read32(COUNT) ~= value then bad = bad + 1 end
    writes = writes + 1
end)
local handler, entries, seen = nil, 0, 0
event.on("frame", function()
    if not handler then
        handler = mem.read32(NMI_VECTOR)
        event.onexec(handler, function(pc)
            if pc ~= handler or cpu.get("pc") ~= handler then bad = bad + 1 end
            entries = entries + 1
        end)
        seen = mem.read32(COUNT)
        return
    end
    if entries ~= mem.read32(COUNT) - seen then bad = bad + 1 end
end)
event.on("exit", function() print("writes", writes, "count", mem.read32(COUNT), "entries", entries, "bad", bad) end)
)",
                       "--frames 15");
    ASSERT_EQ(r.status, 0) << r.out;
    const uint32_t count = be32(save(), 0);
    ASSERT_GT(count, 10u);
    // The start-up store of 0, then one store and one entry to the handler per frame handled (the
    // first frame ends before the first vertical sync interrupt).
    EXPECT_NE(r.out.find("writes\t" + std::to_string(count + 1) + "\tcount\t" + std::to_string(count) + "\tentries\t" +
                         std::to_string(count) + "\tbad\t0"),
              std::string::npos)
        << r.out;
}

// Hooks leave the machine's timing alone: the busy workload's results after a number of frames
// (its pass count, checksum and accumulator in save RAM) are the same with hooks on its hottest
// word, on its stack and at the top of its loop as without them.
TEST_F(ScriptRun, HooksLeaveTheMachineExactlyAsItRuns) {
    std::vector<uint8_t> workload = read_file(std::string(TAVO_CART_DIR) + "/cpu_workload.bin");
    ASSERT_FALSE(workload.empty());
    write_file(dir.path("cart.bin"), workload);
    ASSERT_EQ(tavo("--frames 20").status, 0);
    const std::vector<uint8_t> plain = save();
    ASSERT_GE(plain.size(), 20u);
    ASSERT_NE(be32(plain, 4), 0u) << "the workload made no pass";
    std::filesystem::remove(dir.path("cart.sav"));
    ProgramRun hooked = run(R"(
local n = 0
event.onwrite(0x01001000, 4, function(a, v, s) n = n + 1 end)
event.onread(0x0107FFF0, 16, function(a, v, s) n = n + 1 end)
event.onexec(0x0E000488, function(pc) n = n + 1 end) -- the top of its loop of passes
event.on("exit", function() print("hits", n > 1000) end)
)",
                            "--frames 20");
    ASSERT_EQ(hooked.status, 0) << hooked.out;
    EXPECT_NE(hooked.out.find("hits\ttrue"), std::string::npos) << hooked.out;
    EXPECT_EQ(save(), plain);
}

// state.save then state.load puts the machine back at the frame it was saved at; a state a script
// saved (written out with --script-io) loads in the player.
TEST_F(ScriptRun, StatesComeBackToTheirFrameAndLoadInThePlayer) {
    ProgramRun r = run(R"(
local saved, frame, count
event.on("frame", function()
    if emu.frame() == 5 then saved, frame, count = state.save(), emu.frame(), mem.read32(COUNT) end
    if emu.frame() == 9 then
        state.load(saved)
        print("back", emu.frame() == frame and mem.read32(COUNT) == count, emu.frame())
        local f = io.open("script.state", "wb")
        f:write(saved)
        f:close()
    end
end)
)",
                       "--script-io --frames 12");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("back\ttrue\t5"), std::string::npos) << r.out;
    ProgramRun load = tavo("--load-state script.state --frames 1");
    EXPECT_EQ(load.status, 0) << load.out;
    EXPECT_NE(load.out.find("Loaded state script.state"), std::string::npos) << load.out;
}

// screen.pixel is the frame image's pixel; gui drawing reaches neither the frame image nor the movie.
TEST_F(ScriptRun, ScreenPixelIsTheFrameImageAndGuiDrawingLeavesNoTrace) {
    std::vector<uint8_t> scene = read_file(std::string(TAVO_CART_DIR) + "/video_scene.bin");
    ASSERT_FALSE(scene.empty());
    write_file(dir.path("cart.bin"), scene);
    const std::string draw = R"(
event.on("frame", function()
    gui.text(10, 10, "frame " .. emu.frame(), 0xFF0000)
    gui.rect(0, 0, 256, 240, 0x8000FF00, true)
    if emu.frame() == 30 then
        local w, h = screen.size()
        for y = 0, h - 1, 17 do
            local row = {}
            for x = 0, w - 1, 13 do row[#row + 1] = string.format("%06X", screen.pixel(x, y)) end
            print("row", y, table.concat(row, " "))
        end
    end
end)
)";
    ProgramRun drawn = run(draw, "--frames 30 --record drawn.tmv", true);
    ASSERT_EQ(drawn.status, 0) << drawn.out;
    std::vector<uint8_t> image = read_file(dir.path("output_display.bmp"));
    ASSERT_EQ(image.size(), 54u + 2u * Machine::FRAME_PIXELS);
    size_t rows = 0, lit = 0;
    for (int y = 0; y < Machine::FRAME_HEIGHT; y += 17) {
        std::string expected = "row\t" + std::to_string(y) + "\t";
        for (int x = 0; x < Machine::FRAME_WIDTH; x += 13) {
            const size_t at = 54 + 2 * ((Machine::FRAME_HEIGHT - 1 - y) * Machine::FRAME_WIDTH + x);
            const uint32_t rgb = HostFormats::to_xrgb8888(static_cast<uint16_t>(image[at] | image[at + 1] << 8));
            char hex[8];
            std::snprintf(hex, sizeof hex, "%06X", rgb);
            expected += std::string(x ? " " : "") + hex;
            lit += rgb != 0;
        }
        rows += drawn.out.find(expected + "\n") != std::string::npos;
    }
    EXPECT_EQ(rows, static_cast<size_t>((Machine::FRAME_HEIGHT + 16) / 17)) << drawn.out;
    EXPECT_GT(lit, 0u) << "the scene left the picture black";

    // The same run without the script, from the same blank save RAM: the same picture and the same
    // movie, hashes included.
    fs::remove(dir.path("cart.sav"));
    ProgramRun plain = tavo("--frames 30 --record plain.tmv", true);
    ASSERT_EQ(plain.status, 0) << plain.out;
    EXPECT_EQ(read_file(dir.path("output_display.bmp")), image);
    EXPECT_EQ(read_file(dir.path("plain.tmv")), read_file(dir.path("drawn.tmv")));
}

// A script that goes wrong stops with one line naming its file and line; a headless run then ends
// with exit 4, the save file written as at any end.
TEST_F(ScriptRun, AFailingScriptEndsAHeadlessRunWithStatusFour) {
    struct Case {
        const char* name;
        const char* script;
        const char* options;
        const char* line;
    };
    const Case cases[] = {
        {"error", "event.on('frame', function()\n if emu.frame() == 3 then error('boom') end\nend)\n", "",
         "Script stopped: s.lua:6: boom"},
        {"runaway loop", "event.on('frame', function()\n while true do end\nend)\n", "",
         "Script stopped: s.lua:6: a callback ran for more than one second"},
        {"state.load in a write hook",
         "local s = state.save()\nevent.onwrite(COUNT, 4, function() state.load(s) end)\n", "",
         "Script stopped: s.lua:6: state.load: not inside a memory or exec hook"},
        {"pad.set while a movie plays", "event.on('input', function() pad.set{b = true} end)\n", "--play m.tmv",
         "Script stopped: s.lua:5: pad.set: a movie is playing"},
        {"bad argument", "mem.read8(-1)\n", "", "Script stopped: s.lua:5: bad argument #1 to 'read8'"},
    };
    ASSERT_EQ(tavo("--frames 10 --record m.tmv").status, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir.path("cart.sav"));
        fs::remove(dir.path("m.tmv.sav"));
        ProgramRun r = run(c.script, std::string("--frames 30 ") + c.options);
        EXPECT_EQ(r.status, 4) << r.out;
        EXPECT_EQ(count_of(r.out, "Script stopped"), 1u) << r.out;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        EXPECT_TRUE(fs::exists(dir.path(std::string(c.options).empty() ? "cart.sav" : "m.tmv.sav")));
    }
}

// emu.exit ends the run after its callback with its code; the libraries that reach the host are
// absent without --script-io; a script that cannot be read or compiled is refused before the game
// starts, writing nothing.
TEST_F(ScriptRun, ExitCodesSandboxAndRefusedScripts) {
    ProgramRun exit = run("event.on('frame', function() if emu.frame() == 3 then emu.exit(7) end end)\n", "");
    EXPECT_EQ(exit.status, 7) << exit.out;
    EXPECT_EQ(be32(save(), 0), 2u) << "the run went on after emu.exit";

    const std::string probe = "print(type(io), type(os), type(require), type(dofile), type(loadfile), "
                              "pcall(load, string.dump(function() end)))\nemu.exit(0)\n";
    ProgramRun safe = run(probe, "");
    EXPECT_EQ(safe.status, 0) << safe.out;
    EXPECT_NE(safe.out.find("nil\tnil\tnil\tnil\tnil\ttrue\tnil"), std::string::npos) << safe.out;
    ProgramRun io = run(probe, "--script-io");
    EXPECT_NE(io.out.find("table\ttable\tfunction\tfunction\tfunction\ttrue\tfunction"), std::string::npos) << io.out;

    fs::remove(dir.path("cart.sav"));
    ProgramRun broken = run("event.on('frame', function()\n", "--frames 5");
    EXPECT_EQ(broken.status, 1) << broken.out;
    EXPECT_NE(broken.out.find("Cannot load script s.lua: s.lua:6:"), std::string::npos) << broken.out;
    ProgramRun missing = tavo("--script none.lua --frames 5");
    EXPECT_EQ(missing.status, 1) << missing.out;
    EXPECT_NE(missing.out.find("Cannot load script none.lua: No such file or directory"), std::string::npos)
        << missing.out;
    EXPECT_FALSE(fs::exists(dir.path("cart.sav")));
}

} // namespace
