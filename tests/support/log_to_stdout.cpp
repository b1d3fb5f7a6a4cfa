// The tests read the machine's lines from standard output, as the desktop player prints them.

#include <cstdio>

#include "machine/machine.h"

namespace {

const bool installed = [] {
    Machine::set_log_sink({[](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); },
                           [] { std::fflush(stdout); }});
    return true;
}();

} // namespace
