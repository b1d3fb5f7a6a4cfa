#pragma once
// Helpers shared by the video module's source files; not part of the chip's interface.

#include <cstdint>

#include "base/log.h"

namespace Video {

template <class... A> void log(const char* fmt, A... args) { Log::trace(Log::VIDEO, "[Video] ", fmt, args...); }
// Notices, printed whatever the trace switches say.
template <class... A> void report(const char* fmt, A... args) { Log::print("[Video] ", fmt, args...); }

// Guest-reachable accesses outside the model: one notice naming the window, offset and width
// the first time, then the access is ignored (a read answers 0).
void unsupported_read(uint32_t addr, int width);
void unsupported_write(uint32_t addr, int width, uint32_t value);

// Renders line 0 of the reset state and schedules the first end of line and horizontal sync.
void start_line_clock();

} // namespace Video
