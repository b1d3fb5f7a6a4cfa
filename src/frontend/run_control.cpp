#include "frontend/run_control.h"

#include <cinttypes>
#include <cstdio>

#include "devices/sh2/debug.h"
#include "base/endian.h"
#include "devices/io/loopy_io.h"

namespace RunControl {

void initialize(State& s) {
    s.max_frames = -1;
    s.frames_done = 0;
    s.until_sram = false;
    s.until_offset = 0;
    s.until_value = 0;
    s.exit_status = 0;
    s.gdb_on = false;
    GdbStub::initialize(s.gdb);
}

bool after_frame(State& s, bool frame_done, int wait_ms) {
    if (frame_done) {
        s.frames_done++;
        // The offset was checked against the save RAM's size at start-up.
        if (s.until_sram && load_be32(&LoopyIO::state.sram[s.until_offset]) == s.until_value) {
            std::printf("Save RAM word at %u is 0x%08X after %" PRId64 " frames\n", s.until_offset, s.until_value,
                        s.frames_done);
            s.exit_status = 0;
            return false;
        }
        if (s.max_frames >= 0 && s.frames_done >= s.max_frames) {
            if (s.until_sram) {
                std::printf("Save RAM word at %u is 0x%08X, not 0x%08X, after the limit of %" PRId64 " frames\n",
                            s.until_offset, load_be32(&LoopyIO::state.sram[s.until_offset]), s.until_value,
                            s.max_frames);
                s.exit_status = STATUS_LIMIT_REACHED;
            }
            return false;
        }
    }
    if (s.gdb_on) {
        GdbStub::poll(s.gdb, Debug::state.stopped ? wait_ms : 0);
        if (s.gdb.quit)
            return false;
    }
    return true;
}

} // namespace RunControl
