#pragma once
// The one-line messages the window shows for a few seconds (a slot saved, a screenshot written, a
// file that cannot be opened): a newer message of the same kind replaces the older one.

#include <cstdint>
#include <string>
#include <vector>

namespace Notices {

constexpr int64_t SHOW_NS = 4'000'000'000;
constexpr size_t MAX_SHOWN = 4; // the oldest goes first past this many

enum class Kind : uint8_t { Slot, Screenshot, File, Firmware, Movie, Setting, Other };

struct Notice {
    Kind kind;
    std::string text;
    bool error = false;
    int64_t until_ns = 0;
};

struct State {
    std::vector<Notice> shown; // oldest first
};

void post(State& s, Kind kind, const std::string& text, bool error, int64_t now_ns);
// Drops the notices whose time is over.
void expire(State& s, int64_t now_ns);

} // namespace Notices
