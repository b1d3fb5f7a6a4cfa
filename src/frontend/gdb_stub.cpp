/*
 * Carries the protocol over a TCP socket on the loopback address. open listens and holds the
 * machine in the debugger. poll, given a wait in milliseconds, first sends any owed stop reply,
 * then accepts a debugger or reads what it sent and passes that to GdbProtocol::feed. Only one
 * debugger is served at a time, and a second is closed at once. Detach, kill and a lost connection
 * each close the client and release the machine; kill also sets quit for the caller.
 */
#include "frontend/gdb_stub.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "machine/machine.h"

namespace GdbStub {

namespace {

constexpr size_t READ_CHUNK = 4096;

// Each line is prefixed and flushed at once, so it appears promptly even when standard output is a
// pipe.
template <class... A> void log(const char* fmt, A... args) {
    std::printf("[GDB] ");
    std::printf(fmt, args...);
    std::fflush(stdout);
}

void flush_notes(State& s) {
    for (const std::string& line : s.session.notes)
        std::printf("%s\n", line.c_str());
    s.session.notes.clear();
    std::fflush(stdout);
}

// A debugger gone without detaching: its breakpoints go with it and the machine runs on.
void drop_client(State& s, const char* why) {
    log("debugger %s; the machine runs on\n", why);
    ::close(s.client_fd);
    s.client_fd = -1;
    // Resetting the session also drops any half-received packet and the no-ack agreement.
    Machine::debug_detach();
    GdbProtocol::initialize(s.session);
}

bool send_all(State& s, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process.
        ssize_t n = ::send(s.client_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A send that returns zero bytes also counts as a failure, so the loop cannot spin.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void accept_client(State& s) {
    int fd = ::accept(s.listen_fd, nullptr, nullptr);
    if (fd < 0)
        return;
    if (s.client_fd >= 0) { // one debugger at a time
        ::close(fd);
        log("a second debugger was turned away\n");
        return;
    }
    int one = 1;
    // TCP_NODELAY sends each short packet and acknowledgement at once instead of holding it back
    // to be coalesced.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    s.client_fd = fd;
    GdbProtocol::initialize(s.session);
    // open already attached the debugger. A debugger that connects after a detach attaches it
    // again here.
    if (!Machine::debug_attached())
        Machine::debug_attach();
    log("debugger attached; the machine is stopped\n");
}

void serve_client(State& s) {
    char buf[READ_CHUNK];
    // MSG_DONTWAIT keeps a spurious wakeup from blocking the loop; at most READ_CHUNK bytes are
    // taken per poll.
    ssize_t n = ::recv(s.client_fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0)
        return drop_client(s, "disconnected");
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            drop_client(s, "connection failed");
        return;
    }
    std::string reply = GdbProtocol::feed(s.session, std::string_view(buf, static_cast<size_t>(n)));
    // Notes are printed before the reply is sent, so a refused packet's line still appears if the
    // send then fails.
    flush_notes(s);
    if (!reply.empty() && !send_all(s, reply))
        return drop_client(s, "connection failed");
    // The action is carried out only after the reply is sent, so gdb receives its OK to D before
    // the connection closes.
    switch (s.session.action) {
    case GdbProtocol::Action::Detach:
        log("debugger detached; the machine runs on\n");
        ::close(s.client_fd);
        s.client_fd = -1;
        Machine::debug_detach();
        break;
    case GdbProtocol::Action::Kill:
        log("debugger ended the run\n");
        ::close(s.client_fd);
        s.client_fd = -1;
        Machine::debug_detach();
        s.quit = true;
        break;
    case GdbProtocol::Action::None: break;
    }
}

} // namespace

void initialize(State& s) {
    s.listen_fd = -1;
    s.client_fd = -1;
    s.quit = false;
    GdbProtocol::initialize(s.session);
}

bool open(State& s, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        std::printf("Cannot open a socket for the debugger: %s\n", std::strerror(errno));
        return false;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // this machine only, never other interfaces
    socklen_t len = sizeof addr;
    // getsockname reads back the bound port, so a requested port of 0 reports the port the system
    // chose.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(fd, 1) < 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) < 0) {
        std::printf("Cannot listen for the debugger on 127.0.0.1:%d: %s\n", port, std::strerror(errno));
        ::close(fd);
        return false;
    }
    s.listen_fd = fd;
    Machine::debug_attach(); // held before the first instruction until a debugger comes
    log("waiting for a debugger on 127.0.0.1:%d\n", ntohs(addr.sin_port));
    return true;
}

void poll(State& s, int wait_ms) {
    if (s.listen_fd < 0)
        return;
    // The client slot is included only while a debugger is connected; with count 1, poll watches
    // the listener alone.
    pollfd fds[2] = {{s.listen_fd, POLLIN, 0}, {s.client_fd, POLLIN, 0}};
    nfds_t count = s.client_fd >= 0 ? 2 : 1;
    // A stop owed to the debugger goes out first, without waiting.
    if (s.client_fd >= 0) {
        std::string stop = GdbProtocol::poll_stop(s.session);
        if (!stop.empty()) {
            if (!send_all(s, stop))
                return drop_client(s, "connection failed");
            // After a stop reply is sent, poll does not wait, so gdb's next request is read at
            // once.
            wait_ms = 0;
        }
    }
    if (::poll(fds, count, wait_ms) <= 0)
        return;
    if (fds[0].revents & POLLIN)
        accept_client(s);
    // POLLHUP and POLLERR also go to serve_client, whose recv then reports the end or the failure
    // and drops the client.
    if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
        serve_client(s);
}

// Closes the sockets only; the machine's debugger state is left as it is.
void close(State& s) {
    if (s.client_fd >= 0)
        ::close(s.client_fd);
    if (s.listen_fd >= 0)
        ::close(s.listen_fd);
    s.client_fd = -1;
    s.listen_fd = -1;
}

} // namespace GdbStub
