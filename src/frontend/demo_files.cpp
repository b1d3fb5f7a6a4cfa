/*
 * Looks for the demo cartridge, its firmware and its sound firmware, first in the build tree and
 * then in the installed tree, both relative to the running program. The existence test is passed
 * in, so the search works without touching the disk.
 */
#include "frontend/demo_files.h"

#include <filesystem>
#include <system_error>

namespace DemoFiles {

std::optional<Paths> find(const std::string& exe_folder, const std::function<bool(const std::string&)>& exists) {
    if (exe_folder.empty())
        return std::nullopt;
    const std::string build = exe_folder + "/../..";
    const std::string installed = exe_folder + "/../share/tavo/demo";
    for (const Paths& p :
         {Paths{build + "/demo/demo.bin", build + "/demo/bios.bin", build + "/tools/soundfw/tavo_sound.bin", false},
          Paths{installed + "/demo.bin", installed + "/bios.bin", installed + "/tavo_sound.bin", true}}) {
        // All three files must exist, and the first location that has them wins.
        if (exists(p.cartridge) && exists(p.bios) && exists(p.sound)) {
            namespace fs = std::filesystem;
            // lexically_normal folds the "..", so "/x/build/src/sdl/../../demo/demo.bin" becomes
            // "/x/build/demo/demo.bin".
            return Paths{fs::path(p.cartridge).lexically_normal().string(),
                         fs::path(p.bios).lexically_normal().string(), fs::path(p.sound).lexically_normal().string(),
                         p.installed};
        }
    }
    return std::nullopt;
}

std::string exe_folder() {
    std::error_code ec;
    // On error the empty string is returned, and find turns that into no paths.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? "" : exe.parent_path().string();
}

} // namespace DemoFiles
