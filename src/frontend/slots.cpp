#include "frontend/slots.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "frontend/cartridge_files.h"
#include "frontend/report.h"
#include "frontend/state_file.h"

namespace Slots {

namespace {

constexpr const char* SAVE_EXTENSION = ".sav";

std::string slot_name(int slot) { return "slot " + std::to_string(slot); }

} // namespace

std::string path(const std::string& cartridge_path, int slot) {
    // The same stem rules as the save file's, so a slot always sits beside it.
    std::string save = Cartridge::derive_sram_path(cartridge_path);
    return save.substr(0, save.size() - std::string(SAVE_EXTENSION).size()) + ".ss" + std::to_string(slot);
}

Outcome save(const std::string& cartridge_path, int slot) {
    // StateFile::save prints the line that names the file, or why it could not be written.
    if (!StateFile::save(path(cartridge_path, slot)))
        return {false, "cannot save " + slot_name(slot)};
    return {true, "saved " + slot_name(slot)};
}

Outcome load(const std::string& cartridge_path, int slot) {
    std::string file = path(cartridge_path, slot);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        Frontend::report("State %s is empty: no %s\n", slot_name(slot).c_str(), file.c_str());
        return {false, slot_name(slot) + " is empty"};
    }
    // StateFile::load prints the line: the file loaded, or the file and the reason it refused.
    if (std::optional<std::string> reason = StateFile::load(file))
        return {false, slot_name(slot) + " refused: " + *reason};
    return {true, "loaded " + slot_name(slot)};
}

} // namespace Slots
