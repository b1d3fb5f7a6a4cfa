#pragma once
// The games opened from the window, newest first, and the folder a file was last chosen in, kept in
// a small text file in Tavo's data folder.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace RecentGames {

constexpr size_t MAX_ENTRIES = 20;

struct Entry {
    std::string path;      // the cartridge, as opened (absolute)
    int64_t played_at = 0; // seconds since 1970 (UTC) when it was last opened
};

struct List {
    std::vector<Entry> entries; // newest first, no path twice, at most MAX_ENTRIES
    std::string last_folder;    // where the file dialog starts; empty: none yet
};

// A game was opened at `now`: it moves to the top (or comes in there); the oldest beyond the cap go.
void played(List& list, const std::string& path, int64_t now);
void remove(List& list, const std::string& path);
void clear(List& list);

// The file's text and back. Lines that cannot be read are skipped, so a damaged file costs only
// those entries; the rules of `played` hold for what is read (newest first, no repeats, the cap).
std::string format(const List& list);
List parse(const std::string& text);

// Reads the file (a missing or unreadable one is an empty list) / writes it the safe way
// (temporary file, flush, rename): the reason when it could not.
List load(const std::string& path);
std::optional<std::string> save(const std::string& path, const List& list);

// "just now", "5 minutes ago", "3 hours ago", "yesterday", "12 days ago", or the date ("2026-12-18")
// past a month: how the start screen says when a game was last played.
std::string age(int64_t played_at, int64_t now);

} // namespace RecentGames
