#pragma once
// Where the demo cartridge and its firmware are: beside the program in the build tree, or where
// the package installs them (read-only: the demo's save then goes to the data folder).

#include <functional>
#include <optional>
#include <string>

namespace DemoFiles {

struct Paths {
    std::string cartridge, bios, sound;
    bool installed = false; // the package's copy: shared by every user, never written to
};

// The first place holding all three files, given the folder of the running program:
// <exe>/../../demo/{demo,bios}.bin with <exe>/../../tools/soundfw/tavo_sound.bin (the build tree:
// build/src/sdl/tavo), then <exe>/../share/tavo/demo/{demo,bios,tavo_sound}.bin (installed).
// `exists` says whether a file is there.
std::optional<Paths> find(const std::string& exe_folder, const std::function<bool(const std::string&)>& exists);

// The running program's folder (from /proc/self/exe); "" when unknown.
std::string exe_folder();

} // namespace DemoFiles
