/*
 * Keeps the recent-games list in memory and in a line-based text file: played, remove and clear
 * edit it, format and parse convert it, and load and save move it through the Files helpers.
 * played is the only way entries are added, and parse feeds every line it reads back through it,
 * so order, uniqueness and the cap hold however the file was edited.
 */
#include "frontend/recent_games.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "frontend/files.h"

namespace RecentGames {

namespace {

constexpr const char* HEADER = "tavo-recent 1";
constexpr int64_t MINUTE = 60, HOUR = 60 * MINUTE, DAY = 24 * HOUR, MONTH = 30 * DAY;

// A path the file's line format can hold: one line, no tab.
bool storable(const std::string& path) { return !path.empty() && path.find_first_of("\t\n\r") == std::string::npos; }

} // namespace

void played(List& list, const std::string& path, int64_t now) {
    if (!storable(path))
        return;
    // Removing first means a repeated path moves to the front instead of appearing twice.
    remove(list, path);
    list.entries.insert(list.entries.begin(), Entry{path, now});
    // The cap cuts the tail, which holds the oldest entries.
    if (list.entries.size() > MAX_ENTRIES)
        list.entries.resize(MAX_ENTRIES);
}

void remove(List& list, const std::string& path) {
    std::erase_if(list.entries, [&](const Entry& e) { return e.path == path; });
}

void clear(List& list) { list.entries.clear(); }

// One line a setting: "folder\t<path>", then "game\t<seconds>\t<path>", newest first.
std::string format(const List& list) {
    std::string text = std::string(HEADER) + "\n";
    // A folder holding a tab or newline would break the line format, so it is left out.
    if (storable(list.last_folder))
        text += "folder\t" + list.last_folder + "\n";
    for (const Entry& e : list.entries)
        text += "game\t" + std::to_string(e.played_at) + "\t" + e.path + "\n";
    return text;
}

List parse(const std::string& text) {
    List list;
    std::vector<Entry> read;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.rfind("folder\t", 0) == 0) {
            // 7 is the length of "folder\t"; the rest of the line is the folder.
            list.last_folder = line.substr(7);
            continue;
        }
        if (line.rfind("game\t", 0) != 0)
            continue;
        // 5 skips "game\t"; the seconds end at the next tab, and the path is the rest of the line.
        size_t tab = line.find('\t', 5);
        if (tab == std::string::npos)
            continue;
        int64_t when = 0;
        auto [ptr, ec] = std::from_chars(line.data() + 5, line.data() + tab, when);
        // Refuses seconds that are not wholly a number: in "game\t12x\t/a", parsing stops at x.
        if (ec != std::errc() || ptr != line.data() + tab)
            continue;
        read.push_back({line.substr(tab + 1), when});
    }
    // Replayed oldest first, the file's order comes back with its repeats and excess dropped.
    for (auto it = read.rbegin(); it != read.rend(); ++it)
        played(list, it->path, it->played_at);
    return list;
}

List load(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (Files::read_whole(path, bytes, 1 << 20))
        return {};
    return parse(std::string(bytes.begin(), bytes.end()));
}

std::optional<std::string> save(const std::string& path, const List& list) {
    std::string text = format(list);
    return Files::write_atomic(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

std::string age(int64_t played_at, int64_t now) {
    int64_t ago = std::max<int64_t>(0, now - played_at);
    auto plural = [](int64_t n, const char* unit) {
        return std::to_string(n) + " " + unit + (n == 1 ? "" : "s") + " ago";
    };
    if (ago < MINUTE)
        return "just now";
    if (ago < HOUR)
        return plural(ago / MINUTE, "minute");
    if (ago < DAY)
        return plural(ago / HOUR, "hour");
    // Between 24 and 48 hours is "yesterday", so the day count below starts at 2.
    if (ago < 2 * DAY)
        return "yesterday";
    if (ago < MONTH)
        return plural(ago / DAY, "day");
    // From 30 days on, the UTC date of played_at is shown: for example, 0 gives 1970-01-01.
    std::time_t t = static_cast<std::time_t>(played_at);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
    return date;
}

} // namespace RecentGames
