#include "sdl/file_dialog.h"

namespace FileDialog {

State::~State() { close(*this); }
void open(State& s, const Request& r) {
    close(s);
    s.request = r;
}
bool is_open(const State& s) { return s.open; }
std::optional<std::string> update(State&) { return std::nullopt; }
void close(State& s) { s.open = false; }
const std::string& last_folder(const State& s) { return s.last_folder; }
void set_last_folder(State& s, std::string folder) { s.last_folder = std::move(folder); }

} // namespace FileDialog
