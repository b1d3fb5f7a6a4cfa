#include "core/log.h"

#include <cstdarg>
#include <unordered_set>

namespace Log {

namespace {
// The notices printed since the machine was last built (System::initialize forgets them).
struct State {
    std::unordered_set<std::string> seen_notices;
};
State state;
} // namespace

void print(const char* prefix, const char* fmt, ...) {
    std::fputs(prefix, stdout);
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stdout, fmt, args);
    va_end(args);
}

bool first_time(const std::string& key) { return state.seen_notices.insert(key).second; }

void notice(const char* prefix, const char* what) {
    if (first_time(std::string(prefix) + what))
        std::printf("%snotice: %s\n", prefix, what);
}

void reset_notices() { state.seen_notices.clear(); }

} // namespace Log
