#include "core/state/rewind.h"

#include <zstd.h>

#include <algorithm>
#include <cassert>
#include <cstring>

#include "core/system.h"

namespace Rewind {

State state;

// Level 1: the differences are mostly zeros, and speed matters more than the last kilobyte.
constexpr int ZSTD_LEVEL = 1;

// Small tables: the differences are tens of kilobytes, and the tables are reset every frame.
constexpr int WINDOW_LOG = 17;
constexpr int HASH_LOG = 12;

struct Contexts {
    ZSTD_CCtx* compress = ZSTD_createCCtx();
    ZSTD_DCtx* decompress = ZSTD_createDCtx();
    Contexts() {
        ZSTD_CCtx_setParameter(compress, ZSTD_c_compressionLevel, ZSTD_LEVEL);
        ZSTD_CCtx_setParameter(compress, ZSTD_c_strategy, ZSTD_fast);
        ZSTD_CCtx_setParameter(compress, ZSTD_c_windowLog, WINDOW_LOG);
        ZSTD_CCtx_setParameter(compress, ZSTD_c_hashLog, HASH_LOG);
    }
    ~Contexts() {
        ZSTD_freeCCtx(compress);
        ZSTD_freeDCtx(decompress);
    }
};

namespace {

uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The difference of two states as runs: (u32 bytes equal, u32 bytes differing, the differing
// bytes XORed), the shorter state taken as zero-padded. Consecutive frames differ in a few
// kilobytes of the ~1 MiB, so the scan runs over equal words and the compressor only sees the
// differences.
void encode_difference(const std::vector<uint8_t>& older, const std::vector<uint8_t>& newer,
                       std::vector<uint8_t>& out) {
    const uint8_t* a = older.data();
    const uint8_t* b = newer.data();
    size_t n = std::min(older.size(), newer.size());
    constexpr size_t WORD = 8;
    constexpr size_t RESUME = 2 * WORD; // a run of differences ends at 16 equal bytes
    out.clear();
    size_t i = 0;
    while (i < n) {
        size_t start = i;
        while (i + WORD <= n && load64(a + i) == load64(b + i))
            i += WORD;
        while (i < n && a[i] == b[i])
            i++;
        size_t equal = i - start;
        size_t literal = i;
        // Differing bytes a word at a time, until two equal words in a row (a few equal bytes
        // inside the run cost nothing: they XOR to zero).
        while (i + RESUME <= n && !(load64(a + i) == load64(b + i) && load64(a + i + WORD) == load64(b + i + WORD)))
            i += WORD;
        if (i + RESUME > n)
            i = n;
        put32(out, static_cast<uint32_t>(equal));
        put32(out, static_cast<uint32_t>(i - literal));
        size_t at = out.size();
        out.resize(at + (i - literal));
        size_t k = literal;
        for (; k + WORD <= i; k += WORD, at += WORD) {
            uint64_t x = load64(a + k) ^ load64(b + k);
            std::memcpy(out.data() + at, &x, WORD);
        }
        for (; k < i; k++, at++)
            out[at] = a[k] ^ b[k];
    }
    const std::vector<uint8_t>& longer = older.size() > newer.size() ? older : newer;
    if (longer.size() > n) {
        put32(out, 0);
        put32(out, static_cast<uint32_t>(longer.size() - n));
        out.insert(out.end(), longer.begin() + static_cast<std::ptrdiff_t>(n), longer.end());
    }
}

// Applies a difference from encode_difference to `target` (of the encoded length).
void apply_difference(const std::vector<uint8_t>& diff, std::vector<uint8_t>& target) {
    size_t pos = 0;
    for (size_t at = 0; at + 8 <= diff.size();) {
        pos += get32(&diff[at]);
        uint32_t count = get32(&diff[at + 4]);
        at += 8;
        for (uint32_t k = 0; k < count; k++)
            target[pos + k] ^= diff[at + k];
        pos += count;
        at += count;
    }
}

void trim() {
    while (state.bytes > state.budget && !state.deltas.empty()) {
        state.bytes -= state.deltas.front().packed.size();
        state.deltas.pop_front();
    }
}

} // namespace

void initialize(size_t budget) {
    state = State{};
    state.budget = budget;
    state.contexts = std::make_shared<Contexts>();
}

void shutdown() { state = State{}; }

void push() {
    System::capture_state(state.current);
    if (!state.newest.empty()) {
        Delta d;
        d.older_size = static_cast<uint32_t>(state.newest.size());
        d.newer_size = static_cast<uint32_t>(state.current.size());
        encode_difference(state.newest, state.current, state.scratch);
        d.diff_size = static_cast<uint32_t>(state.scratch.size());
        state.packed.resize(ZSTD_compressBound(state.scratch.size()));
        size_t n = ZSTD_compress2(state.contexts->compress, state.packed.data(), state.packed.size(),
                                  state.scratch.data(), state.scratch.size());
        assert(!ZSTD_isError(n) && "compressing into its bound");
        d.packed.assign(state.packed.begin(), state.packed.begin() + static_cast<std::ptrdiff_t>(n));
        state.bytes += d.packed.size();
        state.deltas.push_back(std::move(d));
    }
    state.bytes += state.current.size();
    state.bytes -= state.newest.size();
    state.newest.swap(state.current);
    trim();
}

bool step_back() {
    if (state.deltas.empty())
        return false;
    const Delta& d = state.deltas.back();
    state.scratch.resize(d.diff_size);
    size_t n = ZSTD_decompressDCtx(state.contexts->decompress, state.scratch.data(), state.scratch.size(),
                                   d.packed.data(), d.packed.size());
    assert(!ZSTD_isError(n) && n == d.diff_size && "our own difference decompresses");
    (void)n;
    state.current.assign(state.newest.begin(), state.newest.end());
    state.current.resize(std::max(d.older_size, d.newer_size));
    apply_difference(state.scratch, state.current);
    state.current.resize(d.older_size);
    // A state this machine took itself: it cannot be refused.
    [[maybe_unused]] std::optional<std::string> error = System::restore_state(state.current);
    assert(!error && "a recorded frame loads");
    state.bytes -= d.packed.size();
    state.deltas.pop_back();
    state.bytes += state.current.size();
    state.bytes -= state.newest.size();
    state.newest.swap(state.current);
    return true;
}

size_t frames() { return state.deltas.size(); }

size_t bytes() { return state.bytes; }

} // namespace Rewind
