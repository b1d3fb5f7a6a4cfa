/*
 * Sends the machine's log text to standard output through a fully buffered 64 KiB stream, flushing
 * only when the sink's flush is called.
 */
#include "frontend/console_log.h"

#include <cstdio>

#include "machine/machine.h"

namespace ConsoleLog {

namespace {

constexpr size_t OUTPUT_BUFFER = 64 * 1024;

} // namespace

void use_stdout() {
    std::setvbuf(stdout, nullptr, _IOFBF, OUTPUT_BUFFER);
    Machine::set_log_sink({[](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); },
                           [] { std::fflush(stdout); }});
}

} // namespace ConsoleLog
