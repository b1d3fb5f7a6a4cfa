#pragma once
// Log lines go to standard output. Each module defines a tiny helper that adds
// its tag, e.g.  template <class... A> void log(const char* f, A... a) { Log::print("[Timer] ", f, a...); }

#include <cstdio>
#include <string>

namespace Log {

// printf-style line with a prefix (the module's tag, including the brackets and the space).
void print(const char* prefix, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Notices are for what guest software can reach but the model leaves out (an unmodelled
// register, mode or width): the first call with a given key returns true, every later one
// false, so each distinct notice is printed once per run.
bool first_time(const std::string& key);

// Prints "<prefix>notice: <what>\n" the first time this prefix and text are seen.
void notice(const char* prefix, const char* what);

// Forgets which notices were printed (used by System::initialize and by tests).
void reset_notices();

} // namespace Log
