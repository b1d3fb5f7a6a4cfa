#pragma once
// Log lines go to the sink the host sets (the desktop player's writes to standard output,
// buffered); the module's state record also remembers which notices were printed and which
// lines are repeating.
//
// Three kinds of line:
// - print: start-up facts, warnings and errors; always printed.
// - notice: what guest software can reach but the model leaves out; printed the first time only.
// - trace: the designed per-event lines (register writes, vertical sync, serial bytes, unmapped
//   accesses...); printed only when their category is switched on (-v, --log). The check is inline
//   at the call site and costs one predictable branch; the formatting is out of line.
// Each module defines one tiny helper that adds its category and tag, e.g.
//   template <class... A> void log(const char* f, A... a) { Log::trace(Log::TIMER, "[Timer] ", f, a...); }
//
// Floods cannot stall the emulation. In each window of about a second of emulated time, a line
// that repeats (the same format and numbers: the same access at the same address) prints
// REPEAT_LIMIT times, and one call site (one format, say unmapped writes at ever new addresses)
// prints SITE_LIMIT lines; the rest are counted, and when the window closes one line
// "<last line> ... (repeated N times)" (or "... (and N more like it)") stands for them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace Log {

// Trace categories, named after the modules' tags (VIDEO covers "[Video]" and "[VDP]"; TRACE is the
// processor's per-instruction trace, "[SH2] trace ...", which the program switches on with
// SH2::set_trace).
enum Category : uint8_t { SH2, TRACE, OCPM, IO, SERIAL, TIMER, VIDEO, SOUND, CATEGORY_COUNT };

constexpr uint32_t bit(Category c) { return uint32_t{1} << c; }

// What -v switches on: every category but the per-instruction trace, which prints millions of
// lines a second and is asked for by name.
constexpr uint32_t VERBOSE = ((uint32_t{1} << CATEGORY_COUNT) - 1) & ~bit(TRACE);

// Lines printed per window before the rest are counted instead: of one repeating line (above the
// 60 vertical sync lines of a second), and of one call site (far above the 3906 bytes a second
// of a serial port at the MIDI rate).
constexpr uint32_t REPEAT_LIMIT = 100;
constexpr uint32_t SITE_LIMIT = 5000;
// Frames per repeat window: about one second of the console's 60 Hz frames.
constexpr uint32_t WINDOW_FRAMES = 60;

// The switched-on trace categories, one bit each. The only state outside the record: every trace
// call site reads it, so it sits alone where the compiler can load it with one instruction.
// Written by the emulation thread (set_traces), read by every thread (the audio thread's MIDI
// parser traces too); relaxed, as nothing is published with it.
inline std::atomic<uint32_t> trace_mask{0};

inline bool tracing(Category c) { return (trace_mask.load(std::memory_order_relaxed) & bit(c)) != 0; }
void set_traces(uint32_t mask);

// "video,serial" -> mask; nothing if a name is unknown (`bad` then holds it). Names as in `names()`.
std::optional<uint32_t> parse_categories(std::string_view list, std::string& bad);
// "sh2, trace, ocpm, io, serial, timer, video, sound"
std::string names();

// Out of line: formats prefix + fmt and writes it, unless the line (fmt, key) or its call site
// (fmt) is flooding. Any thread may call it (the record is locked while a line is written).
void write(const char* prefix, const char* fmt, uint64_t key, ...) __attribute__((format(printf, 2, 4)));

// A line's repeat key: its numbers (address, offset, value, port...) folded together; text
// arguments do not count.
template <class T> constexpr uint64_t fold_key(uint64_t key, T a) {
    if constexpr (std::is_integral_v<T>)
        return (key ^ static_cast<uint64_t>(a)) * 0x100000001B3ull;
    else
        return key;
}

template <class... A> constexpr uint64_t key_of(A... args) {
    uint64_t key = 0;
    ((key = fold_key(key, args)), ...);
    return key;
}

template <class... A> inline void trace(Category c, const char* prefix, const char* fmt, A... args) {
    if (tracing(c)) [[unlikely]]
        write(prefix, fmt, key_of(args...), args...);
}

// printf-style line with a prefix (the module's tag, including the brackets and the space), always
// printed: start-up facts, warnings, errors.
template <class... A> void print(const char* prefix, const char* fmt, A... args) {
    write(prefix, fmt, key_of(args...), args...);
}

// Every line, with no repeat check: for the instruction trace, asked for by name (--log trace) and
// read line by line.
void print_every(const char* prefix, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Notices are for what guest software can reach but the model leaves out (an unmodelled
// register, mode or width): the first call with a given key returns true, every later one
// false, so each distinct notice is printed once per run. Keys are remembered by a 64-bit hash,
// so that a game hitting a notice in a loop costs no allocation.
bool first_time(std::string_view key);
// The same for a key made of a text and a number (a notice per address, say).
bool first_time(std::string_view what, uint64_t n);

// Prints "<prefix>notice: <what>\n" the first time this prefix and text are seen.
void notice(const char* prefix, const char* what);

// Forgets which notices were printed and which lines repeat, after printing the pending
// "(repeated N times)" lines (used by System::initialize and by tests).
void reset_notices();

// One frame has ended: closes the repeat window when it is due, and flushes the sink so that
// someone watching sees the lines within a frame.
void end_frame();

// Prints the pending "(repeated N times)" lines and flushes the sink (at shutdown).
void finish();

// Where lines go: `write` takes whole lines (newline included), `flush` is called once a frame and
// at shutdown. Calls are serialised. Without a sink lines are dropped.
struct Sink {
    std::function<void(std::string_view text)> write;
    std::function<void()> flush;
};
void set_sink(Sink sink);

// Writes a line through the sink as it is, with no repeat check.
void line(std::string_view text);

// While set, no line leaves: the machine replays a frame for rewind, which the host saw the first
// time. Emulation thread.
inline std::atomic<bool> silenced{false};

} // namespace Log
