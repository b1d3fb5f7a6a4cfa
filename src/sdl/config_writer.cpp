// The config writer: settings changed in the window go into the player's file as small edits of
// the text, so comments, the order of lines and keys the program does not know all stay.

#include <cstdio>
#include <filesystem>
#include <toml++/toml.h>

#include "frontend/files.h"
#include "sdl/config.h"

namespace Config {

namespace {

// One setting as a line of the file writes it: `key = value` in [table] ("" for the top level).
struct Entry {
    std::string table;
    std::string key;
    std::string value;
    bool operator==(const Entry&) const = default;
};

// A TOML basic string ("..."), as the README writes names.
std::string toml_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (u < 0x20 || u == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", u);
            out += escape;
        } else
            out += c;
    }
    return out + "\"";
}

std::string binding_text(const std::vector<int32_t>& codes, bool keyboard, std::string& unnamed) {
    std::vector<std::string> names;
    for (int32_t code : codes) {
        names.push_back(input_name(keyboard, code));
        if (names.back().empty())
            unnamed = "an input with no name (code " + std::to_string(code) + ")";
    }
    if (names.size() == 1)
        return toml_string(names[0]);
    std::string text = "[";
    for (size_t i = 0; i < names.size(); i++)
        text += (i ? ", " : "") + toml_string(names[i]);
    return text + "]";
}

// Every setting of `s` as the file would write it, in a fixed order; `unnamed` is set when a
// binding holds an input that has no name to write.
std::vector<Entry> entries(const Settings& s, std::string& unnamed) {
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    std::vector<Entry> out = {
        {"", "pause_on_focus_loss", flag(s.pause_on_focus_loss)},
        {"", "fast_forward_toggle", flag(s.fast_forward_toggle)},
        {"", "fast_forward_cap", std::to_string(s.fast_forward_cap)},
        {"video", "scale", std::to_string(s.scale)},
        {"video", "fullscreen", flag(s.fullscreen)},
        {"video", "integer_scaling", flag(s.integer_scaling)},
        {"audio", "volume", std::to_string(s.volume)},
        {"audio", "mute", flag(s.mute)},
        {"paths", "screenshots", toml_string(s.screenshots)},
    };
    for (bool keyboard : {true, false}) {
        const Bindings& b = keyboard ? s.keyboard : s.gamepad;
        const char* table = keyboard ? "keyboard" : "gamepad";
        for (size_t i = 0; i < b.pad.size(); i++)
            out.push_back({table, PAD_BUTTONS[i].name, binding_text(b.pad[i], keyboard, unnamed)});
        for (size_t i = 0; i < b.actions.size(); i++)
            out.push_back({table, Input::ACTION_NAMES[i], binding_text(b.actions[i], keyboard, unnamed)});
    }
    return out;
}

// ---- editing the text at the places toml++ reports ----

std::vector<size_t> line_starts(const std::string& text) {
    std::vector<size_t> starts = {0};
    for (size_t i = 0; i < text.size(); i++)
        if (text[i] == '\n')
            starts.push_back(i + 1);
    return starts;
}

// The byte offset of a source position (lines and columns from 1, columns counting code points).
size_t offset_of(const std::string& text, const std::vector<size_t>& starts, toml::source_position p) {
    size_t line = std::min<size_t>(p.line, starts.size());
    size_t at = starts[line - 1];
    for (uint32_t col = 1; col < p.column && at < text.size() && text[at] != '\n'; col++) {
        at++;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            at++; // continuation bytes of a UTF-8 sequence
    }
    return at;
}

// Inserts `line` (without its newline) after line `after` (from 1; 0: at the very start).
void insert_line(std::string& text, size_t after, const std::string& line) {
    std::vector<size_t> starts = line_starts(text);
    if (after >= starts.size() || (after == starts.size() - 1 && starts.back() == text.size())) {
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        text += line + "\n";
        return;
    }
    text.insert(starts[after], line + "\n");
}

void replace_value(std::string& text, const toml::node& value, const std::string& with) {
    std::vector<size_t> starts = line_starts(text);
    size_t begin = offset_of(text, starts, value.source().begin);
    size_t end = offset_of(text, starts, value.source().end);
    text.replace(begin, end - begin, with);
}

// A table opened by a `[name]` line (not an inline table, nor one made by dotted keys).
bool has_header(const std::string& text, const toml::node& n) {
    const toml::table* t = n.as_table();
    if (!t || t->is_inline())
        return false;
    std::vector<size_t> starts = line_starts(text);
    size_t at = offset_of(text, starts, n.source().begin);
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        at++;
    return at < text.size() && text[at] == '[';
}

// A top-level `key = value`: after the last top-level value, else before the first table.
void insert_top_level(std::string& text, const toml::table& root, const std::string& line) {
    size_t last_value = 0, first_table = SIZE_MAX;
    for (const auto& [k, v] : root) {
        if (has_header(text, v))
            first_table = std::min<size_t>(first_table, v.source().begin.line);
        else
            last_value = std::max<size_t>(last_value, v.source().end.line);
    }
    insert_line(text, last_value ? last_value : first_table == SIZE_MAX ? SIZE_MAX : first_table - 1, line);
}

void apply_entry(std::string& text, const Entry& e) {
    toml::table root = toml::parse(text);
    std::string line = e.key + " = " + e.value;
    if (e.table.empty()) {
        if (const toml::node* v = root.get(e.key))
            replace_value(text, *v, e.value);
        else
            insert_top_level(text, root, line);
        return;
    }
    const toml::node* node = root.get(e.table);
    const toml::table* table = node ? node->as_table() : nullptr;
    if (!table) {
        // No such table (or not a table, which the check of the result refuses): a new one at the end.
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        text += (text.empty() ? "[" : "\n[") + e.table + "]\n" + line + "\n";
    } else if (const toml::node* v = table->get(e.key)) {
        replace_value(text, *v, e.value);
    } else if (table->is_inline()) {
        std::vector<size_t> starts = line_starts(text);
        size_t close = offset_of(text, starts, node->source().end) - 1; // the '}'
        size_t after = close; // after the last value, before the spaces that close the table
        while (!table->empty() && after > 0 && (text[after - 1] == ' ' || text[after - 1] == '\t'))
            after--;
        text.insert(after, table->empty() ? " " + line + " " : ", " + line);
    } else if (has_header(text, *node)) {
        size_t last = node->source().begin.line;
        for (const auto& [k, v] : *table)
            if (!has_header(text, v))
                last = std::max<size_t>(last, v.source().end.line);
        insert_line(text, last, line);
    } else {
        insert_top_level(text, root, e.table + "." + line);
    }
}

} // namespace

std::optional<std::string> write_changes(const std::string& path, const Settings& before, const Settings& after) {
    auto failure = [&](const std::string& why) { return path + ": cannot write the config file: " + why; };
    std::string text;
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        std::vector<uint8_t> bytes;
        if (std::optional<std::string> error = Files::read_whole(path, bytes))
            return failure(*error);
        text.assign(bytes.begin(), bytes.end());
    }
    const std::string original = text;

    std::string unnamed;
    std::vector<Entry> want = entries(after, unnamed);
    if (!unnamed.empty())
        return failure(unnamed);
    std::vector<Entry> had = entries(before, unnamed);
    // The changed settings first; then whatever the file still reads differently from `after`
    // (a default dropped because its input went to another setting, a file edited meanwhile),
    // until it reads back the same.
    constexpr int ROUNDS = 3;
    for (int round = 0;; round++) {
        try {
            for (size_t i = 0; i < want.size(); i++)
                if (want[i] != had[i])
                    apply_entry(text, want[i]);
        } catch (const toml::parse_error& e) {
            return path + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
        }
        Settings read = defaults();
        if (std::optional<std::string> error = parse_known(text, path, read, true))
            return *error;
        if (read == after)
            break;
        if (round == ROUNDS)
            return failure("the settings do not read back the same (an input bound twice?)");
        had = entries(read, unnamed);
    }
    if (text == original && std::filesystem::exists(path, ec))
        return std::nullopt;
    // A config file that is a link (kept with the player's other dotfiles) stays one: the file it
    // points to is replaced, not the link.
    std::string target = path;
    if (std::filesystem::is_symlink(path, ec)) {
        std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
        if (ec)
            return failure("cannot follow the link: " + ec.message());
        target = resolved.string();
    }
    std::filesystem::path parent = std::filesystem::path(target).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    if (std::optional<std::string> error =
            Files::write_atomic(target, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}))
        return failure(*error);
    return std::nullopt;
}

} // namespace Config
