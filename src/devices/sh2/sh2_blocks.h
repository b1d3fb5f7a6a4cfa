#pragma once
// Pre-decoded blocks: straight-line runs of guest code decoded once into slots (the code for the
// word's kind, the word, its register fields, a value worked out at build) and run inline, without
// fetching, decoding or calling a handler again. A block ends after an instruction that can change
// the flow of control (a branch, whose delay slot joins the block when it can, RTE, an SR write,
// an unrecognised word), at a page end, or after MAX_BLOCK_WORDS words. Blocks are built from the
// firmware, work RAM, save RAM and cartridge ROM; their pages are watched, so that a write to one
// (by the processor or by DMA, through any mirror) retires its blocks and, when it lands in the
// block that is running, stops that block after the writing instruction. Cycles are charged one
// per instruction exactly as the one-instruction loop does: a block runs only when the budget
// covers all its words, and a word whose access reaches a device first hands the budget as it
// stands at that word to the state, so slices, events and interrupts fall on the same cycles.
//
// Memory is bounded: a fixed pool of POOL_SLOTS slots (16 bytes each), MAX_BLOCKS block records
// and a direct-mapped lookup of LOOKUP_ENTRIES entries; when the pool or the records run out,
// everything is flushed and rebuilt on demand. See docs/execution-engine.md.

#include <cstdint>
#include <vector>

#include "base/memory.h"
#include "devices/sh2/sh2_interpreter.h"

namespace SH2::Blocks {

constexpr uint32_t MAX_BLOCK_WORDS = 128;
constexpr uint32_t MAX_BLOCK_SLOTS = MAX_BLOCK_WORDS + 2; // a delay slot and a marker
constexpr uint32_t POOL_SLOTS = 1u << 17;                 // 2 MiB of slots
constexpr uint32_t MAX_BLOCKS = 1u << 14;                 // 16384 block records
constexpr uint32_t LOOKUP_ENTRIES = 1u << 14;

// The kind of a pre-decoded word: what the block loop runs inline (sh2_blocks.cpp lists them).
enum class Kind : uint8_t;

// A pre-decoded word: where the block loop's code for its kind starts, what was worked out when it
// was decoded (the address a PC-relative word reads, or a branch's target), the word itself and
// its register fields. Handlers take a pointer to it in place of the word (they are templates over
// the word's type): the operand fields below read the stored registers instead of shifting them
// out again, and its bus accesses go through read and write below.
struct Slot {
    const void* code;
    uint32_t address;
    uint16_t op;
    uint8_t n;
    uint8_t m;
};

using SH2::disp4;
using SH2::imm8;
using SH2::rm;
using SH2::rn;
using SH2::sdisp12;
using SH2::simm8;
constexpr uint32_t rn(const Slot* s) { return s->n; }
constexpr uint32_t rm(const Slot* s) { return s->m; }
constexpr uint32_t disp4(const Slot* s) { return SH2::disp4(s->op); }
constexpr uint32_t imm8(const Slot* s) { return SH2::imm8(s->op); }
constexpr uint32_t simm8(const Slot* s) { return SH2::simm8(s->op); }
constexpr uint32_t sdisp12(const Slot* s) { return SH2::sdisp12(s->op); }

// How a recognised wait loop repeats (see docs/execution-engine.md); None for every other block.
enum class Idle : uint8_t {
    None,
    Poll,     // reads memory, compares, branches back: every pass leaves the machine as it found it
    Countdown // subtracts 1 from a register, tests it, branches back: passes differ only in the count
};

struct Block {
    uint32_t pc;     // address of the first word, as the processor fetches it
    uint32_t host;   // the host page the words come from
    uint32_t plain;  // words that continue with the next word
    uint32_t length; // slots in all, the marker included
    uint32_t cost;   // cycles to run it all: its words, a delay slot not counted
    Slot* slots;     // plain slots, then the word that ends the block if has_end,
                     // then a delayed branch's slot when it could be pre-decoded,
                     // then a marker (End, or Jump after a delay slot)
    bool has_end;
    bool valid;    // its words are still the ones decoded (cleared when its page is written)
    bool linkable; // valid and not a wait loop: another block may run on into it
    Idle idle;
    uint8_t counter;     // Countdown: the register counted down
    Block* next_in_page; // the other blocks of its host page, to retire them together
    // The blocks it last ran on into through its two fixed exits (nullptr for none yet): the
    // branch's target (BT, BF, BRA, BSR) and the word after its last (BT or BF not taken, a page end).
    Block* to_target;
    Block* to_next;
};

struct State {
    std::vector<Slot> pool;
    std::vector<Block> blocks;
    std::vector<Block*> lookup;      // by (pc / 2) modulo LOOKUP_ENTRIES; nullptr for none
    std::vector<Block*> page_blocks; // per host page: its first block (chained by next_in_page)
    uint32_t pool_used;
    uint32_t block_count;
    Block* running = nullptr; // the block being run
    int32_t entry_left;       // the budget as the running block began
    const Slot* lowered;      // the word whose device access lowered the budget, until the block stops
    Slot kept;                // the slot the Lowered marker after that word stands in for
    bool enabled;             // blocks are used (on by default; off runs one instruction at a time)
    bool skip_idle;           // wait loops jump to the end of the slice (on by default)
    uint64_t flushes;         // times everything was flushed, for the benchmarks
    uint64_t built;           // blocks decoded
    uint64_t skipped_cycles;  // cycles charged to wait loops without running them
};

extern State state;

void initialize();
// Forgets every block (after loading a machine state, or when code was changed behind the bus).
void flush();

// The blocks are used only while the bus reads the memory module's own tables.
bool usable();

// Runs the processor until the slice's budget is used up: block by block, building blocks where
// needed, and one instruction at a time where code cannot be pre-decoded (a device window, an odd
// address).
void run();

// The memory module's report that a watched page was written.
void code_written(uint32_t host);

// The bus accesses of a word in a block. Plain memory is read and written in place; anything else
// (a device, a watched page, a misaligned address) gets the budget as it stands at the word
// first, since devices ask the time, and stops the block after the word if the budget was lowered
// meanwhile (an accepted interrupt schedules an earlier event).
uint32_t read_outside(const Slot* s, uint32_t addr, int size);
void write_outside(const Slot* s, uint32_t addr, uint32_t value, int size);

template <int Size> [[gnu::always_inline]] inline uint32_t read(const Slot* s, uint32_t addr) {
    const uint8_t* p = Bus::page_table[Memory::page_index(addr)];
    if (p && !(addr & (Size - 1))) [[likely]] {
        p += addr & (Memory::PAGE_SIZE - 1);
        if constexpr (Size == 1)
            return *p;
        else if constexpr (Size == 2)
            return load_be16(p);
        else
            return load_be32(p);
    }
    return read_outside(s, addr, Size);
}

// A page watched for data only (a hooked page the game writes all the time) has its stores away
// from what it watches made in place here, nearly as cheap as the fast path. Blocks run only on
// the memory module's tables, so its sieves are always there.
template <int Size> [[gnu::always_inline]] inline void write(const Slot* s, uint32_t addr, uint32_t value) {
    uint8_t* p = Bus::write_table[Memory::page_index(addr)];
    if (p && !(addr & (Size - 1))) [[likely]] {
        p += addr & (Memory::PAGE_SIZE - 1);
        if constexpr (Size == 1)
            *p = static_cast<uint8_t>(value);
        else if constexpr (Size == 2)
            store_be16(p, static_cast<uint16_t>(value));
        else
            store_be32(p, value);
        return;
    }
    if ((addr & (Size - 1)) || !Bus::write_sifted<Size>(addr, value)) [[unlikely]]
        write_outside(s, addr, value, Size);
}

} // namespace SH2::Blocks
