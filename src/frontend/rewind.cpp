#include "frontend/rewind.h"

#include <zstd.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

#include "machine/machine.h"

namespace Rewind {

State state;

// Level 1: speed matters more than the last kilobyte.
constexpr int ZSTD_LEVEL = 1;
// A difference up to this length is kept as it is: compressing it would cost more time than the
// whole rest of recording it, and even at this length every interval the budget still holds
// DEFAULT_BUDGET / (RAW_LIMIT / KEYFRAME_INTERVAL) = 4096 frames, over a minute. Longer ones
// (a game redrawing most of its video memory) are compressed.
constexpr size_t RAW_LIMIT = KEYFRAME_INTERVAL * size_t{16 * 1024};

// Small tables: the differences are tens of kilobytes, and the tables are reset every keyframe.
constexpr int WINDOW_LOG = 17;
constexpr int HASH_LOG = 12;

// The compressor's and decompressor's working memory, reused every keyframe.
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

constexpr size_t WORD = 8;
// Equal stretches are skipped a block at a time: the compiler turns the OR of the block's XORed
// words into wide vector operations, and an equal block, most of a state, costs one branch.
constexpr size_t BLOCK = 64;

bool block_equal(const uint8_t* a, const uint8_t* b) {
    uint64_t x = 0;
    for (size_t k = 0; k < BLOCK; k += WORD)
        x |= load64(a + k) ^ load64(b + k);
    return x == 0;
}

// The difference of two states as runs: (u32 bytes equal, u32 bytes differing, the differing
// bytes XORed), the shorter state taken as zero-padded. Keyframes a few frames apart differ in
// tens of kilobytes of the ~1 MiB, so the scan runs over equal blocks and only the differences
// are kept.
void encode_difference(const std::vector<uint8_t>& older, const std::vector<uint8_t>& newer,
                       std::vector<uint8_t>& out) {
    const uint8_t* a = older.data();
    const uint8_t* b = newer.data();
    size_t n = std::min(older.size(), newer.size());
    constexpr size_t RESUME = 2 * WORD; // a run of differences ends at 16 equal bytes
    out.clear();
    size_t i = 0;
    while (i < n) {
        size_t start = i;
        while (i + BLOCK <= n && block_equal(a + i, b + i))
            i += BLOCK;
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
void apply_difference(const uint8_t* diff, size_t size, std::vector<uint8_t>& target) {
    size_t pos = 0;
    for (size_t at = 0; at + 8 <= size;) {
        pos += get32(diff + at);
        uint32_t count = get32(diff + at + 4);
        at += 8;
        uint32_t k = 0;
        for (; k + WORD <= count; k += WORD) {
            uint64_t x = load64(&target[pos + k]) ^ load64(diff + at + k);
            std::memcpy(&target[pos + k], &x, WORD);
        }
        for (; k < count; k++)
            target[pos + k] ^= diff[at + k];
        pos += count;
        at += count;
    }
}

constexpr size_t NO_ROOM = SIZE_MAX;
// Large pages where the system has them: fewer pages to hand out and to map.
constexpr size_t RING_ALIGN = size_t{2} << 20;

Ring make_ring(size_t capacity) {
    Ring r;
    capacity = (capacity + RING_ALIGN - 1) / RING_ALIGN * RING_ALIGN;
    r.memory.reset(static_cast<uint8_t*>(std::aligned_alloc(RING_ALIGN, capacity)), std::free);
    assert(r.memory && "the rewind buffer's memory");
#ifdef MADV_HUGEPAGE
    madvise(r.memory.get(), capacity, MADV_HUGEPAGE); // a hint: without large pages, small ones serve
#endif
    // Touched once now, when the buffer starts: otherwise each keyframe would wait for the system to
    // hand out the fresh pages it writes to, tens of microseconds a page on some systems.
    std::memset(r.memory.get(), 0, capacity);
    r.capacity = capacity;
    return r;
}

// Where `n` bytes can go at the ring's head without overwriting a kept difference, or NO_ROOM.
// The kept differences run from the oldest keyframe's to the head, possibly wrapping round.
size_t place(size_t n) {
    const Ring& r = state.ring;
    if (state.keys.size() < 2) // nothing kept
        return n <= r.capacity ? 0 : NO_ROOM;
    size_t tail = state.keys.front().offset;
    if (r.head > tail) {
        if (r.capacity - r.head >= n)
            return r.head;
        return n <= tail ? 0 : NO_ROOM;
    }
    return tail - r.head >= n ? r.head : NO_ROOM; // head == tail: full
}

void drop_oldest() {
    state.bytes -= state.keys.front().packed_size + sizeof(Keyframe);
    state.keys.pop_front();
}

void trim() {
    while (state.bytes > state.budget && state.keys.size() > 1)
        drop_oldest();
}

// The frame the machine shows after the newest keyframe and the pads recorded after it.
int64_t last_frame() {
    const Keyframe& k = state.keys.back();
    return k.frame + static_cast<int64_t>(k.pad_count);
}

// Keeps the difference from the newest keyframe to the state in `current` for the newest
// keyframe, which is about to become the second newest.
void keep_difference() {
    encode_difference(state.newest, state.current, state.scratch);
    Keyframe& older = state.keys.back();
    older.diff_size = static_cast<uint32_t>(state.scratch.size());
    older.compressed = state.scratch.size() > RAW_LIMIT;
    const uint8_t* data = state.scratch.data();
    size_t n = state.scratch.size();
    if (older.compressed) {
        state.packed.resize(ZSTD_compressBound(n));
        n = ZSTD_compress2(state.contexts->compress, state.packed.data(), state.packed.size(), data, n);
        assert(!ZSTD_isError(n) && "compressing into its bound");
        data = state.packed.data();
    }
    size_t at;
    while ((at = place(n)) == NO_ROOM && state.keys.size() > 1)
        drop_oldest();
    if (at == NO_ROOM) { // larger than the whole ring: the past before this keyframe is lost
        drop_oldest();
        return;
    }
    std::memcpy(state.ring.memory.get() + at, data, n);
    older.offset = at;
    older.packed_size = static_cast<uint32_t>(n);
    state.ring.head = at + n;
    state.bytes += n;
}

void take_keyframe(int64_t frame) {
    Machine::capture_state(state.current);
    if (!state.keys.empty())
        keep_difference();
    Keyframe k;
    k.frame = frame;
    k.size = static_cast<uint32_t>(state.current.size());
    state.keys.push_back(k);
    state.bytes += sizeof(Keyframe) + state.current.size();
    state.bytes -= state.newest.size();
    state.newest.swap(state.current);
}

// Puts the machine at the newest keyframe, then runs the frames recorded after it again.
void restore_newest() {
    // A state this machine took itself: it cannot be refused.
    [[maybe_unused]] std::optional<std::string> error = Machine::restore_state(state.newest);
    assert(!error && "a recorded keyframe loads");
    const Keyframe& k = state.keys.back();
    for (uint32_t i = 0; i < k.pad_count; i++) {
        Machine::set_pad(k.pads[i]);
        Machine::replay_frame();
    }
}

// Turns the newest keyframe into the one before it, which becomes the newest.
void drop_newest_keyframe() {
    Keyframe& older = state.keys[state.keys.size() - 2];
    const Keyframe& newer = state.keys.back();
    const uint8_t* diff = state.ring.memory.get() + older.offset;
    if (older.compressed) {
        state.scratch.resize(older.diff_size);
        size_t n = ZSTD_decompressDCtx(state.contexts->decompress, state.scratch.data(), state.scratch.size(), diff,
                                       older.packed_size);
        assert(!ZSTD_isError(n) && n == older.diff_size && "our own difference decompresses");
        (void)n;
        diff = state.scratch.data();
    }
    state.current.assign(state.newest.begin(), state.newest.end());
    state.current.resize(std::max(older.size, newer.size));
    apply_difference(diff, older.diff_size, state.current);
    state.current.resize(older.size);
    state.bytes -= older.packed_size + sizeof(Keyframe) + state.newest.size();
    state.bytes += state.current.size();
    state.ring.head = older.offset; // the newest difference kept goes
    older.packed_size = 0;
    state.keys.pop_back();
    state.newest.swap(state.current);
}

} // namespace

void initialize(size_t budget) {
    Ring ring = std::move(state.ring);
    state = State{};
    state.budget = budget;
    state.contexts = std::make_shared<Contexts>();
    if (ring.capacity < budget || !ring.memory)
        ring = make_ring(budget);
    ring.head = 0;
    state.ring = std::move(ring);
}

void shutdown() { state = State{}; }

void push() {
    int64_t frame = Machine::frame_number();
    if (!state.keys.empty() && frame == last_frame() + 1 && state.keys.back().pad_count + 1 < KEYFRAME_INTERVAL) {
        // The pad bits the frame ran with are all it takes to run it again.
        Keyframe& k = state.keys.back();
        k.pads[k.pad_count++] = Machine::pad();
        return;
    }
    take_keyframe(frame);
    trim();
}

bool step_back() {
    if (state.keys.empty())
        return false;
    if (state.keys.back().pad_count > 0) {
        state.keys.back().pad_count--;
    } else {
        if (state.keys.size() == 1)
            return false;
        drop_newest_keyframe();
    }
    restore_newest();
    return true;
}

size_t frames() {
    size_t n = 0;
    for (const Keyframe& k : state.keys)
        n += 1 + k.pad_count;
    return n == 0 ? 0 : n - 1;
}

size_t bytes() { return state.bytes; }

} // namespace Rewind
