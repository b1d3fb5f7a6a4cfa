#include "base/log.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace Log {

namespace {

constexpr const char* CATEGORY_NAMES[CATEGORY_COUNT] = {"sh2",    "trace", "ocpm",  "io",
                                                        "serial", "timer", "video", "sound"};

constexpr size_t LINE_CHARS = 160;  // a kept line, for the "(repeated N times)" text; longer ones are cut
constexpr size_t LINE_SLOTS = 1024; // repeating lines followed at once; a power of two
constexpr size_t SITE_SLOTS = 256;  // call sites followed at once; a power of two
constexpr size_t PROBES = 4;        // slots searched for a key before one is taken over
constexpr const char* NOTICE_FORMAT = "%snotice: %s\n";
constexpr uint32_t NOTICE_LIMIT = 100; // distinct notices of one module per window
constexpr size_t RECENT_NOTICES = 256; // notice keys met lately, looked at before the set; a power of two

// One repeating line or call site: its key, how often it printed and was held back in this
// window, and the last printed text.
struct Slot {
    const char* fmt;
    uint64_t key;
    uint32_t printed;
    uint64_t held;
    char last[LINE_CHARS];
};

template <size_t N, bool PER_SITE> struct Table {
    static constexpr size_t SIZE = N;
    // How a held-back count reads after the last line.
    static constexpr const char* HELD = PER_SITE ? "and %llu more like it" : "repeated %llu times";
    std::array<Slot, N> slots;
};

struct State {
    Table<LINE_SLOTS, false> lines;
    Table<SITE_SLOTS, true> sites;
    uint32_t window_frames;                    // frames since the repeat window opened
    std::unordered_set<uint64_t> seen_notices; // hashes of the notice keys met so far
    // The last key met in each of a few slots (0: none): a game that hits the same few notices
    // in a loop, as runaway code does on every access, finds its key here without a set lookup.
    std::array<uint64_t, RECENT_NOTICES> recent_notices;
};

State state;
// Guards `state` and the sink: the emulation thread writes most lines, the audio thread's MIDI
// parser a few.
std::mutex state_lock;
// Where lines go: the host's choice (standard output for the desktop player); none drops them.
// A pointer, constant-initialised, so that a sink set while other files' statics are initialised
// stays set.
std::unique_ptr<Sink> sink;

void emit(std::string_view text) {
    if (sink && sink->write && !silenced.load(std::memory_order_relaxed))
        sink->write(text);
}

void flush() {
    if (sink && sink->flush)
        sink->flush();
}

// printf into a string, whatever its length.
std::string vformat(const char* fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    return out;
}

void clear_slots() {
    for (Slot& s : state.lines.slots)
        s = Slot{nullptr, 0, 0, 0, {}};
    for (Slot& s : state.sites.slots)
        s = Slot{nullptr, 0, 0, 0, {}};
}

// The held-back lines of a slot, as one line.
template <class T> void report_held(Slot& s) {
    if (s.held == 0)
        return;
    size_t n = std::strlen(s.last);
    int cut = n > 0 && s.last[n - 1] == '\n' ? 1 : 0;
    char count[48];
    std::snprintf(count, sizeof count, T::HELD, static_cast<unsigned long long>(s.held));
    char line[LINE_CHARS + sizeof count + 16];
    int len = std::snprintf(line, sizeof line, "%.*s ... (%s)\n", static_cast<int>(n) - cut, s.last, count);
    emit(std::string_view(line, static_cast<size_t>(std::clamp(len, 0, static_cast<int>(sizeof line) - 1))));
    s.held = 0;
}

void report_all_held() {
    for (Slot& s : state.lines.slots)
        report_held<decltype(state.lines)>(s);
    for (Slot& s : state.sites.slots)
        report_held<decltype(state.sites)>(s);
}

// A notice key's hash: the text's, mixed with the number.
uint64_t text_hash(std::string_view text, uint64_t n) {
    uint64_t h = std::hash<std::string_view>{}(text) ^ (n * 0x9E3779B97F4A7C15ull);
    h ^= h >> 31;
    return h * 0xBF58476D1CE4E5B9ull;
}

size_t hash(const char* fmt, uint64_t key) {
    uint64_t h = reinterpret_cast<uintptr_t>(fmt) * 0x9E3779B97F4A7C15ull ^ (key + 0x632BE59BD9B4E019ull);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(h ^ (h >> 32));
}

// The slot of a key: its own if followed, else an empty one, else the quietest of the probed ones,
// whose held-back count is reported before it is taken over.
template <class T> Slot& slot_of(T& t, const char* fmt, uint64_t key) {
    size_t base = hash(fmt, key);
    Slot* victim = nullptr;
    for (size_t i = 0; i < PROBES; i++) {
        Slot& s = t.slots[(base + i) & (T::SIZE - 1)];
        if (s.fmt == fmt && s.key == key)
            return s;
        if (!victim || (victim->fmt && (!s.fmt || s.printed + s.held < victim->printed + victim->held)))
            victim = &s;
    }
    report_held<T>(*victim);
    *victim = Slot{fmt, key, 0, 0, {}};
    return *victim;
}

// Counts a line against its own key and its site's (fmt, site_key), and says whether it may print;
// a flood costs these lookups, not a formatted line. `slots` receives the two slots for keep().
bool admit(const char* fmt, uint64_t key, uint64_t site_key, uint32_t site_limit, Slot* slots[2]) {
    Slot& line = slot_of(state.lines, fmt, key);
    if (line.printed >= REPEAT_LIMIT) {
        line.held++;
        return false;
    }
    Slot& site = slot_of(state.sites, fmt, site_key);
    if (site.printed >= site_limit) {
        site.held++;
        return false;
    }
    line.printed++;
    site.printed++;
    slots[0] = &line;
    slots[1] = &site;
    return true;
}

// Remembers a printed line's text for the "(repeated N times)" line.
void keep(Slot* slots[2], const char* text) {
    for (int i = 0; i < 2; i++) {
        size_t n = std::min(std::strlen(text), LINE_CHARS - 1);
        std::memcpy(slots[i]->last, text, n);
        slots[i]->last[n] = '\0';
    }
}

} // namespace

void set_traces(uint32_t mask) { trace_mask.store(mask, std::memory_order_relaxed); }

std::optional<uint32_t> parse_categories(std::string_view list, std::string& bad) {
    uint32_t mask = 0;
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view name = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        int found = -1;
        for (int c = 0; c < CATEGORY_COUNT; c++)
            if (name == CATEGORY_NAMES[c])
                found = c;
        if (found < 0) {
            bad = name;
            return std::nullopt;
        }
        mask |= bit(static_cast<Category>(found));
    }
    return mask;
}

std::string names() {
    std::string out;
    for (const char* n : CATEGORY_NAMES)
        out += out.empty() ? n : std::string(", ") + n;
    return out;
}

void write(const char* prefix, const char* fmt, uint64_t key, ...) {
    std::lock_guard<std::mutex> hold(state_lock);
    Slot* slots[2];
    if (!admit(fmt, key, 0, SITE_LIMIT, slots))
        return;
    char text[LINE_CHARS];
    va_list args;
    va_start(args, key);
    int len = std::snprintf(text, sizeof text, "%s", prefix);
    if (len >= 0 && static_cast<size_t>(len) < sizeof text)
        len += std::vsnprintf(text + len, sizeof text - static_cast<size_t>(len), fmt, args);
    va_end(args);
    if (len >= 0 && static_cast<size_t>(len) < sizeof text) {
        emit(text);
    } else { // a long line (a path, say) is written whole, straight from the format
        va_start(args, key);
        emit(prefix + vformat(fmt, args));
        va_end(args);
    }
    keep(slots, text);
}

void print_every(const char* prefix, const char* fmt, ...) {
    std::lock_guard<std::mutex> hold(state_lock);
    va_list args;
    va_start(args, fmt);
    emit(prefix + vformat(fmt, args));
    va_end(args);
}

bool first_time(std::string_view key) { return first_time(key, 0); }

bool first_time(std::string_view what, uint64_t n) {
    uint64_t key = text_hash(what, n) | 1; // never 0, the empty slot
    std::lock_guard<std::mutex> hold(state_lock);
    uint64_t& recent = state.recent_notices[(key >> 1) & (RECENT_NOTICES - 1)];
    if (recent == key)
        return false;
    recent = key;
    return state.seen_notices.insert(key).second;
}

void notice(const char* prefix, const char* what) {
    uint64_t module = text_hash(prefix, 0);
    if (!first_time(what, module))
        return;
    // Each notice prints once; a game that reaches thousands of distinct ones gets NOTICE_LIMIT a
    // window from each module.
    std::lock_guard<std::mutex> hold(state_lock);
    Slot* slots[2];
    if (!admit(NOTICE_FORMAT, text_hash(what, module), module, NOTICE_LIMIT, slots))
        return;
    char text[LINE_CHARS];
    std::snprintf(text, sizeof text, NOTICE_FORMAT, prefix, what);
    emit(std::string(prefix) + "notice: " + what + "\n");
    keep(slots, text);
}

void reset_notices() {
    std::lock_guard<std::mutex> hold(state_lock);
    report_all_held();
    clear_slots();
    state.window_frames = 0;
    state.seen_notices.clear();
    state.recent_notices.fill(0);
}

void end_frame() {
    std::lock_guard<std::mutex> hold(state_lock);
    if (++state.window_frames >= WINDOW_FRAMES) {
        report_all_held();
        for (Slot& s : state.lines.slots)
            s.printed = 0;
        for (Slot& s : state.sites.slots)
            s.printed = 0;
        state.window_frames = 0;
    }
    flush();
}

void finish() {
    std::lock_guard<std::mutex> hold(state_lock);
    report_all_held();
    flush();
}

void set_sink(Sink s) {
    std::lock_guard<std::mutex> hold(state_lock);
    sink = std::make_unique<Sink>(std::move(s));
}

void line(std::string_view text) {
    std::lock_guard<std::mutex> hold(state_lock);
    emit(text);
}

} // namespace Log
