/*
 * Saves and restores the machine's state as files, with zstd-compressed sections. Both `save` and
 * `load` install the codec first, then go through the atomic file helpers and print one line
 * naming the file; `load` also returns the refusal reason to its caller.
 */
#include "frontend/state_file.h"

#include <zstd.h>

#include "frontend/files.h"
#include "frontend/report.h"
#include "machine/machine.h"

namespace StateFile {

namespace {

constexpr int ZSTD_LEVEL = 3;

void pack(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    ZSTD_CCtx* ctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_compressionLevel, ZSTD_LEVEL);
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_checksumFlag, 1);
    // The compress bound is the worst case, so the output buffer always has room.
    out.resize(ZSTD_compressBound(size));
    size_t n = ZSTD_compress2(ctx, out.data(), out.size(), data, size);
    ZSTD_freeCCtx(ctx);
    // A failed compression leaves `out` empty rather than holding partial bytes.
    out.resize(ZSTD_isError(n) ? 0 : n);
}

bool unpack(const uint8_t* stored, size_t size, uint8_t* out, size_t raw_size) {
    size_t got = ZSTD_decompress(out, raw_size, stored, size);
    // A section that decompresses to fewer bytes than expected counts as a failure.
    return !ZSTD_isError(got) && got == raw_size;
}

} // namespace

void use_compression() { Machine::set_state_codec({pack, unpack}); }

bool save(const std::string& path) {
    use_compression();
    std::vector<uint8_t> bytes;
    Machine::capture_state(bytes, true);
    if (std::optional<std::string> error = Files::write_atomic(path, bytes)) {
        Frontend::report("Cannot save state %s: %s\n", path.c_str(), error->c_str());
        return false;
    }
    Frontend::report("Saved state %s\n", path.c_str());
    return true;
}

std::optional<std::string> load(const std::string& path) {
    use_compression();
    std::vector<uint8_t> bytes;
    std::optional<std::string> error = Files::read_whole(path, bytes, MAX_FILE_SIZE);
    // Rewords the generic size refusal so the reported line says what kind of file it was.
    if (error && *error == "too large")
        error = "too large for a state";
    // Restores only when the whole file was read.
    if (!error)
        error = Machine::restore_state(bytes);
    if (error)
        Frontend::report("Cannot load state %s: %s\n", path.c_str(), error->c_str());
    else
        Frontend::report("Loaded state %s\n", path.c_str());
    return error;
}

} // namespace StateFile
