/*
 * Validates a candidate firmware file and keeps a copy of it in the data folder. install reads the
 * source with a cap one byte past the size limit, passes the bytes through check, creates the
 * firmware subfolder and writes the copy atomically. find later reports the stored copy only when
 * it is a regular file. check applies its rules in a fixed order: empty, recognised as another
 * file kind from its head, oversized, then the processor firmware's exact size. The first rule
 * that fails is the one reported.
 */
#include "frontend/firmware_store.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "frontend/data_folder.h"
#include "frontend/file_kinds.h"
#include "frontend/files.h"
#include "machine/machine.h"

namespace FirmwareStore {

namespace {

// Far above any firmware: a larger file is something else.
constexpr size_t MAX_FIRMWARE_SIZE = size_t{16} << 20;

} // namespace

const char* name(Kind kind) { return kind == Kind::Processor ? "processor firmware" : "sound firmware"; }

std::optional<std::string> check(Kind kind, std::span<const uint8_t> bytes) {
    if (bytes.empty())
        return std::string("is empty");
    // classify gets no file name here, only the first HEAD_SIZE bytes (fewer for a short file) and
    // the whole size.
    std::span<const uint8_t> head = bytes.first(std::min(bytes.size(), FileKinds::HEAD_SIZE));
    switch (FileKinds::classify("", head, bytes.size())) {
    case FileKinds::Kind::State: return std::string("is a state file, not firmware");
    case FileKinds::Kind::Movie: return std::string("is a movie, not firmware");
    case FileKinds::Kind::Cartridge: return std::string("is a cartridge, not firmware");
    default: break;
    }
    // Sound firmware has no fixed size, so this cap is the only size rule it meets.
    if (bytes.size() > MAX_FIRMWARE_SIZE)
        return "is " + std::to_string(bytes.size()) + " bytes, far larger than any firmware";
    if (kind == Kind::Processor && bytes.size() != Machine::BIOS_SIZE)
        return "is " + std::to_string(bytes.size()) + " bytes; the processor firmware is " +
               std::to_string(Machine::BIOS_SIZE);
    return std::nullopt;
}

std::string stored_path(const std::string& data_folder, Kind kind) {
    return data_folder + (kind == Kind::Processor ? "/firmware/bios.bin" : "/firmware/sound.bin");
}

std::optional<std::string> install(const std::string& data_folder, Kind kind, const std::string& source) {
    std::vector<uint8_t> bytes;
    // The cap is one past the limit. A file of exactly MAX_FIRMWARE_SIZE + 1 bytes is read and
    // then refused by check's size message; anything larger is refused by read_whole as "too
    // large".
    if (std::optional<std::string> error = Files::read_whole(source, bytes, MAX_FIRMWARE_SIZE + 1))
        return "Cannot read " + source + ": " + *error;
    if (std::optional<std::string> problem = check(kind, bytes))
        return source + " " + *problem;
    const std::string target = stored_path(data_folder, kind);
    // The firmware subfolder may not exist yet. It is created before the write, since write_atomic
    // puts its temporary file beside the target.
    if (std::optional<std::string> error = DataFolder::create(std::filesystem::path(target).parent_path()))
        return "Cannot keep the " + std::string(name(kind)) + " in " + data_folder + ": " + *error;
    if (std::optional<std::string> error = Files::write_atomic(target, bytes))
        return "Cannot write " + target + ": " + *error;
    return std::nullopt;
}

std::string find(const std::string& data_folder, Kind kind) {
    // No data folder means no stored copy, rather than a path under the root such as
    // "/firmware/bios.bin".
    if (data_folder.empty())
        return "";
    std::string path = stored_path(data_folder, kind);
    std::error_code ec;
    // The error_code overload keeps a filesystem error from throwing; any error counts as no
    // stored copy.
    return std::filesystem::is_regular_file(path, ec) ? path : "";
}

} // namespace FirmwareStore
