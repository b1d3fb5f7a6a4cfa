/*
 * Finds the data folder from XDG_DATA_HOME or HOME and creates it when asked. It also chooses the
 * path a cartridge's save files are named from, falling back to the data folder when the
 * cartridge's folder cannot be written.
 */
#include "frontend/data_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace DataFolder {

std::string path_from(const char* xdg_data_home, const char* home) {
    // A relative XDG_DATA_HOME is ignored, as XDG base directories are always absolute.
    if (xdg_data_home && xdg_data_home[0] == '/')
        return std::string(xdg_data_home) + "/tavo";
    // An empty HOME counts as unset, so "" is returned and create reports the missing variables.
    if (home && home[0])
        return std::string(home) + "/.local/share/tavo";
    return "";
}

std::string path() { return path_from(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")); }

std::optional<std::string> create(const std::string& folder) {
    if (folder.empty())
        return std::string("neither XDG_DATA_HOME nor HOME is set");
    std::error_code ec;
    // create_directories reports no error when the folder already exists, so create can be called
    // on every start.
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return ec.message();
    return std::nullopt;
}

std::string save_base(const std::string& cartridge_path, bool folder_writable, const std::string& data_folder) {
    if (folder_writable || data_folder.empty())
        return cartridge_path;
    // For a cartridge at "/opt/games/demo.bin" whose folder is not writable, this gives
    // "<data>/saves/demo.bin".
    return data_folder + "/saves/" + std::filesystem::path(cartridge_path).filename().string();
}

std::string save_base(const std::string& cartridge_path, const std::string& data_folder) {
    std::string folder = std::filesystem::path(cartridge_path).parent_path().string();
    // A bare file name has no parent, so the current directory is tested instead. access checks
    // the real user's write permission.
    bool writable = access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
    return save_base(cartridge_path, writable, data_folder);
}

} // namespace DataFolder
