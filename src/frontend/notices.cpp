/*
 * Holds the shown notices oldest first: posting replaces any notice of the same kind and appends,
 * and expiry drops those whose deadline has passed.
 */
#include "frontend/notices.h"

#include <algorithm>

namespace Notices {

void post(State& s, Kind kind, const std::string& text, bool error, int64_t now_ns) {
    std::erase_if(s.shown, [kind](const Notice& n) { return n.kind == kind; });
    s.shown.push_back({kind, text, error, now_ns + SHOW_NS});
    // The same kind was already removed, so this drops the oldest notice of some other kind.
    if (s.shown.size() > MAX_SHOWN)
        s.shown.erase(s.shown.begin());
}

void expire(State& s, int64_t now_ns) {
    std::erase_if(s.shown, [now_ns](const Notice& n) { return now_ns >= n.until_ns; });
}

} // namespace Notices
