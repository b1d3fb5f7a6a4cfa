#pragma once
// The script's API over the machine header (mem, cpu, event, pad, state, screen, gui, console,
// emu, and print): every function checks its arguments first and raises a Lua error for a wrong
// one, never touching the machine with it. Used by the script engine (script.cpp).

struct lua_State;

namespace Script {

struct State;

// The session a Lua state belongs to (kept in the state's extra space).
State& state_of(lua_State* L);

// Sets the API's tables and functions as globals.
void open_api(lua_State* L);

} // namespace Script
