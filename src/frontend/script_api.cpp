/*
 * Builds the Lua tables a script sees (mem, cpu, event, pad, state, screen, gui, console and emu)
 * and the C functions behind them. Each function checks its arguments with the luaL_check helpers,
 * which raise a Lua error on bad input, then reads or changes the machine through the machine
 * header or records a request in the script's State found through state_of. Callbacks go into
 * State::callbacks with their function held in the Lua registry, plus a machine hook for accesses
 * and instructions; pad.set and the gui calls only gather changes and shapes that script.cpp
 * applies around each frame.
 */
#include "frontend/script_api.h"

#include <lua.hpp>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/host_formats.h"
#include "frontend/script.h"
#include "machine/machine.h"

namespace Script {

namespace {

// Also the top of the colour range and the base of an access hook's length limit.
constexpr lua_Integer MAX_ADDR = 0xFFFFFFFF;
constexpr lua_Integer MAX_READ_BYTES = lua_Integer{16} << 20; // one mem.readbytes
// One limit for callbacks of all kinds together.
constexpr size_t MAX_CALLBACKS = 4096;
// Positions may run from -65536 to 65536 and sizes from 0 to 65536.
constexpr lua_Integer MAX_COORD = 1 << 16; // gui positions and sizes, in the machine's pixels
constexpr uint32_t OPAQUE = 0xFF000000;

// ---- Arguments ----

uint32_t check_addr(lua_State* L, int arg) {
    lua_Integer v = luaL_checkinteger(L, arg);
    // The range is checked before the cast, so a negative or too large integer is an argument
    // error rather than a wrapped address.
    luaL_argcheck(L, v >= 0 && v <= MAX_ADDR, arg, "an address from 0 to 0xFFFFFFFF");
    return static_cast<uint32_t>(v);
}

// A value of `bytes` bytes: unsigned, or negative down to the signed minimum (two's complement).
uint32_t check_value(lua_State* L, int arg, int bytes) {
    lua_Integer v = luaL_checkinteger(L, arg);
    // For 2 bytes, top is 0xFFFF and bottom is -0x8000, so -32768 through 65535 are accepted.
    const lua_Integer top = (lua_Integer{1} << (8 * bytes)) - 1, bottom = -(lua_Integer{1} << (8 * bytes - 1));
    if (v < bottom || v > top)
        luaL_argerror(L, arg,
                      bytes == 1   ? "a value of 8 bits"
                      : bytes == 2 ? "a value of 16 bits"
                                   : "a value of 32 bits");
    // Masking turns a negative value into its two's complement: -1 with 2 bytes becomes 0xFFFF.
    return static_cast<uint32_t>(v & top);
}

lua_Integer check_range(lua_State* L, int arg, lua_Integer lo, lua_Integer hi, const char* what) {
    lua_Integer v = luaL_checkinteger(L, arg);
    luaL_argcheck(L, v >= lo && v <= hi, arg, what);
    return v;
}

uint32_t check_colour(lua_State* L, int arg) {
    uint32_t c = static_cast<uint32_t>(check_range(L, arg, 0, MAX_ADDR, "a colour 0xRRGGBB or 0xAARRGGBB"));
    // A colour without an alpha byte is made opaque: 0xFF0000 becomes 0xFFFF0000, while 0x80FF0000
    // is kept as given.
    return c <= 0xFFFFFF ? c | OPAQUE : c;
}

void check_function(lua_State* L, int arg) { luaL_checktype(L, arg, LUA_TFUNCTION); }

// ---- mem ----

// `n` bytes from `addr` big-endian as the processor reads them; false where one is not plain memory.
bool peek(uint32_t addr, int n, uint32_t& value) {
    value = 0;
    for (int i = 0; i < n; i++) {
        uint8_t b = 0;
        // On failure value holds only the bytes read so far; both callers discard it then.
        if (!Machine::peek8(addr + static_cast<uint32_t>(i), b))
            return false;
        // Each byte shifts in below the earlier ones: 0x12 at addr and 0x34 at addr + 1 give
        // 0x1234.
        value = value << 8 | b;
    }
    return true;
}

template <int Bytes> int mem_read(lua_State* L) {
    uint32_t addr = check_addr(L, 1), value = 0;
    // Any unreadable byte in the range makes the result nil, never a partial value.
    if (peek(addr, Bytes, value))
        lua_pushinteger(L, value);
    else
        lua_pushnil(L);
    return 1;
}

// Writes all the bytes or none: false when one of them is not plain memory.
template <int Bytes> int mem_write(lua_State* L) {
    uint32_t addr = check_addr(L, 1), value = check_value(L, 2, Bytes), old = 0;
    // The old bytes are only peeked to test that each address is plain memory; nothing is poked
    // unless all of them passed.
    bool ok = peek(addr, Bytes, old);
    for (int i = 0; ok && i < Bytes; i++)
        Machine::poke8(addr + static_cast<uint32_t>(i), static_cast<uint8_t>(value >> (8 * (Bytes - 1 - i))));
    lua_pushboolean(L, ok);
    return 1;
}

int mem_readbytes(lua_State* L) {
    uint32_t addr = check_addr(L, 1);
    // A count of 0 gives an empty string.
    size_t n = static_cast<size_t>(check_range(L, 2, 0, MAX_READ_BYTES, "a count from 0 to 16 MiB"));
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; i++) {
        uint8_t b = 0;
        // One unreadable byte anywhere makes the whole result nil.
        if (!Machine::peek8(addr + static_cast<uint32_t>(i), b)) {
            lua_pushnil(L);
            return 1;
        }
        bytes[i] = static_cast<char>(b);
    }
    lua_pushlstring(L, bytes.data(), bytes.size());
    return 1;
}

// The regions by their script names: the firmware, then those of the machine's own list that
// mem.read reaches (the object table and palette sit behind the video chip's registers).
int mem_regions(lua_State* L) {
    struct Named {
        const char* machine_name;
        const char* name;
    };
    constexpr Named NAMES[] = {{"Work RAM", "wram"},        {"Save RAM", "sram"},      {"Cartridge ROM", "rom"},
                               {"On-chip RAM", "onchip"},   {"Bitmap VRAM", "bitmap"}, {"Tile VRAM", "tiles"},
                               {"Object table", "objects"}, {"Palette", "palette"}};
    lua_newtable(L);
    int n = 0;
    auto push = [&](const char* name, uint32_t base, size_t size) {
        lua_createtable(L, 0, 3);
        lua_pushstring(L, name);
        lua_setfield(L, -2, "name");
        lua_pushinteger(L, base);
        lua_setfield(L, -2, "base");
        lua_pushinteger(L, static_cast<lua_Integer>(size));
        lua_setfield(L, -2, "size");
        // Entries are numbered 1, 2, and so on in the order pushed, so the result is a Lua
        // sequence.
        lua_rawseti(L, -2, ++n);
    };
    // The firmware is listed first, at base 0, ahead of the machine's list.
    push("bios", 0, Machine::BIOS_SIZE);
    for (const Machine::MemoryRegion& r : Machine::memory_regions()) {
        uint8_t byte = 0;
        // A region appears only under a name found in NAMES, only when it has bytes, and only when
        // its first byte answers peek8; this last test is what leaves out the regions mem.read
        // cannot reach.
        for (const Named& named : NAMES)
            if (std::string_view(r.name) == named.machine_name && !r.bytes.empty() && Machine::peek8(r.addr, byte))
                push(named.name, r.addr, r.bytes.size());
    }
    return 1;
}

// ---- cpu ----

Machine::Reg check_reg(lua_State* L, int arg) {
    const char* name = luaL_checkstring(L, arg);
    // The name must equal a register's name exactly, so case matters.
    for (int i = 0; i < static_cast<int>(Machine::Reg::COUNT); i++)
        if (std::string_view(name) == Machine::reg_name(static_cast<Machine::Reg>(i)))
            return static_cast<Machine::Reg>(i);
    // luaL_argerror raises a Lua error and does not return; the return after it is never reached.
    luaL_argerror(L, arg, "a register: r0-r15, pc, pr, sr, gbr, vbr, mach or macl");
    return Machine::Reg::COUNT;
}

int cpu_get(lua_State* L) {
    lua_pushinteger(L, Machine::reg(check_reg(L, 1)));
    return 1;
}

int cpu_set(lua_State* L) {
    Machine::Reg r = check_reg(L, 1);
    // check_value with 4 bytes accepts -2^31 to 0xFFFFFFFF, so -1 sets 0xFFFFFFFF.
    Machine::set_reg(r, check_value(L, 2, 4));
    return 0;
}

// ---- event ----

int add_callback(lua_State* L, Callback::Kind kind, uint32_t addr, uint32_t length, int function_arg) {
    State& s = state_of(L);
    // The limit is checked before anything is stored, so a refused call leaves no reference or
    // hook behind.
    if (s.callbacks.size() >= MAX_CALLBACKS)
        luaL_error(L, "more than %d callbacks", static_cast<int>(MAX_CALLBACKS));
    lua_pushvalue(L, function_arg);
    // luaL_ref pops the copy just pushed and keeps the function alive in the registry until it is
    // unreferenced or the Lua state closes.
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    // Ids start at 1 and only increase, so a removed id is never handed out again and event_off
    // with a stale id cannot remove a newer callback.
    int id = s.next_id++;
    s.callbacks.push_back({id, kind, addr, length, ref});
    // Only access and exec callbacks add machine hooks; the other kinds are found by kind when
    // script.cpp runs them.
    if (kind == Callback::Kind::Write || kind == Callback::Kind::Read)
        Machine::add_access_hook(addr, length, kind == Callback::Kind::Write);
    else if (kind == Callback::Kind::Exec)
        Machine::add_exec_hook(addr);
    lua_pushinteger(L, id);
    return 1;
}

int event_on(lua_State* L) {
    static constexpr const char* KINDS[] = {"frame", "input", "reset", "stateload", "exit", nullptr};
    constexpr Callback::Kind VALUES[] = {Callback::Kind::Frame, Callback::Kind::Input, Callback::Kind::Reset,
                                         Callback::Kind::StateLoad, Callback::Kind::Exit};
    // The nullptr default makes the kind required; the index returned lines up with VALUES because
    // both arrays list the kinds in the same order.
    int kind = luaL_checkoption(L, 1, nullptr, KINDS);
    check_function(L, 2);
    return add_callback(L, VALUES[kind], 0, 0, 2);
}

int on_access(lua_State* L, Callback::Kind kind) {
    uint32_t addr = check_addr(L, 1);
    // The upper bound keeps the range inside 32 bits: at 0xFFFFFFF0 the longest length is 16,
    // ending at 0xFFFFFFFF.
    lua_Integer length = check_range(L, 2, 1, MAX_ADDR - addr + 1, "a length of 1 or more that stays below 2^32");
    check_function(L, 3);
    return add_callback(L, kind, addr, static_cast<uint32_t>(length), 3);
}

int event_onwrite(lua_State* L) { return on_access(L, Callback::Kind::Write); }
int event_onread(lua_State* L) { return on_access(L, Callback::Kind::Read); }

int event_onexec(lua_State* L) {
    uint32_t addr = check_addr(L, 1);
    luaL_argcheck(L, (addr & 1) == 0, 1, "an even address (instructions are 16-bit words)");
    check_function(L, 2);
    return add_callback(L, Callback::Kind::Exec, addr, 1, 2);
}

int event_off(lua_State* L) {
    State& s = state_of(L);
    lua_Integer id = luaL_checkinteger(L, 1);
    auto it = std::find_if(s.callbacks.begin(), s.callbacks.end(), [id](const Callback& c) { return c.id == id; });
    bool found = it != s.callbacks.end();
    if (found) {
        // Copied before erase, which invalidates the iterator. A callback removed here while
        // run_matching is going through its list is skipped there by its id lookup.
        Callback c = *it;
        s.callbacks.erase(it);
        if (c.kind == Callback::Kind::Write || c.kind == Callback::Kind::Read)
            Machine::remove_access_hook(c.addr, c.length, c.kind == Callback::Kind::Write);
        else if (c.kind == Callback::Kind::Exec)
            Machine::remove_exec_hook(c.addr);
        luaL_unref(L, LUA_REGISTRYINDEX, c.ref);
    }
    lua_pushboolean(L, found);
    return 1;
}

// ---- pad ----

struct Button {
    const char* name;
    uint16_t bit;
};
constexpr Button BUTTONS[] = {{"up", Machine::PAD_UP},       {"down", Machine::PAD_DOWN},   {"left", Machine::PAD_LEFT},
                              {"right", Machine::PAD_RIGHT}, {"start", Machine::PAD_START}, {"a", Machine::PAD_A},
                              {"b", Machine::PAD_B},         {"c", Machine::PAD_C},         {"d", Machine::PAD_D},
                              {"l", Machine::PAD_L},         {"r", Machine::PAD_R}};

int pad_get(lua_State* L) {
    const State& s = state_of(L);
    // During the input step this is the player's pad with this step's pad.set changes applied; at
    // any other time it is the pad the machine holds now.
    uint16_t bits =
        s.in_input ? static_cast<uint16_t>((s.player_pad & ~s.pad_mask) | (s.pad_bits & s.pad_mask)) : Machine::pad();
    lua_pushinteger(L, bits);
    return 1;
}

int pad_set(lua_State* L) {
    State& s = state_of(L);
    uint16_t mask = 0, bits = 0;
    if (lua_istable(L, 1)) {
        lua_pushnil(L);
        // lua_next leaves the key at -2 and the value at -1; popping only the value keeps the key
        // for the next step.
        while (lua_next(L, 1)) {
            const Button* button = nullptr;
            // A non-string key, or a name not in BUTTONS, is an argument error.
            if (lua_type(L, -2) == LUA_TSTRING) {
                std::string_view key = lua_tostring(L, -2);
                for (const Button& b : BUTTONS)
                    if (key == b.name)
                        button = &b;
            }
            if (!button)
                luaL_argerror(L, 1, "buttons named up, down, left, right, start, a, b, c, d, l or r");
            luaL_argcheck(L, lua_isboolean(L, -1), 1, "true (pressed) or false (released) for each button");
            mask |= button->bit;
            if (lua_toboolean(L, -1))
                bits |= button->bit;
            lua_pop(L, 1);
        }
    } else {
        lua_Integer v = luaL_checkinteger(L, 1);
        luaL_argcheck(L, v >= 0 && (v & ~lua_Integer{Machine::PAD_BUTTONS}) == 0, 1,
                      "pad bits (the buttons within 0x0FFE) or a table of buttons");
        // The integer form claims every button and so replaces the whole pad: pad.set(0) releases
        // all buttons for the frame.
        mask = Machine::PAD_BUTTONS;
        bits = static_cast<uint16_t>(v);
    }
    // Parsing comes first, so a bad argument is reported as such even while a movie plays.
    if (s.movie_playing)
        luaL_error(L, "pad.set: a movie is playing, and its input stands");
    // Changes add up within one input step: set{a=true} then set{a=false, b=true} leave mask A|B
    // and bits B. input() clears the mask once the frame has taken them.
    s.pad_mask |= mask;
    s.pad_bits = static_cast<uint16_t>((s.pad_bits & ~mask) | bits);
    return 0;
}

// ---- state ----

void check_between_frames(lua_State* L, const char* what) {
    // script.cpp raises hook_depth around memory and exec callbacks, which run inside an
    // instruction, where capturing or restoring the whole machine is refused.
    if (state_of(L).hook_depth > 0)
        luaL_error(L, "%s: not inside a memory or exec hook (the machine is inside an instruction's frame)", what);
}

int state_save(lua_State* L) {
    check_between_frames(L, "state.save");
    std::vector<uint8_t> bytes = Machine::capture_state();
    lua_pushlstring(L, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return 1;
}

int state_load(lua_State* L) {
    size_t size = 0;
    const char* bytes = luaL_checklstring(L, 1, &size);
    check_between_frames(L, "state.load");
    if (std::optional<std::string> reason = Machine::restore_state({reinterpret_cast<const uint8_t*>(bytes), size}))
        luaL_error(L, "state.load: %s", reason->c_str());
    // Reached only after a restore that succeeded, since a failure has raised above; state_loaded
    // lets the host's movie and rewind follow the machine.
    if (State& s = state_of(L); s.state_loaded)
        s.state_loaded();
    return 0;
}

// ---- screen ----

int screen_pixel(lua_State* L) {
    int x = static_cast<int>(check_range(L, 1, 0, Machine::FRAME_WIDTH - 1, "a column from 0 to 255"));
    int y = static_cast<int>(check_range(L, 2, 0, Machine::FRAME_HEIGHT - 1, "a row from 0 to 239"));
    // The frame is stored row by row: with a width of 256, x = 10 and y = 2 read entry 2 * 256 +
    // 10 = 522.
    lua_pushinteger(L, HostFormats::to_xrgb8888(Machine::frame()[y * Machine::FRAME_WIDTH + x]));
    return 1;
}

int screen_size(lua_State* L) {
    lua_pushinteger(L, Machine::FRAME_WIDTH);
    lua_pushinteger(L, Machine::FRAME_HEIGHT);
    return 2;
}

// ---- gui ----

void add_shape(lua_State* L, Shape shape) {
    State& s = state_of(L);
    // input() in script.cpp clears the shapes at each frame start, so this limit applies to one
    // frame.
    if (s.shapes.size() >= MAX_SHAPES)
        luaL_error(L, "more than %d shapes in one frame", static_cast<int>(MAX_SHAPES));
    s.shapes.push_back(std::move(shape));
}

int gui_text(lua_State* L) {
    int x = static_cast<int>(check_range(L, 1, -MAX_COORD, MAX_COORD, "a position within 65536 pixels"));
    int y = static_cast<int>(check_range(L, 2, -MAX_COORD, MAX_COORD, "a position within 65536 pixels"));
    size_t length = 0;
    const char* text = luaL_checklstring(L, 3, &length);
    luaL_argcheck(L, length <= MAX_TEXT, 3, "a text of at most 1024 bytes");
    // Without a colour, text is opaque white.
    uint32_t colour = lua_isnoneornil(L, 4) ? 0xFFFFFF | OPAQUE : check_colour(L, 4);
    add_shape(L, {Shape::Kind::Text, x, y, 0, 0, colour, false, std::string(text, length)});
    return 0;
}

int gui_rect(lua_State* L) {
    int x = static_cast<int>(check_range(L, 1, -MAX_COORD, MAX_COORD, "a position within 65536 pixels"));
    int y = static_cast<int>(check_range(L, 2, -MAX_COORD, MAX_COORD, "a position within 65536 pixels"));
    int w = static_cast<int>(check_range(L, 3, 0, MAX_COORD, "a width from 0 to 65536"));
    int h = static_cast<int>(check_range(L, 4, 0, MAX_COORD, "a height from 0 to 65536"));
    uint32_t colour = check_colour(L, 5);
    bool fill = false;
    // Fill is optional, but when given it must be a boolean, so a number or string is an error
    // rather than being taken as true.
    if (!lua_isnoneornil(L, 6)) {
        luaL_checktype(L, 6, LUA_TBOOLEAN);
        fill = lua_toboolean(L, 6);
    }
    add_shape(L, {Shape::Kind::Rect, x, y, w, h, colour, fill, {}});
    return 0;
}

// ---- console, print ----

// The arguments as print shows them, tab-separated, as one line through the log sink.
int console_log(lua_State* L) {
    int n = lua_gettop(L);
    std::string line;
    for (int i = 1; i <= n; i++) {
        size_t length = 0;
        // luaL_tolstring converts any value as print would, honouring __tostring, and pushes the
        // result; hence the pop after copying it.
        const char* text = luaL_tolstring(L, i, &length);
        if (i > 1)
            line += '\t';
        line.append(text, length);
        lua_pop(L, 1);
    }
    line += '\n';
    Machine::log_line(line);
    return 0;
}

// ---- emu ----

int emu_frame(lua_State* L) {
    lua_pushinteger(L, Machine::frame_number());
    return 1;
}

int emu_exit(lua_State* L) {
    int code = static_cast<int>(check_range(L, 1, 0, 255, "an exit code from 0 to 255"));
    // Only recorded: ends_run sees it after the callback returns, and a later call replaces the
    // code.
    state_of(L).exit_code = code;
    return 0;
}

int emu_pause(lua_State* L) {
    state_of(L).pause_requested = true;
    return 0;
}

void set_table(lua_State* L, const char* name, const luaL_Reg* functions) {
    lua_newtable(L);
    luaL_setfuncs(L, functions, 0);
    lua_setglobal(L, name);
}

} // namespace

// load in script.cpp calls this after the standard libraries are open, so the print set here
// replaces the base library's.
void open_api(lua_State* L) {
    constexpr luaL_Reg MEM[] = {{"read8", mem_read<1>},       {"read16", mem_read<2>},   {"read32", mem_read<4>},
                                {"write8", mem_write<1>},     {"write16", mem_write<2>}, {"write32", mem_write<4>},
                                {"readbytes", mem_readbytes}, {"regions", mem_regions},  {nullptr, nullptr}};
    constexpr luaL_Reg CPU[] = {{"get", cpu_get}, {"set", cpu_set}, {nullptr, nullptr}};
    constexpr luaL_Reg EVENT[] = {{"on", event_on},         {"onwrite", event_onwrite}, {"onread", event_onread},
                                  {"onexec", event_onexec}, {"off", event_off},         {nullptr, nullptr}};
    constexpr luaL_Reg PAD[] = {{"get", pad_get}, {"set", pad_set}, {nullptr, nullptr}};
    constexpr luaL_Reg STATE[] = {{"save", state_save}, {"load", state_load}, {nullptr, nullptr}};
    constexpr luaL_Reg SCREEN[] = {{"pixel", screen_pixel}, {"size", screen_size}, {nullptr, nullptr}};
    constexpr luaL_Reg GUI[] = {{"text", gui_text}, {"rect", gui_rect}, {nullptr, nullptr}};
    constexpr luaL_Reg CONSOLE[] = {{"log", console_log}, {nullptr, nullptr}};
    constexpr luaL_Reg EMU[] = {{"frame", emu_frame}, {"exit", emu_exit}, {"pause", emu_pause}, {nullptr, nullptr}};
    set_table(L, "mem", MEM);
    set_table(L, "cpu", CPU);
    set_table(L, "event", EVENT);
    set_table(L, "pad", PAD);
    set_table(L, "state", STATE);
    set_table(L, "screen", SCREEN);
    set_table(L, "gui", GUI);
    set_table(L, "console", CONSOLE);
    set_table(L, "emu", EMU);
    // The pad's bit values, for pad.set(bits) and reading pad.get().
    lua_getglobal(L, "pad");
    for (const Button& b : BUTTONS) {
        std::string name = b.name;
        // Every button name is lowercase letters only, so shifting each one by 'A' - 'a' gives the
        // upper-case field: pad.UP, pad.A and so on.
        std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(c - 'a' + 'A'); });
        lua_pushinteger(L, b.bit);
        lua_setfield(L, -2, name.c_str());
    }
    lua_pop(L, 1);
    // With print replaced, a script's output goes through console_log to the machine's log sink
    // rather than to standard output.
    lua_pushcfunction(L, console_log);
    lua_setglobal(L, "print");
}

} // namespace Script
