/*
 * Reads, writes, records and replays input movies. encode writes a little-endian header, the
 * zstd-packed start, the pad bits as (bits, run length) pairs, the machine hashes and a checksum
 * over everything before it. decode walks the same fields in the same order with a Reader,
 * checking sizes, the checksum, the flags, the zstd frame and every run before it fills the File.
 * Recording appends one pad per frame and a machine_hash every HASH_INTERVAL frames, and trims
 * back on a rewind when the machine is known to lie on the movie. Replay finds each frame's pad by
 * the machine's frame number minus the start frame.
 */
#include "frontend/movie.h"

#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "frontend/files.h"

namespace Movie {

namespace {

// The FNV-1a 64 offset basis, used here as the seed of machine_hash.
constexpr uint64_t FNV_OFFSET = 0xCBF29CE484222325ull;
// The machine hash takes eight bytes a step: an odd multiplier with bits spread over the word
// (the golden ratio's), and the high half folded down so that a change in a word's top bits
// reaches every bit of the result.
constexpr uint64_t WORD_MULTIPLIER = 0x9E3779B97F4A7C15ull;
constexpr int FOLD_SHIFT = 32;
constexpr size_t WORD = 8;

constexpr int ZSTD_LEVEL = 3;
constexpr size_t MAX_VERSION_TEXT = 0xFFFF;
constexpr int MAX_VARINT_BYTES = 5; // a run of up to 2^35 - 1 frames, more than MAX_FRAMES

// ---- Little-endian fields ----

void put(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    // Writes the low `bytes` bytes of v, least significant first; higher bits are dropped, so
    // put(out, 0x12345, 2) writes 45 23.
    for (int i = 0; i < bytes; i++)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Seven bits a byte, low group first, with the top bit set on every byte but the last: 300 becomes
// AC 02.
void put_varint(std::vector<uint8_t>& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

// Takes fields from the front of the bytes; a field past the end fails the reader and reads 0.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    size_t left() const { return bytes_.size() - pos_; }

    // On a short read the position jumps to the end and ok_ stays false, so every later field also
    // fails and reads 0. A caller can therefore check ok() once after a run of fields.
    uint64_t get(int n) {
        if (left() < static_cast<size_t>(n)) {
            ok_ = false;
            pos_ = bytes_.size();
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < n; i++)
            v |= static_cast<uint64_t>(bytes_[pos_ + static_cast<size_t>(i)]) << (8 * i);
        pos_ += static_cast<size_t>(n);
        return v;
    }
    uint16_t u16() { return static_cast<uint16_t>(get(2)); }
    uint32_t u32() { return static_cast<uint32_t>(get(4)); }
    uint64_t u64() { return get(8); }
    std::span<const uint8_t> take(size_t n) {
        if (left() < n) {
            ok_ = false;
            pos_ = bytes_.size();
            return {};
        }
        std::span<const uint8_t> s = bytes_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    // LEB128, at most MAX_VARINT_BYTES bytes.
    std::optional<uint64_t> varint() {
        uint64_t v = 0;
        // Five bytes give 35 bits. When the fifth byte still has its top bit set, the value is
        // refused, as is a read past the end.
        for (int i = 0; i < MAX_VARINT_BYTES; i++) {
            uint64_t b = get(1);
            if (!ok_)
                return std::nullopt;
            v |= (b & 0x7F) << (7 * i);
            if (!(b & 0x80))
                return v;
        }
        return std::nullopt;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Words are read little-endian on any host, so the hash depends only on the bytes. A tail of 1 to
// 7 bytes is packed the same way with zero high bytes: 01 02 03 hashes as the word 0x030201.
uint64_t hash_words(uint64_t h, const uint8_t* p, size_t size) {
    size_t i = 0;
    for (; i + WORD <= size; i += WORD) {
        uint64_t w;
        std::memcpy(&w, p + i, WORD);
        if constexpr (std::endian::native == std::endian::big)
            w = __builtin_bswap64(w);
        h = (h ^ w) * WORD_MULTIPLIER;
        h ^= h >> FOLD_SHIFT;
    }
    if (i < size) { // the last bytes, zero-padded to a word
        uint64_t w = 0;
        for (size_t k = 0; i + k < size; k++)
            w |= static_cast<uint64_t>(p[i + k]) << (8 * k);
        h = (h ^ w) * WORD_MULTIPLIER;
        h ^= h >> FOLD_SHIFT;
    }
    return h;
}

} // namespace

// Delegates to Machine::hash_bytes, so the movie's image hashes agree with what the machine
// computes from the same bytes.
uint64_t fnv1a(std::span<const uint8_t> bytes) { return Machine::hash_bytes(bytes); }

Identity identify(const Machine::Images& images) {
    return {fnv1a(images.rom), fnv1a(images.bios), fnv1a(images.sound_bios)};
}

// The hash covers the picture, then the save RAM, then each register as four little-endian bytes,
// all through hash_words. The order and byte layout must not change, because recorded hashes are
// compared with these on replay.
uint64_t machine_hash() {
    uint64_t h = FNV_OFFSET;
    // The picture as little-endian 16-bit pixels.
    const uint16_t* pixels = Machine::frame();
    if constexpr (std::endian::native == std::endian::little) {
        h = hash_words(h, reinterpret_cast<const uint8_t*>(pixels), sizeof(uint16_t) * Machine::FRAME_PIXELS);
    } else {
        uint8_t row[2 * Machine::FRAME_WIDTH];
        for (int y = 0; y < Machine::FRAME_HEIGHT; y++) {
            for (int x = 0; x < Machine::FRAME_WIDTH; x++) {
                uint16_t v = pixels[y * Machine::FRAME_WIDTH + x];
                row[2 * x] = static_cast<uint8_t>(v);
                row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
            }
            h = hash_words(h, row, sizeof row);
        }
    }
    std::span<uint8_t> sram = Machine::save_ram();
    h = hash_words(h, sram.data(), sram.size());
    constexpr size_t REGS = static_cast<size_t>(Machine::Reg::COUNT);
    uint8_t regs[4 * REGS];
    for (size_t i = 0; i < REGS; i++) {
        uint32_t v = Machine::reg(static_cast<Machine::Reg>(i));
        for (size_t k = 0; k < 4; k++)
            regs[4 * i + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    return hash_words(h, regs, sizeof regs);
}

// ---- The file ----

std::vector<uint8_t> encode(const File& movie) {
    // The header holds the magic, version, flags, the version text (cut to 65535 bytes, with a
    // 2-byte length), three image hashes and the frame count; decode reads them in this order.
    std::vector<uint8_t> out(std::begin(MAGIC), std::end(MAGIC));
    put(out, FORMAT_VERSION, 4);
    put(out, movie.start_is_state ? FLAG_START_STATE : 0, 4);
    size_t version_size = std::min(movie.emulator_version.size(), MAX_VERSION_TEXT);
    put(out, version_size, 2);
    out.insert(out.end(), movie.emulator_version.begin(), movie.emulator_version.begin() + version_size);
    put(out, movie.images.rom_hash, 8);
    put(out, movie.images.bios_hash, 8);
    put(out, movie.images.sound_hash, 8);
    put(out, movie.pads.size(), 8);

    // The start, one zstd frame with its content checksum: a state is mostly runs and zeros.
    std::vector<uint8_t> packed(ZSTD_compressBound(movie.start.size()));
    ZSTD_CCtx* ctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_compressionLevel, ZSTD_LEVEL);
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_checksumFlag, 1);
    size_t packed_size = ZSTD_compress2(ctx, packed.data(), packed.size(), movie.start.data(), movie.start.size());
    ZSTD_freeCCtx(ctx);
    packed.resize(ZSTD_isError(packed_size) ? 0 : packed_size);
    put(out, movie.start.size(), 4);
    put(out, packed.size(), 4);
    out.insert(out.end(), packed.begin(), packed.end());

    // The pad bits as runs: the bits, then how many frames in a row hold them.
    std::vector<uint8_t> runs;
    // A run ends at the first frame whose bits differ. Pads 5 5 5 0 give (5, 3) then (0, 1),
    // written as 05 00 03 00 00 01.
    for (size_t i = 0; i < movie.pads.size();) {
        size_t j = i + 1;
        while (j < movie.pads.size() && movie.pads[j] == movie.pads[i])
            j++;
        put(runs, movie.pads[i], 2);
        put_varint(runs, j - i);
        i = j;
    }
    put(out, runs.size(), 4);
    out.insert(out.end(), runs.begin(), runs.end());

    // The hashes carry no count of their own; decode derives it as frames / HASH_INTERVAL.
    for (uint64_t h : movie.hashes)
        put(out, h, 8);
    // The checksum covers every byte written before it, magic included.
    put(out, fnv1a(out), 8);
    return out;
}

std::optional<std::string> decode(std::span<const uint8_t> bytes, File& out) {
    if (bytes.empty())
        return "empty file";
    Reader r(bytes);
    std::span<const uint8_t> magic = r.take(sizeof MAGIC);
    if (!r.ok() || !std::equal(magic.begin(), magic.end(), std::begin(MAGIC)))
        return "not a Tavo movie";
    uint32_t version = r.u32();
    if (!r.ok())
        return "truncated";
    // The version comes before the checksum: a newer movie may keep its checksum elsewhere.
    if (version > FORMAT_VERSION)
        return "made by a newer Tavo (movie version " + std::to_string(version) + "; this one reads version " +
               std::to_string(FORMAT_VERSION) + ")";
    if (version < FORMAT_VERSION)
        return "movie version " + std::to_string(version) + " is not one this Tavo reads (it reads version " +
               std::to_string(FORMAT_VERSION) + ")";
    uint32_t flags = r.u32();
    // A failed read anywhere here makes later fields read 0 and take empty spans; the single ok()
    // check below catches any of them.
    std::span<const uint8_t> text = r.take(r.u16());
    out.emulator_version.assign(text.begin(), text.end());
    out.images.rom_hash = r.u64();
    out.images.bios_hash = r.u64();
    out.images.sound_hash = r.u64();
    uint64_t frames = r.u64();
    uint32_t start_size = r.u32();
    std::span<const uint8_t> start = r.take(r.u32());
    std::span<const uint8_t> runs = r.take(r.u32());
    if (!r.ok())
        return "truncated";
    if (frames > MAX_FRAMES)
        return "damaged (" + std::to_string(frames) + " frames)";
    // The division keeps 8 * hash_count from overflowing and requires the 8 checksum bytes to
    // remain. With 120 frames, 2 hashes need 16 + 8 bytes left.
    uint64_t hash_count = frames / HASH_INTERVAL;
    if (r.left() < 8 || (r.left() - 8) / 8 < hash_count)
        return "truncated";
    std::span<const uint8_t> hashes = r.take(8 * hash_count);
    // checked is the end of the bytes the checksum covers: everything before the checksum itself.
    size_t checked = r.pos();
    uint64_t checksum = r.u64();
    if (r.left() != 0)
        return "damaged (bytes after its end)";
    if (checksum != fnv1a(bytes.first(checked)))
        return "damaged (checksum does not match)";

    // Flags are judged only once the checksum matches. Any bit other than FLAG_START_STATE is
    // refused.
    if (flags & ~FLAG_START_STATE)
        return "damaged (unknown flags)";
    out.start_is_state = flags & FLAG_START_STATE;
    // The limit is checked before resize, so a header cannot make the reader allocate more than
    // MAX_START_SIZE bytes.
    if (start_size > MAX_START_SIZE)
        return "damaged (a start of " + std::to_string(start_size) + " bytes)";
    // One frame exactly; a frame that does not give its length (a streaming writer's) must unpack
    // to the length the header gives.
    unsigned long long content = ZSTD_getFrameContentSize(start.data(), start.size());
    // A compressed size equal to the whole span means exactly one frame and no trailing bytes.
    if (ZSTD_findFrameCompressedSize(start.data(), start.size()) != start.size() ||
        (content != ZSTD_CONTENTSIZE_UNKNOWN && content != start_size))
        return "damaged (start)";
    out.start.resize(start_size);
    size_t unpacked = ZSTD_decompress(out.start.data(), out.start.size(), start.data(), start.size());
    if (ZSTD_isError(unpacked) || unpacked != start_size)
        return "damaged (start)";

    out.pads.clear();
    out.pads.reserve(frames);
    Reader rr(runs);
    while (rr.left() > 0) {
        uint16_t pad = rr.u16();
        std::optional<uint64_t> count = rr.varint();
        // A zero count, or one that would take the pads past the header's frame count, is refused.
        // With frames 100, 90 pads so far and a count of 11, the run is refused. The subtraction
        // cannot wrap, because pads never exceed frames.
        if (!rr.ok() || !count || *count == 0 || *count > frames - out.pads.size())
            return "damaged (pad runs)";
        // Only bits within Machine::PAD_BUTTONS may appear; the lambda formats the pad as four hex
        // digits for the message.
        if (pad & ~Machine::PAD_BUTTONS)
            return "damaged (pad bits 0x" + [pad] {
                char hex[8];
                std::snprintf(hex, sizeof hex, "%04X", pad);
                return std::string(hex);
            }() + ")";
        out.pads.insert(out.pads.end(), *count, pad);
    }
    // Runs that stop short of the frame count are refused too.
    if (out.pads.size() != frames)
        return "damaged (pad runs)";

    // hashes was taken as exactly 8 * hash_count bytes above, so none of these reads fails.
    Reader hr(hashes);
    out.hashes.resize(hash_count);
    for (uint64_t& h : out.hashes)
        h = hr.u64();
    return std::nullopt;
}

std::optional<std::string> check_images(const File& movie, const Identity& images) {
    if (movie.images.rom_hash != images.rom_hash)
        return "made with another cartridge image";
    if (movie.images.bios_hash != images.bios_hash)
        return "made with another firmware image";
    if (movie.images.sound_hash != images.sound_hash)
        return "made with another sound firmware image";
    return std::nullopt;
}

std::optional<std::string> read(const std::string& path, File& out) {
    std::vector<uint8_t> bytes;
    if (std::optional<std::string> reason = Files::read_whole(path, bytes, MAX_FILE_SIZE))
        return reason;
    return decode(bytes, out);
}

std::optional<std::string> write(const std::string& path, const File& movie) {
    return Files::write_atomic(path, encode(movie));
}

std::string save_path(const std::string& movie_path) { return movie_path + ".sav"; }

// ---- Recording ----

namespace {

// Makes the machine's current state movie frame 0. The pads, hashes and marks are dropped, while
// the images and version text are kept.
void start_from_state(Recorder& r) {
    r.movie.start_is_state = true;
    r.movie.start = Machine::capture_state();
    r.movie.pads.clear();
    r.movie.hashes.clear();
    r.marks.clear();
    r.start_frame = Machine::frame_number();
}

} // namespace

void start(Recorder& r, const Identity& images, std::optional<std::span<const uint8_t>> power_on_sram) {
    r = Recorder{};
    r.active = true;
#ifdef TAVO_VERSION
    r.movie.emulator_version = TAVO_VERSION;
#endif
    r.movie.images = images;
    // A power-on start keeps only the save RAM. The machine's frame number at this point becomes
    // movie frame 0.
    if (power_on_sram) {
        r.movie.start.assign(power_on_sram->begin(), power_on_sram->end());
        r.start_frame = Machine::frame_number();
    } else {
        start_from_state(r);
    }
}

void record_frame(Recorder& r, uint16_t pad) {
    r.movie.pads.push_back(pad);
    // A hash is pushed after the 60th, 120th, ... pad, which keeps hashes.size() equal to
    // pads.size() / HASH_INTERVAL.
    if (r.movie.pads.size() % HASH_INTERVAL == 0)
        r.movie.hashes.push_back(machine_hash());
}

int64_t frames(const Recorder& r) { return static_cast<int64_t>(r.movie.pads.size()); }

void mark(Recorder& r) {
    // Only frames from the start through the last recorded one are marked; a slot saved before the
    // start (n < 0) leaves no mark.
    int64_t n = Machine::frame_number() - r.start_frame;
    if (n >= 0 && n <= frames(r))
        r.marks.emplace_back(n, machine_hash());
}

bool rewound(Recorder& r, bool on_movie) {
    int64_t n = Machine::frame_number() - r.start_frame;
    // n is the movie frame the machine is now at. With start_frame 1000 and frame number 1130, n
    // is 130, which is in range once at least 130 pads are recorded.
    bool kept = n >= 0 && n <= frames(r);
    if (kept && !on_movie) {
        uint64_t h = machine_hash();
        // At the start itself a state start is compared whole; a power-on start cannot be told from
        // another machine at frame 0, and starting afresh from it loses nothing.
        bool known = n == 0 && r.movie.start_is_state && Machine::capture_state() == r.movie.start;
        // At n = 120 the movie's own hash 2 (index 1) decides, replacing the frame-0 test. The
        // index is always stored, because n is at most the number of frames. A matching mark can
        // still make the machine known.
        if (n > 0 && n % HASH_INTERVAL == 0)
            known = r.movie.hashes[static_cast<size_t>(n / HASH_INTERVAL - 1)] == h;
        for (const auto& [frame, hash] : r.marks)
            known = known || (frame == n && hash == h);
        kept = known;
    }
    if (!kept) {
        start_from_state(r);
        return false;
    }
    // Keeping n pads drops the frames after the machine's position. The hashes shrink to n /
    // HASH_INTERVAL to stay in step, and marks past n go with them.
    r.movie.pads.resize(static_cast<size_t>(n));
    r.movie.hashes.resize(static_cast<size_t>(n / HASH_INTERVAL));
    std::erase_if(r.marks, [n](const auto& m) { return m.first > n; });
    return true;
}

// ---- Replay ----

std::optional<std::string> begin(Player& p, File movie) {
    // Only a state start touches the machine here. On a refusal, p is left as it was.
    if (movie.start_is_state) {
        if (std::optional<std::string> reason = Machine::restore_state(movie.start))
            return "its start state is refused: " + *reason;
    }
    p.movie = std::move(movie);
    p.start_frame = Machine::frame_number();
    p.first_mismatch = -1;
    // A movie with no pads is never active, so next_pad gives nothing from the start.
    p.active = !p.movie.pads.empty();
    return std::nullopt;
}

int64_t position(const Player& p) { return Machine::frame_number() - p.start_frame; }

std::optional<uint16_t> next_pad(const Player& p) {
    int64_t n = position(p);
    // n < 0 means the machine was put back before the movie's start, and n past the pads means the
    // input has run out; in both cases there is no pad.
    if (!p.active || n < 0 || n >= static_cast<int64_t>(p.movie.pads.size()))
        return std::nullopt;
    return p.movie.pads[static_cast<size_t>(n)];
}

bool frame_done(Player& p) {
    int64_t n = position(p);
    bool first = false;
    // The check runs only until the first mismatch, and only at multiples of HASH_INTERVAL that
    // have a stored hash: n = 180 compares hashes[2].
    if (p.first_mismatch < 0 && n > 0 && n % HASH_INTERVAL == 0 &&
        n / HASH_INTERVAL <= static_cast<int64_t>(p.movie.hashes.size()) &&
        p.movie.hashes[static_cast<size_t>(n / HASH_INTERVAL - 1)] != machine_hash()) {
        p.first_mismatch = n;
        first = true;
    }
    // active drops once n reaches the pad count, that is, after the last recorded frame has run.
    if (n >= static_cast<int64_t>(p.movie.pads.size()))
        p.active = false;
    return first;
}

} // namespace Movie
