/*
 * Replaces files whole through a temporary file beside them, and reads files whole up to a size
 * cap. Errors come back as text, with nullopt meaning success. SaveFile::write adds a printed
 * message to the atomic write.
 */
#include "frontend/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "frontend/report.h"

namespace Files {

std::optional<std::string> write_atomic(const std::string& path, std::span<const uint8_t> bytes) {
    std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return std::string(std::strerror(errno));
    // The new file stands in for the old one: it keeps the permissions the player gave the old.
    struct stat old {};
    // If there is no old file, stat fails and ok stays true; the mask keeps only the permission
    // bits.
    bool ok = stat(path.c_str(), &old) != 0 || fchmod(fileno(f), old.st_mode & 07777) == 0;
    // Every step below still runs after an earlier one fails, and ok collects the results. Empty
    // data skips fwrite.
    ok = (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size()) && ok;
    ok = std::fflush(f) == 0 && ok;
    // fsync runs before the rename, so the contents are on disk before the name points at them.
    ok = fsync(fileno(f)) == 0 && ok;
    // errno is saved before fclose can change it. When only the rename failed, the rename's errno
    // is used instead.
    int saved_errno = errno;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        if (ok)
            saved_errno = errno;
        // On any failure the temporary file is removed and the old file is left as it was.
        std::remove(tmp.c_str());
        return std::string(std::strerror(saved_errno));
    }
    return std::nullopt;
}

std::optional<std::string> read_whole(const std::string& path, std::vector<uint8_t>& out, size_t max_size) {
    std::error_code ec;
    // A directory gets its own message rather than whatever fopen or fread would report.
    if (std::filesystem::is_directory(path, ec))
        return "is a directory";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return std::string(std::strerror(errno));
    out.clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        out.insert(out.end(), buffer, buffer + n);
        // The cap is checked after each chunk, so up to one chunk past max_size is read, and out
        // keeps those bytes.
        if (out.size() > max_size) {
            std::fclose(f);
            return "too large";
        }
    }
    bool failed = std::ferror(f);
    std::fclose(f);
    if (failed)
        return "cannot be read";
    return std::nullopt;
}

} // namespace Files

namespace SaveFile {

bool write(const std::string& path, std::span<const uint8_t> sram) {
    if (std::optional<std::string> error = Files::write_atomic(path, sram)) {
        // The reason is printed here, so callers only need the false.
        Frontend::report("Failed to write save file %s: %s\n", path.c_str(), error->c_str());
        return false;
    }
    return true;
}

} // namespace SaveFile
