/*
 * Turns the running machine into one byte string and back. capture writes a hashed header and then
 * each section in SECTION_TAGS order, packing each one with the host codec when asked and when one
 * is set, and fills in its two lengths afterwards. restore copies the live records into a staging
 * area and has parse check the header, every section and the links between sections against that
 * staging. It commits only when nothing failed. length walks the same layout without checking
 * contents, to find where a state ends.
 */
#include "machine/save_state.h"

#include <cstring>

#include "machine/sections.h"
#include "base/state_stream.h"

namespace SaveState {

namespace {

constexpr size_t TAG_SIZE = 4;

Codec codec; // the host's; without one, states are written whole and compressed ones refused

std::string tag_name(int index) { return std::string(SECTION_TAGS[static_cast<size_t>(index)], TAG_SIZE); }

std::string trimmed_tag(int index) {
    std::string t = tag_name(index);
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

// Reads the whole state into s and returns the first reason for refusal. frame is written only
// after every check has passed, so on failure the caller's value is unchanged.
std::optional<std::string> parse(std::span<const uint8_t> bytes, const Identity& id, Staging& s, int64_t& frame) {
    if (bytes.empty())
        return "empty file";
    Reader r(bytes.data(), bytes.size());
    uint8_t magic[sizeof MAGIC];
    r.raw(magic, sizeof magic);
    if (!r.ok() || std::memcmp(magic, MAGIC, sizeof MAGIC) != 0)
        return "not a Tavo save state";
    uint32_t version = r.u32();
    // The version checks are skipped once the reader has failed, so a file cut inside the version
    // field is reported as "header truncated" below.
    if (r.ok() && version > FORMAT_VERSION)
        return "made by a newer Tavo (format version " + std::to_string(version) + ")";
    if (r.ok() && version < FORMAT_VERSION)
        return "format version " + std::to_string(version) + " is no longer read (this Tavo reads version " +
               std::to_string(FORMAT_VERSION) + ")";
    uint32_t flags = r.u32();
    std::string emulator = r.str();
    Identity made;
    made.rom_hash = r.u64();
    made.bios_hash = r.u64();
    made.sound_hash = r.u64();
    uint64_t frame_number = r.u64();
    uint32_t count = r.u32();
    // Taken before the checksum is read, so it spans the magic through the section count. With an
    // emulator text of L bytes that is 8+4+4+2+L+24+8+4 = 54+L bytes, the same span capture
    // hashes.
    size_t header_size = bytes.size() - r.left();
    uint64_t checksum = r.u64();
    if (!r.ok())
        return "header truncated";
    // The hash is checked before flags and images, so a corrupted header byte is reported as
    // damage rather than as a wrong cartridge or unknown flag.
    if (checksum != hash_bytes(bytes.data(), header_size))
        return "header damaged";
    if (flags & ~FLAG_COMPRESSED)
        return "unknown flags in the header";
    if ((flags & FLAG_COMPRESSED) && !codec.unpack)
        return "compressed, and this build of Tavo reads no compressed states";
    if (made.rom_hash != id.rom_hash)
        return "made with another cartridge";
    if (made.bios_hash != id.bios_hash)
        return "made with another firmware image";
    if (made.sound_hash != id.sound_hash)
        return "made with another sound firmware image";
    if (count != SECTION_TAGS.size())
        return "holds " + std::to_string(count) + " sections, not " + std::to_string(SECTION_TAGS.size());
    if (frame_number > static_cast<uint64_t>(INT64_MAX))
        return "frame number out of range";

    std::vector<uint8_t> fields;
    for (int i = 0; i < static_cast<int>(SECTION_TAGS.size()); i++) {
        uint8_t tag[TAG_SIZE];
        r.raw(tag, TAG_SIZE);
        uint32_t raw_size = r.u32();
        uint32_t stored_size = r.u32();
        if (!r.ok())
            return "truncated before section " + trimmed_tag(i);
        if (std::memcmp(tag, SECTION_TAGS[static_cast<size_t>(i)], TAG_SIZE) != 0)
            return "section " + trimmed_tag(i) + " missing or out of order";
        // Both lengths are bounded before fields is resized to raw_size, so a forged length cannot
        // make that resize exceed MAX_SECTION_SIZE.
        if (raw_size > MAX_SECTION_SIZE || stored_size > MAX_SECTION_SIZE)
            return "section " + trimmed_tag(i) + " oversized";
        const uint8_t* stored = r.take_bytes(stored_size);
        if (!stored)
            return "section " + trimmed_tag(i) + " truncated";
        if (flags & FLAG_COMPRESSED) {
            fields.resize(raw_size);
            if (!codec.unpack(stored, stored_size, fields.data(), raw_size))
                return "section " + trimmed_tag(i) + " damaged";
        } else {
            if (stored_size != raw_size)
                return "section " + trimmed_tag(i) + " has inconsistent lengths";
            fields.assign(stored, stored + stored_size);
        }
        Reader section(fields.data(), fields.size());
        read_section(i, section, s);
        // A section reader that stops before the end is refused just like one that runs short, so
        // each section's fields must fill its recorded length exactly.
        if (section.ok() && section.left() != 0)
            section.fail(std::to_string(section.left()) + " bytes too many");
        if (!section.ok())
            return "section " + trimmed_tag(i) + ": " + section.error();
    }
    if (r.left() != 0)
        return std::to_string(r.left()) + " bytes after the last section";
    // This empty reader only collects failures from check_links, which reads no bytes from it.
    Reader links(nullptr, 0);
    check_links(s, links);
    if (!links.ok())
        return links.error();
    frame = static_cast<int64_t>(frame_number);
    return std::nullopt;
}

} // namespace

// 64-bit FNV-1a: it starts from the offset basis, then for each byte XORs the byte in and
// multiplies by the prime, wrapping modulo 2^64. An empty input returns the offset basis.
uint64_t hash_bytes(const uint8_t* data, size_t size) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < size; i++)
        h = (h ^ data[i]) * 0x100000001B3ull;
    return h;
}

void set_codec(Codec c) { codec = std::move(c); }

// Checks only the magic, the section count and that each stored length fits; tags, hashes and
// versions go unexamined. It returns the offset just past the last section, so a state followed by
// 10 padding bytes gives size - 10.
size_t length(const uint8_t* bytes, size_t size) {
    Reader r(bytes, size);
    uint8_t magic[sizeof MAGIC];
    r.raw(magic, sizeof magic);
    if (!r.ok() || std::memcmp(magic, MAGIC, sizeof MAGIC) != 0)
        return 0;
    r.u32(); // format version
    r.u32(); // flags
    r.str(); // emulator version
    for (int i = 0; i < 4; i++)
        r.u64(); // the three images' hashes and the frame number
    uint32_t count = r.u32();
    r.u64(); // header hash
    if (!r.ok() || count != SECTION_TAGS.size())
        return 0;
    for (uint32_t i = 0; i < count; i++) {
        uint8_t tag[TAG_SIZE];
        r.raw(tag, TAG_SIZE);
        r.u32(); // length of the fields
        uint32_t stored_size = r.u32();
        if (!r.ok() || !r.take_bytes(stored_size))
            return 0;
    }
    return size - r.left();
}

void capture(const Identity& id, int64_t frame, bool compress, std::vector<uint8_t>& out) {
    compress = compress && codec.pack;
    Writer w;
    // Swapping out's buffer in keeps its capacity from one capture to the next; clear drops the
    // old bytes, and the final swap hands the buffer back.
    w.bytes.swap(out);
    w.bytes.clear();
    for (char c : MAGIC)
        w.u8(static_cast<uint8_t>(c));
    w.u32(FORMAT_VERSION);
    w.u32(compress ? FLAG_COMPRESSED : 0);
    w.str(TAVO_VERSION);
    w.u64(id.rom_hash);
    w.u64(id.bios_hash);
    w.u64(id.sound_hash);
    w.u64(static_cast<uint64_t>(frame));
    w.u32(static_cast<uint32_t>(SECTION_TAGS.size()));
    w.u64(hash_bytes(w.bytes.data(), w.bytes.size()));

    std::vector<uint8_t> packed;
    for (int i = 0; i < static_cast<int>(SECTION_TAGS.size()); i++) {
        w.raw(reinterpret_cast<const uint8_t*>(SECTION_TAGS[static_cast<size_t>(i)]), TAG_SIZE);
        // Remembered so that patch32 can fill in the raw size at lengths and the stored size at
        // lengths + 4 once the section has been written.
        size_t lengths = w.bytes.size();
        w.u32(0); // patched below: length of the fields, length as stored
        w.u32(0);
        size_t start = w.bytes.size();
        write_section(i, w);
        size_t raw_size = w.bytes.size() - start;
        size_t stored_size = raw_size;
        if (compress) {
            // The section is written uncompressed first and packed from its place in the buffer.
            // The buffer is then cut back to start, and the packed bytes take the section's place.
            // packed is reused for every section.
            codec.pack(w.bytes.data() + start, raw_size, packed);
            stored_size = packed.size();
            w.bytes.resize(start);
            w.raw(packed.data(), stored_size);
        }
        Writer::patch32(w.bytes, lengths, static_cast<uint32_t>(raw_size));
        Writer::patch32(w.bytes, lengths + 4, static_cast<uint32_t>(stored_size));
    }
    out.swap(w.bytes);
}

std::optional<std::string> restore(std::span<const uint8_t> bytes, const Identity& id, int64_t& frame) {
    // The staging starts as a copy of the live records, so fields the state does not carry keep
    // their current values, and nothing live changes before commit.
    Staging s;
    stage_live(s);
    int64_t frame_number = 0;
    if (std::optional<std::string> error = parse(bytes, id, s, frame_number))
        return error;
    commit(s);
    frame = frame_number;
    return std::nullopt;
}

} // namespace SaveState
