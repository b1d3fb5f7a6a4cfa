#pragma once
// The front-end layer's own lines (files written, loaded or refused; start-up facts) go where the
// machine's lines go: through the host's log sink, in order with them.

namespace Frontend {

// printf-style; the text should end in a newline.
void report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace Frontend

