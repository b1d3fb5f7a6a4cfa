#pragma once
// The GDB remote serial protocol as gdb-multiarch speaks it to an SH target, without sockets:
// bytes from the debugger go in, bytes for the debugger come out, and the commands act on the
// machine through the debugger hooks of the core. The socket side lives in gdb_stub.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace GdbProtocol {

constexpr size_t MAX_PACKET = 4096; // the packet size announced in qSupported
constexpr int NUM_REGS = 23;        // r0-r15, pc, pr, gbr, vbr, mach, macl, sr, in gdb's SH numbering
constexpr int REG_PC = 16;

enum class Phase { Idle, Body, Escape, Sum1, Sum2 };

// What the debugger asked the stub to do beyond replying.
enum class Action { None, Detach, Kill };

struct Session {
    Phase phase;
    std::string body; // the packet being received, escapes still in
    uint8_t sum;      // running checksum of the body
    uint8_t sum_hi;   // first checksum digit
    bool overlong;    // the packet ran past MAX_PACKET: it is dropped at its end
    bool no_ack;      // QStartNoAckMode was agreed
    bool running;     // the debugger waits for a stop reply
    Action action;
    std::vector<std::string> notes; // lines for standard output about bad input
};

void initialize(Session& s);

// Takes bytes from the debugger and returns the bytes to send back.
std::string feed(Session& s, std::string_view bytes);

// The stop reply owed once the machine stopped while the debugger waited ("" when none is owed).
std::string poll_stop(Session& s);

// Exposed for tests: one packet's reply payload, and framing a payload.
std::string handle_packet(Session& s, std::string_view packet);
std::string frame(std::string_view payload);

} // namespace GdbProtocol
