#include "core/log.h"

#include <cstdarg>
#include <unordered_set>

namespace Log {

namespace {
std::unordered_set<std::string> seen_notices;
}

void print(const char* prefix, const char* fmt, ...) {
    std::fputs(prefix, stdout);
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stdout, fmt, args);
    va_end(args);
}

bool first_time(const std::string& key) { return seen_notices.insert(key).second; }

void notice(const char* prefix, const char* what) {
    if (first_time(std::string(prefix) + what))
        std::printf("%snotice: %s\n", prefix, what);
}

void reset_notices() { seen_notices.clear(); }

} // namespace Log
