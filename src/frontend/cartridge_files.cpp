/*
 * Reads a cartridge, its firmware, an optional sound firmware and the save RAM into a
 * Machine::Images, checking each size against the machine's limits. load calls read_file for each
 * image in turn and stops with exit status 1 at the first failure. The save RAM size is taken from
 * the cartridge only after its length has been checked. Whether or not a save file was read, the
 * save RAM is then padded with 0xFF or cut to that size.
 */
#include "frontend/cartridge_files.h"

#include <cstdio>

#include "frontend/report.h"

namespace Cartridge {

std::string derive_sram_path(const std::string& rom_path) {
    size_t name_start = rom_path.find_last_of('/');
    // name_start is the index of the file name's first character: for "games/pong.bin" the slash
    // is at 5, so 6, and the dot at 10 gives "games/pong.sav".
    name_start = name_start == std::string::npos ? 0 : name_start + 1;
    // For "a.b/pong" the last dot is at 1, before name_start 4, so ".sav" is appended, giving
    // "a.b/pong.sav".
    size_t dot = rom_path.find_last_of('.');
    // A dot that starts the file name (".game") marks a hidden file, not an extension.
    if (dot == std::string::npos || dot <= name_start)
        return rom_path + ".sav";
    return rom_path.substr(0, dot) + ".sav";
}

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
    // out is emptied first, so after a failed open it is empty, and after a read error it holds
    // whatever was read before the error.
    out.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        out.insert(out.end(), chunk, chunk + n);
    // fread returning 0 means either end of file or an error, and ferror tells the two apart.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

std::optional<int> load(const std::string& rom_path, const std::string& bios_path, const std::string* sound_bios_path,
                        Machine::Images& config, bool read_save, const std::string* save_path) {
    auto open_image = [](const std::string& path, std::vector<uint8_t>& out) {
        if (read_file(path, out))
            return true;
        Frontend::report("Failed to open %s\n", path.c_str());
        return false;
    };
    // The || short-circuits, so the firmware is not opened when the cartridge fails, and the sound
    // firmware is not opened when either of those fails.
    if (!open_image(rom_path, config.rom) || !open_image(bios_path, config.bios))
        return 1;
    if (sound_bios_path && !open_image(*sound_bios_path, config.sound_bios))
        return 1;

    // This length check runs before Machine::sram_size reads config.rom, so the save size is only
    // taken from an image at least a header long.
    if (config.rom.size() < Machine::CARTRIDGE_HEADER_SIZE) {
        Frontend::report("Cartridge image %s is too short: %zu bytes, its header needs %zu\n", rom_path.c_str(),
                         config.rom.size(), Machine::CARTRIDGE_HEADER_SIZE);
        return 1;
    }
    if (config.rom.size() > Machine::MAX_ROM_SIZE) {
        Frontend::report("Cartridge image %s is too large: %zu bytes, the cartridge window holds %llu\n",
                         rom_path.c_str(), config.rom.size(), static_cast<unsigned long long>(Machine::MAX_ROM_SIZE));
        return 1;
    }
    uint32_t size = Machine::sram_size(config.rom);
    if (size > Machine::MAX_SRAM_SIZE) {
        Frontend::report("Cartridge image %s asks for %u bytes of save RAM, more than the save RAM window's %llu\n",
                         rom_path.c_str(), size, static_cast<unsigned long long>(Machine::MAX_SRAM_SIZE));
        return 1;
    }
    // A short firmware only gets a warning; loading goes on.
    if (config.bios.size() < Machine::BIOS_SIZE)
        Frontend::report("Firmware image %s is only %zu bytes; the rest of its 32 KiB reads as zero\n",
                         bios_path.c_str(), config.bios.size());

    if (!read_save) {
        config.sram.assign(size, 0xFF);
        return std::nullopt;
    }
    // On failure the save RAM is cleared, so the resize below fills it entirely with 0xFF.
    if (read_file(save_path ? *save_path : derive_sram_path(rom_path), config.sram)) {
        Frontend::report("Successfully found SRAM\n");
    } else {
        Frontend::report("Warning: SRAM not found\n");
        config.sram.clear();
    }
    // A 100-byte save file with size 8192 gets 8092 bytes of 0xFF appended; a file longer than
    // size is cut to size.
    config.sram.resize(size, 0xFF);
    return std::nullopt;
}

} // namespace Cartridge
