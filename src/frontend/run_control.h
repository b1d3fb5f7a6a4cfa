#pragma once
// What ends a run besides the player: a frame limit, a save RAM word reaching a value (a test
// cartridge's verdict), and a debugger's kill; the debugger served between host frames; and the
// periodic save written when the machine says it is due.

#include <cstdint>
#include <string>

#include "frontend/gdb_stub.h"

namespace RunControl {

constexpr int STATUS_LIMIT_REACHED = 2; // --frames ran out before --until-sram was met

struct State {
    int64_t max_frames;  // -1: no limit
    int64_t frames_done; // finished frames (a frame stopped by the debugger counts when it ends)
    bool until_sram;     // stop once the save RAM word at until_offset equals until_value
    uint32_t until_offset;
    uint32_t until_value;
    int exit_status;
    std::string save_path; // the save file; empty: saves are not written
    bool gdb_on;
    GdbStub::State gdb;
};

void initialize(State& s);

// After every host frame: counts it if the machine finished one, checks the end conditions and
// serves the debugger (waiting up to wait_ms for it while the machine is stopped). False ends the run.
bool after_frame(State& s, bool frame_done, int wait_ms);

} // namespace RunControl
