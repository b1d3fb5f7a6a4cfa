// A state file of any content loaded into the running demo through the path --load-state takes
// (StateFile::load on a file). The promise: a state is either refused with a reason, and then
// the machine is exactly what it was (its whole state captured before and after is the same), or
// it loads and the machine runs two frames within their budget.
// Input: a mode byte, then the file. Two mode bits let changes get past the checks that guard the
// readers, so that the fuzzer's changes to the fields reach them: bit 1 packs the file's sections
// as the program writes them (a section stored plain in the input is compressed, with the
// lengths made to match; one that already is a compressed frame stays as it is), and bit 0 then
// mends the header's checksum. The seeds keep the small sections plain and the memories packed.

#include <zstd.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/state_file.h"
#include "machine/save_state.h"
#include "machine/system.h"
#include "fuzz_support.h"

namespace {

constexpr uint8_t MODE_MEND_HEADER = 0x01;
constexpr uint8_t MODE_PACK_SECTIONS = 0x02;
constexpr size_t FLAGS_AT = sizeof SaveState::MAGIC + 4;
constexpr size_t SECTION_HEAD = 4 + 4 + 4; // tag, length of the fields, length as stored
constexpr uint8_t ZSTD_FRAME_MAGIC[4] = {0x28, 0xB5, 0x2F, 0xFD};
constexpr int ZSTD_FAST = 1;
constexpr int WARM_UP_FRAMES = 3; // the demo past its start, with video and sound under way
constexpr int FRAMES = 2;

// Header fields before the emulator's version text, and between its end and the checksum: magic,
// format version, flags; then the three image hashes, the frame number and the section count.
constexpr size_t HEADER_BEFORE_VERSION = sizeof SaveState::MAGIC + 4 + 4;
constexpr size_t HEADER_AFTER_VERSION = 3 * 8 + 8 + 4;

std::vector<uint8_t> baseline; // the machine every input starts from

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

void put_le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Where the header's checksum lies, or 0 when the file is too short to have one.
size_t checksum_at(const std::vector<uint8_t>& file) {
    if (file.size() < HEADER_BEFORE_VERSION + 2)
        return 0;
    size_t version_length = file[HEADER_BEFORE_VERSION] | file[HEADER_BEFORE_VERSION + 1] << 8;
    size_t at = HEADER_BEFORE_VERSION + 2 + version_length + HEADER_AFTER_VERSION;
    return file.size() < at + 8 ? 0 : at;
}

// Compresses each section stored plain; whatever does not parse as a section is kept as it is.
void pack_sections(std::vector<uint8_t>& file) {
    size_t at = checksum_at(file);
    if (at == 0)
        return;
    file[FLAGS_AT] |= SaveState::FLAG_COMPRESSED;
    size_t pos = at + 8;
    std::vector<uint8_t> out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(pos));
    while (file.size() - pos >= SECTION_HEAD) {
        const uint8_t* head = &file[pos];
        uint32_t stored_size = le32(head + 8);
        if (stored_size > file.size() - pos - SECTION_HEAD)
            break;
        const uint8_t* stored = head + SECTION_HEAD;
        out.insert(out.end(), head, head + 4);
        if (stored_size >= sizeof ZSTD_FRAME_MAGIC && std::memcmp(stored, ZSTD_FRAME_MAGIC, 4) == 0) {
            out.insert(out.end(), head + 4, stored + stored_size);
        } else {
            std::vector<uint8_t> packed(ZSTD_compressBound(stored_size));
            ZSTD_CCtx* ctx = ZSTD_createCCtx();
            ZSTD_CCtx_setParameter(ctx, ZSTD_c_compressionLevel, ZSTD_FAST);
            ZSTD_CCtx_setParameter(ctx, ZSTD_c_checksumFlag, 1);
            size_t packed_size = ZSTD_compress2(ctx, packed.data(), packed.size(), stored, stored_size);
            ZSTD_freeCCtx(ctx);
            if (ZSTD_isError(packed_size))
                Fuzz::fail("cannot compress a section");
            put_le32(out, stored_size);
            put_le32(out, static_cast<uint32_t>(packed_size));
            out.insert(out.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed_size));
        }
        pos += SECTION_HEAD + stored_size;
    }
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(pos), file.end());
    file.swap(out);
}

// Writes the FNV-1a hash of the header's bytes where the header keeps it, when the file is long
// enough to have one.
void mend_header(std::vector<uint8_t>& file) {
    size_t at = checksum_at(file);
    if (at == 0)
        return;
    uint64_t hash = SaveState::hash_bytes(file.data(), at);
    for (int i = 0; i < 8; i++)
        file[at + static_cast<size_t>(i)] = static_cast<uint8_t>(hash >> (8 * i));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::quiet_machine();
    Fuzz::start_demo();
    Fuzz::run_frames_checked(WARM_UP_FRAMES);
    System::capture_state(baseline);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Reader in(data, size);
    const uint8_t mode = in.u8();
    std::span<const uint8_t> rest = in.rest();
    std::vector<uint8_t> file(rest.begin(), rest.end());
    if (mode & MODE_PACK_SECTIONS)
        pack_sections(file);
    if (mode & MODE_MEND_HEADER)
        mend_header(file);
    const std::string path = Fuzz::scratch_dir() + "/fuzz.state";
    Fuzz::write_file(path, file);

    static std::vector<uint8_t> before, after;
    System::capture_state(before);
    if (std::optional<std::string> reason = StateFile::load(path)) {
        if (reason->empty())
            Fuzz::fail("a state was refused without a reason");
        System::capture_state(after);
        if (after != before)
            Fuzz::fail("a refused state changed the machine");
        return 0;
    }
    Fuzz::run_frames_checked(FRAMES);
    // Back to where every input starts; the machine's own state must load.
    if (System::restore_state(baseline))
        Fuzz::fail("the machine refused a state it made itself");
    return 0;
}
