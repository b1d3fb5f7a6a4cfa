#pragma once
// Tavo's own data folder ($XDG_DATA_HOME/tavo, else ~/.local/share/tavo): the firmware chosen in the
// window, the recent games, and the saves of cartridges that sit in folders the player cannot write.

#include <optional>
#include <string>

namespace DataFolder {

// The folder from the environment's values (either may be null or empty): "" when neither is set.
std::string path_from(const char* xdg_data_home, const char* home);
// The folder for this process's environment.
std::string path();

// Creates the folder and its parents; the reason when it cannot.
std::optional<std::string> create(const std::string& folder);

// Where a cartridge's save, slots and movies are named from: the cartridge's own path when its
// folder can be written (`folder_writable`), else a path of the same file name under
// <data>/saves/. A cartridge installed read-only (the packaged demo) keeps its save there.
std::string save_base(const std::string& cartridge_path, bool folder_writable, const std::string& data_folder);
// The same, asking the file system whether the cartridge's folder can be written.
std::string save_base(const std::string& cartridge_path, const std::string& data_folder);

} // namespace DataFolder
