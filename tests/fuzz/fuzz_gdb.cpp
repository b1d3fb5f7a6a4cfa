// A byte stream from a debugger, fed to the stub's protocol session against the running demo, as
// the stub's socket side would pass it on (without the socket): packets that read and write
// registers and memory, set and clear breakpoints and watchpoints, step and continue, and noise.
// The machine runs while the debugger lets it, one frame per byte that arrives meanwhile, and at
// most one frame an input; then it is interrupted as the debugger's Ctrl-C would. The
// promise: every reply is acknowledgements and well-formed packets (correct checksum, no bare
// '$' or '#' inside), and a frame never runs past its budget.
// Input: the bytes the debugger sends.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devices/sh2/debug.h"
#include "machine/system.h"
#include "base/timing.h"
#include "fuzz_support.h"
#include "frontend/gdb_protocol.h"
#include "devices/video/video.h"

namespace {

constexpr int WARM_UP_FRAMES = 3;
constexpr int RUN_FRAMES = 1; // frames the debugger may let the machine run in one input
constexpr int64_t FRAME_BUDGET_CYCLES = int64_t{Video::VCOUNT_WRAP + Video::FRAME_LINES} * Video::LINE_CYCLES;

std::vector<uint8_t> baseline; // the machine every input starts from

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1; // the stub writes lower-case digits only
}

// What the stub sends: '+' and '-', and packets "$<payload>#<two hex digits of its sum>".
void check_replies(std::string_view out) {
    size_t i = 0;
    while (i < out.size()) {
        if (out[i] == '+' || out[i] == '-') {
            i++;
            continue;
        }
        if (out[i] != '$')
            Fuzz::fail("the stub sent a byte outside a packet");
        size_t end = out.find('#', i + 1);
        if (end == std::string_view::npos || end + 3 > out.size())
            Fuzz::fail("the stub sent a packet without its checksum");
        uint8_t sum = 0;
        for (size_t j = i + 1; j < end; j++) {
            if (out[j] == '$')
                Fuzz::fail("the stub sent a bare '$' inside a packet");
            sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(out[j]));
        }
        int hi = hex_digit(out[end + 1]), lo = hex_digit(out[end + 2]);
        if (hi < 0 || lo < 0 || (hi << 4 | lo) != sum)
            Fuzz::fail("the stub sent a packet with a wrong checksum");
        i = end + 3;
    }
}

// Lets the machine run while the debugger waits for it: one frame, or, once the input's frames
// are spent, up to the next instruction after an interrupt.
void run_machine(GdbProtocol::Session& session, int& frames_left, bool& ran) {
    if (!session.running || Debug::state.stopped)
        return;
    ran = true;
    if (frames_left-- <= 0)
        Debug::request_stop();
    int64_t start = Timing::get_timestamp();
    System::run_frame();
    if (Timing::get_timestamp() - start > FRAME_BUDGET_CYCLES)
        Fuzz::fail("a frame ran past the longest frame the video chip can make");
    if (frames_left < 0 && !Debug::state.stopped)
        Fuzz::fail("the machine did not stop when the debugger interrupted it");
    check_replies(GdbProtocol::poll_stop(session));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::quiet_machine();
    Fuzz::start_demo();
    Fuzz::run_frames_checked(WARM_UP_FRAMES);
    System::capture_state(baseline);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (System::restore_state(baseline))
        Fuzz::fail("the machine refused a state it made itself");
    static GdbProtocol::Session session;
    GdbProtocol::initialize(session);
    Debug::attach(); // as the stub does when a debugger connects: stopped before the next instruction
    int frames_left = RUN_FRAMES;
    bool ran = false;
    for (size_t i = 0; i < size; i++) {
        check_replies(GdbProtocol::feed(session, std::string_view(reinterpret_cast<const char*>(data + i), 1)));
        if (session.action != GdbProtocol::Action::None)
            break; // detached or killed: the stub closes the connection
        run_machine(session, frames_left, ran);
    }
    Debug::detach(); // drops the breakpoints and watchpoints, as the stub does when the debugger goes
    // A machine that ran stopped part-way through a frame: finish it, so that the next input's
    // state is restored between frames.
    while (ran && !System::run_frame()) {
    }
    return 0;
}
