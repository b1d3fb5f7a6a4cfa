/*
 * Decides after each host frame whether the run goes on. after_frame counts finished frames,
 * writes the save RAM when the machine says a save is due, checks the save RAM word before the
 * frame limit (so a verdict met on the last allowed frame still succeeds), and then serves the
 * debugger; false ends the run.
 */
#include "frontend/run_control.h"

#include <cinttypes>
#include <cstdio>

#include "frontend/files.h"
#include "frontend/report.h"
#include "machine/machine.h"

namespace RunControl {

namespace {

// The save RAM word the test cartridge's verdict is read from, in the processor's byte order.
uint32_t sram_word(uint32_t offset) {
    std::span<const uint8_t> sram = Machine::save_ram();
    // The four bytes are joined highest first: 12 34 56 78 at the offset read as 0x12345678.
    return uint32_t{sram[offset]} << 24 | uint32_t{sram[offset + 1]} << 16 | uint32_t{sram[offset + 2]} << 8 |
           sram[offset + 3];
}

} // namespace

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
        if (Machine::take_save_due() && !s.save_path.empty())
            SaveFile::write(s.save_path, Machine::save_ram());
        // The offset was checked against the save RAM's size at start-up.
        if (s.until_sram && sram_word(s.until_offset) == s.until_value) {
            Frontend::report("Save RAM word at %u is 0x%08X after %" PRId64 " frames\n", s.until_offset, s.until_value,
                        s.frames_done);
            s.exit_status = 0;
            return false;
        }
        // A limit reached without the word matching ends the run with STATUS_LIMIT_REACHED only
        // under --until-sram; a plain frame limit keeps status 0.
        if (s.max_frames >= 0 && s.frames_done >= s.max_frames) {
            if (s.until_sram) {
                Frontend::report("Save RAM word at %u is 0x%08X, not 0x%08X, after the limit of %" PRId64 " frames\n",
                            s.until_offset, sram_word(s.until_offset), s.until_value,
                            s.max_frames);
                s.exit_status = STATUS_LIMIT_REACHED;
            }
            return false;
        }
    }
    if (s.gdb_on) {
        // The wait is used only while the machine is stopped, so a running machine is never held
        // up by polling.
        GdbStub::poll(s.gdb, Machine::stopped() ? wait_ms : 0);
        if (s.gdb.quit)
            return false;
    }
    return true;
}

} // namespace RunControl
