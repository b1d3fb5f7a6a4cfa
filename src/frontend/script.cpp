#include "frontend/script.h"

#include <lua.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "frontend/report.h"
#include "frontend/script_api.h"
#include "machine/machine.h"

namespace Script {

namespace {

// How often (in Lua instructions) a running callback looks at the clock.
constexpr int CLOCK_CHECK_INSTRUCTIONS = 10000;

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The Lua state's allocator: everything counted, and refused past MEMORY_LIMIT (the script gets a
// "not enough memory" error; the emulator keeps its memory).
void* allocate(void* ud, void* ptr, size_t old_size, size_t new_size) {
    State& s = *static_cast<State*>(ud);
    if (!ptr)
        old_size = 0; // then old_size names the kind of object, not a size
    if (new_size == 0) {
        std::free(ptr);
        s.memory -= old_size;
        return nullptr;
    }
    if (new_size > old_size && s.memory - old_size + new_size > MEMORY_LIMIT)
        return nullptr;
    void* p = std::realloc(ptr, new_size);
    if (p)
        s.memory = s.memory - old_size + new_size;
    return p;
}

// Every CLOCK_CHECK_INSTRUCTIONS instructions: a body or callback past its second is stopped.
void check_clock(lua_State* L, lua_Debug*) {
    State& s = state_of(L);
    if (s.deadline_ns < 0 || now_ns() <= s.deadline_ns)
        return;
    luaL_where(L, 0); // inside a hook, level 0 is the function that ran too long
    lua_pushstring(L, "a callback ran for more than one second");
    lua_concat(L, 2);
    lua_error(L);
}

// The message handler of every call into the script: under -v the traceback follows the message.
int add_traceback(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    if (!message)
        message = luaL_tolstring(L, 1, nullptr);
    if (state_of(L).settings.verbose)
        luaL_traceback(L, L, message, 1);
    else
        lua_pushstring(L, message);
    return 1;
}

// Lua's `load` restricted to source text unless --script-io: binary chunks are not checked by the
// Lua core and can crash it.
int load_text_only(lua_State* L) {
    lua_settop(L, 4);
    lua_pushstring(L, "t");
    lua_replace(L, 3);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 4, LUA_MULTRET);
    return lua_gettop(L);
}

void open_libraries(State& s) {
    lua_State* L = s.L;
    struct Library {
        const char* name;
        lua_CFunction open;
    };
    constexpr Library SAFE[] = {{LUA_GNAME, luaopen_base},       {LUA_STRLIBNAME, luaopen_string},
                                {LUA_TABLIBNAME, luaopen_table}, {LUA_MATHLIBNAME, luaopen_math},
                                {LUA_UTF8LIBNAME, luaopen_utf8}, {LUA_COLIBNAME, luaopen_coroutine}};
    constexpr Library IO[] = {
        {LUA_LOADLIBNAME, luaopen_package}, {LUA_IOLIBNAME, luaopen_io}, {LUA_OSLIBNAME, luaopen_os}};
    for (const Library& lib : SAFE) {
        luaL_requiref(L, lib.name, lib.open, 1);
        lua_pop(L, 1);
    }
    if (s.settings.io) {
        for (const Library& lib : IO) {
            luaL_requiref(L, lib.name, lib.open, 1);
            lua_pop(L, 1);
        }
        return;
    }
    for (const char* name : {"dofile", "loadfile"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    lua_getglobal(L, "load");
    lua_pushcclosure(L, load_text_only, 1);
    lua_setglobal(L, "load");
}

void remove_machine_hook(const Callback& c) {
    if (c.kind == Callback::Kind::Write || c.kind == Callback::Kind::Read)
        Machine::remove_access_hook(c.addr, c.length, c.kind == Callback::Kind::Write);
    else if (c.kind == Callback::Kind::Exec)
        Machine::remove_exec_hook(c.addr);
}

// Stops the script after an error: one line says why, its callbacks and hooks go, and the Lua
// state stays (closed by finish) so that nothing it owns disappears under a caller.
void stop(State& s, const std::string& message) {
    s.active = false;
    s.failed = true;
    s.error = "Script stopped: " + message;
    s.shapes.clear();
    Frontend::report("%s\n", s.error.c_str());
    for (const Callback& c : s.callbacks) {
        remove_machine_hook(c);
        luaL_unref(s.L, LUA_REGISTRYINDEX, c.ref);
    }
    s.callbacks.clear();
    s.pad_mask = 0;
}

// Calls the function on the stack below its `nargs` arguments, under the time limit (the
// outermost call sets it). False when the script stopped.
bool call(State& s, int nargs) {
    lua_State* L = s.L;
    const int base = lua_gettop(L) - nargs;
    lua_pushcfunction(L, add_traceback);
    lua_insert(L, base);
    const bool outermost = s.deadline_ns < 0;
    if (outermost)
        s.deadline_ns = now_ns() + CALLBACK_LIMIT_NS;
    int status = lua_pcall(L, nargs, 0, base);
    if (outermost)
        s.deadline_ns = -1;
    if (status != LUA_OK) {
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "an error without a message";
        lua_settop(L, base - 1);
        stop(s, message);
        return false;
    }
    lua_settop(L, base - 1);
    return true;
}

// Runs every callback that `matches` (set before this call: one set meanwhile waits for the next
// time), with `push` adding its arguments. A callback removed by an earlier one is skipped.
template <typename Match, typename Push> void run_matching(State& s, Match matches, Push push) {
    std::vector<int> ids;
    for (const Callback& c : s.callbacks)
        if (matches(c))
            ids.push_back(c.id);
    for (int id : ids) {
        if (!s.active)
            return;
        auto it = std::find_if(s.callbacks.begin(), s.callbacks.end(), [id](const Callback& c) { return c.id == id; });
        if (it == s.callbacks.end())
            continue;
        lua_rawgeti(s.L, LUA_REGISTRYINDEX, it->ref);
        call(s, push(s.L));
    }
}

template <typename Push> void run_callbacks(State& s, Callback::Kind kind, Push push) {
    run_matching(
        s, [kind](const Callback& c) { return c.kind == kind; }, push);
}

void on_access(State& s, const Machine::Access& a) {
    if (!s.active)
        return;
    const Callback::Kind kind = a.write ? Callback::Kind::Write : Callback::Kind::Read;
    s.hook_depth++;
    run_matching(
        s, [&](const Callback& c) { return c.kind == kind && c.addr == a.hook_addr && c.length == a.hook_length; },
        [&](lua_State* L) {
            lua_pushinteger(L, a.addr);
            lua_pushinteger(L, a.value);
            lua_pushinteger(L, a.size);
            return 3;
        });
    s.hook_depth--;
}

void on_exec(State& s, uint32_t pc, uint32_t hook_addr) {
    if (!s.active)
        return;
    s.hook_depth++;
    run_matching(
        s, [&](const Callback& c) { return c.kind == Callback::Kind::Exec && c.addr == hook_addr; },
        [&](lua_State* L) {
            lua_pushinteger(L, pc);
            return 1;
        });
    s.hook_depth--;
}

} // namespace

State::~State() {
    if (L)
        lua_close(L);
}

State& state_of(lua_State* L) { return **static_cast<State**>(lua_getextraspace(L)); }

std::optional<std::string> load(State& s, const std::string& path, const Settings& settings) {
    s.path = path;
    s.settings = settings;
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    if (file)
        text << file.rdbuf();
    if (!file || file.bad())
        return "Cannot load script " + path + ": " + std::strerror(errno ? errno : EIO);
    s.L = lua_newstate(allocate, &s);
    if (!s.L)
        return "Cannot load script " + path + ": not enough memory";
    *static_cast<State**>(lua_getextraspace(s.L)) = &s;
    lua_sethook(s.L, check_clock, LUA_MASKCOUNT, CLOCK_CHECK_INSTRUCTIONS);
    open_libraries(s);
    open_api(s.L);
    const std::string chunk = text.str();
    const std::string name = "@" + path; // messages then read "<path>:<line>: ..."
    if (luaL_loadbufferx(s.L, chunk.data(), chunk.size(), name.c_str(), settings.io ? "bt" : "t") != LUA_OK) {
        std::string reason = lua_tostring(s.L, -1) ? lua_tostring(s.L, -1) : "cannot be compiled";
        lua_close(s.L);
        s.L = nullptr;
        return "Cannot load script " + path + ": " + reason;
    }
    lua_setfield(s.L, LUA_REGISTRYINDEX, "tavo.body");
    return std::nullopt;
}

void start(State& s) {
    if (!s.L)
        return;
    Machine::set_access_listener([&s](const Machine::Access& a) { on_access(s, a); });
    Machine::set_exec_listener([&s](uint32_t pc, uint32_t hook) { on_exec(s, pc, hook); });
    s.active = true;
    lua_getfield(s.L, LUA_REGISTRYINDEX, "tavo.body");
    call(s, 0);
}

uint16_t input(State& s, uint16_t pad, bool movie_playing, bool frame_start) {
    if (!frame_start)
        return static_cast<uint16_t>((pad & ~s.frame_mask) | (s.frame_bits & s.frame_mask));
    s.shapes.clear();
    s.movie_playing = movie_playing;
    if (!s.active)
        return pad;
    s.player_pad = pad;
    s.in_input = true;
    run_callbacks(s, Callback::Kind::Input, [](lua_State*) { return 0; });
    s.in_input = false;
    // A movie's input stands (pad.set refuses while one plays).
    s.frame_mask = s.pad_mask;
    s.frame_bits = s.pad_bits;
    s.pad_mask = 0;
    return static_cast<uint16_t>((pad & ~s.frame_mask) | (s.frame_bits & s.frame_mask));
}

void frame_done(State& s) {
    if (s.active)
        run_callbacks(s, Callback::Kind::Frame, [](lua_State*) { return 0; });
}

void notify(State& s, Event event) {
    if (s.active)
        run_callbacks(s, event == Event::Reset ? Callback::Kind::Reset : Callback::Kind::StateLoad,
                      [](lua_State*) { return 0; });
}

void finish(State& s) {
    if (!s.L)
        return;
    if (s.active)
        run_callbacks(s, Callback::Kind::Exit, [](lua_State*) { return 0; });
    for (const Callback& c : s.callbacks)
        remove_machine_hook(c);
    s.callbacks.clear();
    s.active = false;
    Machine::set_access_listener({});
    Machine::set_exec_listener({});
    lua_close(s.L);
    s.L = nullptr;
}

bool ends_run(const State& s, bool headless) { return s.exit_code.has_value() || (headless && s.failed); }

std::optional<int> exit_status(const State& s, bool headless) {
    if (s.exit_code)
        return s.exit_code;
    if (headless && s.failed)
        return STATUS_FAILED;
    return std::nullopt;
}

} // namespace Script
