/*
 * Sorts a file into a Kind from its first bytes and its length. read_head gathers up to HEAD_SIZE
 * bytes and the size. classify then runs its tests in a fixed order, and the first match wins.
 */
#include "frontend/file_kinds.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "frontend/movie.h"
#include "machine/machine.h"

namespace FileKinds {

namespace {

// The state file's magic word (the machine's state sections follow it).
constexpr char STATE_MAGIC[8] = {'T', 'A', 'V', 'O', 'S', 'T', 'A', 'T'};
// These are the byte offsets of the header's big-endian first and last save RAM addresses.
constexpr size_t SRAM_START_OFFSET = 16, SRAM_END_OFFSET = 20;

// A head shorter than the 8 magic bytes never matches.
bool starts_with(std::span<const uint8_t> head, const char (&magic)[8]) {
    return head.size() >= sizeof magic && std::equal(std::begin(magic), std::end(magic), head.begin());
}

uint32_t be32(std::span<const uint8_t> b, size_t at) {
    // Big-endian: the bytes 12 34 56 78 give 0x12345678.
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

std::string lower_extension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    // Converting through unsigned char keeps std::tolower defined for bytes above 127, so ".BIN"
    // becomes ".bin".
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

} // namespace

bool has_cartridge_header(std::span<const uint8_t> head) {
    if (head.size() < Machine::CARTRIDGE_HEADER_SIZE)
        return false;
    // The sum is taken in 64 bits, so the end of the window cannot wrap around.
    const uint64_t window_end = Machine::SRAM_ADDR + Machine::MAX_SRAM_SIZE;
    uint32_t start = be32(head, SRAM_START_OFFSET), end = be32(head, SRAM_END_OFFSET);
    return start >= Machine::SRAM_ADDR && end < window_end && start <= end;
}

Kind classify(const std::string& path, std::span<const uint8_t> head, uint64_t size) {
    // The empty test comes first, so a zero-length file named *.sav counts as Empty.
    if (size == 0)
        return Kind::Empty;
    if (starts_with(head, STATE_MAGIC))
        return Kind::State;
    if (starts_with(head, Movie::MAGIC))
        return Kind::Movie;
    // The extension test precedes the header test, so a *.sav file is never taken for a cartridge.
    if (lower_extension(path) == ".sav")
        return Kind::Save;
    if (has_cartridge_header(head) && size <= Machine::MAX_ROM_SIZE)
        return Kind::Cartridge;
    // This only runs when the cartridge test failed, so a firmware-sized image with a valid header
    // counts as a Cartridge.
    if (size == Machine::BIOS_SIZE)
        return Kind::ProcessorFirmware;
    return Kind::Unsure;
}

bool read_head(const std::string& path, std::vector<uint8_t>& head, uint64_t& size) {
    std::error_code ec;
    // Directories and other non-regular files are refused before their size is asked for.
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    size = std::filesystem::file_size(path, ec);
    if (ec)
        return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    head.resize(HEAD_SIZE);
    // The buffer shrinks to what fread actually read, so a file shorter than HEAD_SIZE gives a
    // shorter head.
    head.resize(std::fread(head.data(), 1, HEAD_SIZE, f));
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

} // namespace FileKinds
