#pragma once
// The GDB remote stub's socket side: listens on 127.0.0.1 only, takes one debugger at a time and
// passes its bytes through the protocol session. The machine is held stopped before its first
// instruction until a debugger attaches.

#include <string>

#include "frontend/gdb_protocol.h"

namespace GdbStub {

struct State {
    int listen_fd; // -1 when the stub is off
    int client_fd; // -1 while no debugger is connected
    bool quit;     // the debugger killed the machine: shut down normally
    GdbProtocol::Session session;
};

void initialize(State& s);

// Listens on 127.0.0.1:port (0: a free port) and prints the address; false (after one line)
// when the port cannot be had.
bool open(State& s, int port);

// Serves the debugger: accepts a waiting one, takes what it sent, sends replies and the stop reply
// owed. Waits up to wait_ms for something to happen (0: only looks).
void poll(State& s, int wait_ms);

void close(State& s);

} // namespace GdbStub
