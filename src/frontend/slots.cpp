#include "frontend/slots.h"

#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>

#include "frontend/cartridge_files.h"
#include "frontend/report.h"
#include "frontend/slot_picture.h"
#include "frontend/state_file.h"
#include "machine/machine.h"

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
    // The picture of the frame on screen goes beside the state. Without it the slot is still
    // saved; an older picture is removed, so that it never stands for the new state.
    std::string picture = SlotPicture::path(cartridge_path, slot);
    if (std::optional<std::string> error =
            SlotPicture::write(cartridge_path, slot, Machine::frame(), static_cast<int64_t>(std::time(nullptr)))) {
        Frontend::report("Warning: could not write the slot's picture %s: %s\n", picture.c_str(), error->c_str());
        std::error_code ec;
        std::filesystem::remove(picture, ec);
    }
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
