#include "core/sh2/sh2_blocks.h"

#include <cstring>

#include "core/memory.h"
#include "core/sh2/sh2_ops.h"

namespace SH2::Blocks {

State state;

namespace {

// Code is pre-decoded only where the bus is the only writer: the firmware, work RAM and save RAM
// (0x00000000-0x03FFFFFF) and the cartridge ROM (0x06000000-0x07FFFFFF). Video memory is
// written by the video chip itself and the device windows answer fetches through their handlers.
constexpr uint32_t CACHED_LOW_END = 0x04000000;
constexpr uint32_t ROM_START = 0x06000000, ROM_END = 0x08000000;

bool cacheable(uint32_t addr) {
    uint32_t a = Bus::translate(addr);
    return a < CACHED_LOW_END || (a >= ROM_START && a < ROM_END);
}

uint32_t lookup_index(uint32_t pc) { return (pc >> 1) & (LOOKUP_ENTRIES - 1); }

// Wait loops. A block is a candidate when its last word branches back to its first (BT or BF, no
// delay slot) and the words before it are of one of two shapes:
//  - Poll: loads, moves, compares and tests only (no store, no post-increment, no SR write). Such
//    a pass changes nothing but registers and T; once one pass ends with every register and SR as
//    it began and read only plain memory pages, every later pass does the same until something
//    outside the processor changes memory, which happens only at a scheduled event.
//  - Countdown: ADD #-1,Rn, optional NOPs, then CMP/PL Rn with BT or TST Rn,Rn with BF. Passes
//    differ only in Rn, so the count can be advanced by the number of passes that fit.
constexpr uint32_t NOP_WORD = 0x0009;
constexpr uint16_t BT_PATTERN = 0x8900, BF_PATTERN = 0x8B00, BRANCH_MASK = 0xFF00;

bool poll_word(uint16_t op) {
    using namespace Ops;
    static constexpr Handler PURE[] = {
        mov_load<1>,
        mov_load<2>,
        mov_load<4>,
        mov_load_gbr<1>,
        mov_load_gbr<2>,
        mov_load_gbr<4>,
        mov_load_disp<1>,
        mov_load_disp<2>,
        mov_load_disp<4>,
        mov_load_r0<1>,
        mov_load_r0<2>,
        mov_load_r0<4>,
        tst,
        tst_imm,
        cmpeq,
        cmpeq_imm,
        cmphs,
        cmpge,
        cmphi,
        cmpgt,
        cmppl,
        cmppz,
        mov,
        mov_imm,
        and_,
        and_imm,
        extub,
        extuw,
        extsb,
        extsw,
    };
    if (op == NOP_WORD)
        return true;
    for (Handler h : PURE)
        if (dispatch[op] == h)
            return true;
    return false;
}

void recognise_wait_loop(Block& b) {
    if (!b.has_end || b.plain == 0)
        return;
    uint16_t end = static_cast<uint16_t>(b.slots[b.plain].op);
    bool bt = (end & BRANCH_MASK) == BT_PATTERN, bf = (end & BRANCH_MASK) == BF_PATTERN;
    uint32_t end_addr = b.pc + 2 * b.plain;
    if (!(bt || bf) || end_addr + 4 + simm8(end) * 2 != b.pc)
        return;
    // Countdown: ADD #-1,Rn; NOP...; CMP/PL Rn + BT or TST Rn,Rn + BF.
    uint16_t first = static_cast<uint16_t>(b.slots[0].op);
    uint16_t test = static_cast<uint16_t>(b.slots[b.plain - 1].op);
    uint32_t n = rn(first);
    bool countdown = b.plain >= 2 && (first & 0xF0FF) == 0x70FF;
    for (uint32_t i = 1; countdown && i + 1 < b.plain; i++)
        countdown = b.slots[i].op == NOP_WORD;
    if (countdown && ((bt && test == (0x4015 | n << 8)) || (bf && test == (0x2008 | n << 8 | n << 4)))) {
        b.idle = Idle::Countdown;
        b.counter = static_cast<uint8_t>(n);
        return;
    }
    for (uint32_t i = 0; i < b.plain; i++)
        if (!poll_word(static_cast<uint16_t>(b.slots[i].op)))
            return;
    b.idle = Idle::Poll;
}

// PC-relative words (MOV.W and MOV.L @(disp,PC),Rn; MOVA) get their address computed when the
// block is built, so the tight loop never has to keep the pc in the state. Their slot's word
// becomes (pool index << 4) | n, and the address waits in `addresses` under the pool index.
constexpr uint32_t INDEX_SHIFT = 4;
constexpr uint32_t REG_MASK = 0xF;

void movw_at(uint32_t w) { SH2::state.regs[w & REG_MASK] = Ops::load<2>(state.addresses[w >> INDEX_SHIFT]); }
void movl_at(uint32_t w) { SH2::state.regs[w & REG_MASK] = Ops::load<4>(state.addresses[w >> INDEX_SHIFT]); }
void mova_at(uint32_t w) { SH2::state.regs[0] = state.addresses[w >> INDEX_SHIFT]; }

// The slot for `op` at address `addr`, whose pool index is `index`.
Slot decode(uint16_t op, uint32_t addr, uint32_t index) {
    uint32_t pc = addr + 4; // what the word sees as PC
    uint32_t w = index << INDEX_SHIFT | rn(op);
    if (dispatch[op] == Ops::movw_pc) {
        state.addresses[index] = pc + imm8(op) * 2;
        return {movw_at, w};
    }
    if (dispatch[op] == Ops::movl_pc) {
        state.addresses[index] = (pc & ~3u) + imm8(op) * 4;
        return {movl_at, w};
    }
    if (dispatch[op] == Ops::mova) {
        state.addresses[index] = (pc & ~3u) + imm8(op) * 4;
        return {mova_at, w};
    }
    return {dispatch[op], op};
}

Block* build(uint32_t pc, uint32_t host) {
    if (state.pool_used + MAX_BLOCK_WORDS > POOL_SLOTS || state.block_count == MAX_BLOCKS) {
        flush();
        state.flushes++;
    }
    Memory::watch_code(host);
    const uint8_t* page = Bus::page_table[Memory::page_index(pc)];
    Block& b = state.blocks[state.block_count++];
    Slot* slots = &state.pool[state.pool_used];
    b = Block{pc,
              host,
              &Memory::state->code_generation[host],
              Memory::code_generation(host),
              0,
              slots,
              nullptr,
              false,
              Idle::None,
              0};
    uint32_t offset = pc & (Memory::PAGE_SIZE - 1);
    for (uint32_t n = 0; n < MAX_BLOCK_WORDS && offset < Memory::PAGE_SIZE; n++, offset += 2) {
        uint16_t op = load_be16(page + offset);
        if (flow[op] != Flow::None) {
            slots[n] = Slot{dispatch[op], op}; // its handler reads the pc from the state
            state.pool_used++;
            b.has_end = true;
            break;
        }
        slots[n] = decode(op, pc + 2 * n, state.pool_used++);
        b.plain++;
    }
    recognise_wait_loop(b);
    state.built++;
    state.lookup[lookup_index(pc)] = &b;
    return &b;
}

// The block at pc, if its words are still the ones decoded; built when missing or stale.
Block* find(uint32_t pc) {
    Block* b = state.lookup[lookup_index(pc)];
    if (b && b->pc == pc && *b->page_generation == b->generation) [[likely]]
        return b;
    if ((pc & 1) || !cacheable(pc))
        return nullptr;
    uint32_t host = Memory::host_page(pc);
    return host == Memory::NO_HOST_PAGE ? nullptr : build(pc, host);
}

// The pc is worked out from the slot reached when the loop ends: no plain slot reads it (the
// PC-relative ones carry their address). The cycle budget lives in the state, where the scheduler
// shortens it when an instruction schedules an earlier event.
void run_block(Block& b) {
    const Slot* s = b.slots;
    state.running = &b;
    b.live_end = s + b.plain;
    while (s < b.live_end) {
        s->handler(s->op);
        ++s;
        if (--SH2::state.cycles <= 0)
            break;
    }
    SH2::state.pc = b.pc + 4 + 2 * static_cast<uint32_t>(s - b.slots);
    if (b.live_end && s == b.slots + b.plain && b.has_end && SH2::state.cycles > 0) {
        s->handler(s->op);
        SH2::state.cycles--;
        SH2::state.pc += 2;
    }
    state.running = nullptr;
}

// Runs one pass of a wait loop for real and, when it came back to its start with the budget not
// used up, charges at once the whole passes that fit in the rest of the slice: the state after
// them is the state the passes would leave, and the slice's last partial pass runs for real.
void run_wait_loop(Block& b) {
    uint32_t regs[16];
    std::memcpy(regs, SH2::state.regs, sizeof regs);
    uint32_t sr = SH2::state.sr;
    uint64_t slow_reads = Memory::state->slow_reads;
    run_block(b);
    if (SH2::state.cycles <= 0 || SH2::state.pc - 4 != b.pc)
        return;
    int32_t pass = static_cast<int32_t>(b.plain + 1);
    int32_t passes = SH2::state.cycles / pass;
    if (b.idle == Idle::Poll) {
        if (Memory::state->slow_reads != slow_reads || SH2::state.sr != sr ||
            std::memcmp(regs, SH2::state.regs, sizeof regs) != 0)
            return;
    } else {
        // Passes that still branch back: while the count stays above 0 (CMP/PL) or nonzero (TST).
        uint32_t count = SH2::state.regs[b.counter];
        bool signed_test = (b.slots[b.plain].op & BRANCH_MASK) == BT_PATTERN;
        uint32_t taken = signed_test ? (static_cast<int32_t>(count) > 1 ? count - 1 : 0) : count - 1;
        if (taken < static_cast<uint32_t>(passes))
            passes = static_cast<int32_t>(taken);
        SH2::state.regs[b.counter] -= static_cast<uint32_t>(passes);
    }
    SH2::state.cycles -= passes * pass;
    state.skipped_cycles += static_cast<uint64_t>(passes) * static_cast<uint64_t>(pass);
}

} // namespace

void initialize() {
    state.pool.assign(POOL_SLOTS, Slot{});
    state.addresses.assign(POOL_SLOTS, 0);
    state.blocks.assign(MAX_BLOCKS, Block{});
    state.lookup.assign(LOOKUP_ENTRIES, nullptr);
    state.pool_used = 0;
    state.block_count = 0;
    state.running = nullptr;
    state.enabled = true;
    state.skip_idle = true;
    state.flushes = 0;
    state.built = 0;
    state.skipped_cycles = 0;
}

void flush() {
    std::fill(state.lookup.begin(), state.lookup.end(), nullptr);
    state.pool_used = 0;
    state.block_count = 0;
    state.running = nullptr;
}

bool usable() {
    return state.enabled && Memory::state && Bus::page_table == Memory::state->pages.data() && !state.pool.empty();
}

void code_written(uint32_t host) {
    if (state.running && state.running->host == host)
        state.running->live_end = nullptr;
}

void run() {
    while (SH2::state.cycles > 0) {
        if (Block* b = find(SH2::state.pc - 4)) {
            if (b->idle != Idle::None && state.skip_idle) [[unlikely]]
                run_wait_loop(*b);
            else
                run_block(*b);
        } else {
            execute(Bus::read16(SH2::state.pc - 4));
            SH2::state.cycles--;
            SH2::state.pc += 2;
        }
    }
}

} // namespace SH2::Blocks
