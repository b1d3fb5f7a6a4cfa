// The script API's argument checking: the input becomes a Lua script of calls to the API's
// functions, each with up to four arguments of any type and value (integers at and past every
// limit, floats, strings, booleans, tables, functions, nil), each call under pcall. The script runs
// on the demo the way --script runs it: its body, then one frame with the input and frame
// callbacks and the hooks it set. The promises: the generated script always loads; no call
// crashes or trips a sanitizer; a wrong argument is a Lua error with a message, never a stop of
// the emulator; and the script ends cleanly.
// Input: records of (function byte, argument count byte, per argument: type byte, 32-bit value).

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/script.h"
#include "fuzz_support.h"
#include "machine/machine.h"

namespace {

constexpr size_t MAX_CALLS = 64;
constexpr int MAX_ARGS = 4;

const char* const FUNCTIONS[] = {
    "mem.read8",   "mem.read16", "mem.read32",  "mem.write8", "mem.write16",   "mem.write32",  "mem.readbytes",
    "mem.regions", "cpu.get",    "cpu.set",     "event.on",   "event.onwrite", "event.onread", "event.onexec",
    "event.off",   "pad.get",    "pad.set",     "state.save", "state.load",    "screen.pixel", "screen.size",
    "gui.text",    "gui.rect",   "console.log", "print",      "emu.frame",     "emu.pause",    "emu.exit",
};

// Names the API takes somewhere (registers, event kinds, buttons), so that strings reach past the
// first check.
const char* const NAMES[] = {"r0", "r15", "pc", "sr", "macl", "frame", "input", "exit", "stateload", "a", "up", "x"};

std::vector<uint8_t> baseline; // the machine every input starts from

std::string integer(uint32_t v, uint8_t form) {
    switch (form & 3) {
    case 0: return std::to_string(v);
    case 1: return "-" + std::to_string(v);
    case 2: return std::to_string(uint64_t{v} << 32 | v); // past 32 bits
    default: return "0x7FFFFFFFFFFFFFFF - " + std::to_string(v);
    }
}

std::string argument(Fuzz::Reader& in) {
    const uint8_t type = in.u8();
    const uint32_t v = in.u32();
    switch (type % 9) {
    case 0: return "nil";
    case 1: return integer(v, type >> 4);
    case 2: return std::to_string(static_cast<double>(v) / 7.5);
    case 3: return v & 1 ? "true" : "false";
    case 4: return std::string("'") + NAMES[v % std::size(NAMES)] + "'";
    case 5: return "string.rep('\\255', " + std::to_string(v % 300) + ")";
    case 6: return "{a = true, up = " + std::string(v & 1 ? "false" : "1") + "}";
    case 7: return "function(...) local n = select('#', ...) end";
    default: return (v & 1) ? "0/0" : "math.huge";
    }
}

std::string script_of(Fuzz::Reader& in) {
    std::string text = "local results = {}\n";
    for (size_t call = 0; call < MAX_CALLS && in.left() > 0; call++) {
        const char* function = FUNCTIONS[in.u8() % std::size(FUNCTIONS)];
        const int args = in.u8() % (MAX_ARGS + 1);
        text += "results[#results + 1] = {pcall(" + std::string(function);
        for (int i = 0; i < args; i++)
            text += ", " + argument(in);
        text += ")}\n";
    }
    // Every failed call must carry a message.
    text += "for _, r in ipairs(results) do\n"
            "    if r[1] == false and type(r[2]) ~= 'string' then error('an error without a message') end\n"
            "end\n";
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::quiet_machine();
    Fuzz::start_demo();
    Fuzz::run_frames_checked(3);
    baseline = Machine::capture_state();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Reader in(data, size);
    const std::string text = script_of(in);
    const std::string path = Fuzz::scratch_dir() + "/fuzz.lua";
    Fuzz::write_file(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});

    Script::State script;
    if (Script::load(script, path, {}))
        Fuzz::fail("a generated script did not load");
    Script::start(script);
    if (script.failed && script.error.find("an error without a message") != std::string::npos)
        Fuzz::fail("an API function raised an error without a message");
    // The calls may have written anywhere: the frame runs the demo as it was, with the hooks set.
    if (Machine::restore_state(baseline))
        Fuzz::fail("the baseline state was refused");
    Machine::set_pad(Script::input(script, 0, false));
    Fuzz::run_frames_checked(1);
    Script::frame_done(script);
    Script::finish(script);
    if (Machine::restore_state(baseline))
        Fuzz::fail("the baseline state was refused");
    return 0;
}
