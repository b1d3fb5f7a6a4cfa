/*
 * Formats printf-style arguments into a string, measuring the length first with a copied va_list,
 * and sends it to the machine's log.
 */
#include "frontend/report.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "machine/machine.h"

namespace Frontend {

void report(const char* fmt, ...) {
    va_list args, copy;
    va_start(args, fmt);
    va_copy(copy, args);
    // Measuring consumes the copy, so `args` is still unused for the real write.
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    va_end(args);
    Machine::log_line(text);
}

} // namespace Frontend
