// zenity and kdialog: started with posix_spawn and an argument list (a path or a title never
// becomes a command), their standard output read through a pipe without blocking, and reaped.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sdl/file_dialog.h"

extern char** environ;

namespace FileDialog {

namespace {

// A program that has not exited this long after being asked to is killed.
constexpr int STOP_WAIT_MS = 200;
constexpr int STOP_POLL_MS = 10;
// A path longer than this is not a path zenity or kdialog prints.
constexpr size_t MAX_OUTPUT = 1 << 16;

// The filter's patterns: "*.bin *.BIN" (zenity and kdialog match case-sensitively).
std::string patterns(const std::vector<std::string>& extensions) {
    std::string out;
    for (const std::string& e : extensions) {
        std::string upper = e;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out += (out.empty() ? "*." : " *.") + e;
        if (upper != e)
            out += " *." + upper;
    }
    return out;
}

} // namespace

Desktop Desktop::from_environment() {
    auto env = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
    };
    Desktop d;
    std::error_code ec;
    d.session_bus = !env("DBUS_SESSION_BUS_ADDRESS").empty() ||
                    (!env("XDG_RUNTIME_DIR").empty() && std::filesystem::exists(env("XDG_RUNTIME_DIR") + "/bus", ec));
    d.display = !env("DISPLAY").empty() || !env("WAYLAND_DISPLAY").empty();
    d.zenity = find_program("zenity", env("PATH"));
    d.kdialog = find_program("kdialog", env("PATH"));
    return d;
}

Backend next_backend(Backend after, const Request& r, const Desktop& d) {
    if (r.in_window)
        return Backend::InWindow;
    constexpr Backend ORDER[] = {Backend::Portal, Backend::Zenity, Backend::KDialog};
    bool past = after == Backend::None;
    for (Backend b : ORDER) {
        if (!past) {
            past = b == after;
            continue;
        }
        bool offered = b == Backend::Portal   ? d.session_bus
                       : b == Backend::Zenity ? d.display && !d.zenity.empty()
                                              : d.display && !d.kdialog.empty();
        if (offered)
            return b;
    }
    return Backend::InWindow;
}

std::string find_program(const std::string& name, const std::string& path_env) {
    size_t start = 0;
    while (start <= path_env.size()) {
        size_t end = path_env.find(':', start);
        if (end == std::string::npos)
            end = path_env.size();
        std::string dir = path_env.substr(start, end - start);
        // An empty entry or a relative one would run whatever the current folder holds: skipped.
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = dir + "/" + name;
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

std::vector<std::string> program_argv(Backend b, const std::string& program, const Request& r,
                                      const std::string& start_folder) {
    // The folder is absolute, so it never reads as an option; the trailing '/' makes zenity open
    // the folder rather than select a file of that name.
    std::string folder = start_folder.empty() || start_folder.back() != '/' ? start_folder + "/" : start_folder;
    std::string title = r.title.empty() ? "Open" : r.title;
    if (b == Backend::Zenity) {
        std::vector<std::string> argv = {program, "--file-selection", "--title=" + title, "--filename=" + folder};
        if (!r.extensions.empty()) {
            argv.push_back("--file-filter=" + title + " | " + patterns(r.extensions));
            argv.push_back("--file-filter=All files | *");
        }
        return argv;
    }
    std::vector<std::string> argv = {program, "--title", title, "--getopenfilename", folder};
    if (!r.extensions.empty())
        argv.push_back(patterns(r.extensions) + "|" + title + "\n*|All files");
    return argv;
}

bool program_start(State& s, Backend b, const std::string& folder) {
    Desktop d = Desktop::from_environment();
    const std::string& program = b == Backend::Zenity ? d.zenity : d.kdialog;
    if (program.empty())
        return false;
    std::vector<std::string> args = program_argv(b, program, s.request, folder);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0); // GTK's warnings
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return false;
    }
    ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
    s.backend = b;
    s.child = pid;
    s.child_out = out[0];
    s.child_text.clear();
    return true;
}

namespace {

// Reads what the program has written so far; closes the pipe at its end.
void drain(State& s) {
    char buffer[4096];
    while (s.child_out >= 0) {
        ssize_t n = ::read(s.child_out, buffer, sizeof buffer);
        if (n > 0) {
            if (s.child_text.size() < MAX_OUTPUT)
                s.child_text.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                ::close(s.child_out);
                s.child_out = -1;
            }
            return;
        }
    }
}

} // namespace

Poll program_poll(State& s) {
    if (s.child < 0)
        return {Outcome::Failed, {}};
    drain(s);
    int status = 0;
    pid_t r = ::waitpid(s.child, &status, WNOHANG);
    if (r == 0)
        return {};
    s.child = -1;
    drain(s); // whatever it wrote before exiting is in the pipe
    if (s.child_out >= 0) {
        ::close(s.child_out); // a grandchild keeps the pipe open: what it writes is not ours
        s.child_out = -1;
    }
    std::string text = s.child_text;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (r < 0 || !WIFEXITED(status))
        return {Outcome::Failed, {}};
    // 0: a file chosen; 1: cancelled (both programs); anything else: it could not show itself.
    if (WEXITSTATUS(status) == 0 && !text.empty() && text.find('\n') == std::string::npos && text[0] == '/')
        return {Outcome::Chosen, text};
    if (WEXITSTATUS(status) == 1)
        return {Outcome::Cancelled, {}};
    return {Outcome::Failed, {}};
}

void program_stop(State& s) {
    if (s.child_out >= 0) {
        ::close(s.child_out);
        s.child_out = -1;
    }
    if (s.child < 0)
        return;
    ::kill(s.child, SIGTERM);
    int status = 0;
    for (int waited = 0; waited < STOP_WAIT_MS; waited += STOP_POLL_MS) {
        if (::waitpid(s.child, &status, WNOHANG) != 0) {
            s.child = -1;
            return;
        }
        ::usleep(STOP_POLL_MS * 1000);
    }
    ::kill(s.child, SIGKILL);
    ::waitpid(s.child, &status, 0);
    s.child = -1;
}

} // namespace FileDialog
