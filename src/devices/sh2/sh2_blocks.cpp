#include "devices/sh2/sh2_blocks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "base/memory.h"
#include "devices/sh2/debug.h"
#include "devices/sh2/sh2_ops.h"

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

// The kinds the block loop runs inline, each through its own handler (sh2_ops.h), whose operand
// extraction and body the compiler inlines into the loop. Register kinds touch nothing but the
// registers and T, Q, M; bus kinds may reach a device, so the budget is handed to the state
// around them. Every other word is a Call: its handler, called through the dispatch table.
// clang-format off
#define TAVO_REGISTER_KINDS(X)                                                                            \
    X(MovImm, Ops::mov_imm) X(Mov, Ops::mov) X(Movt, Ops::movt) X(SwapB, Ops::swapb)                      \
    X(SwapW, Ops::swapw) X(Xtrct, Ops::xtrct) X(Add, Ops::add) X(AddImm, Ops::add_imm)                    \
    X(Addc, Ops::addc) X(Addv, Ops::addv) X(CmpEqImm, Ops::cmpeq_imm) X(CmpEq, Ops::cmpeq)                \
    X(CmpHs, Ops::cmphs) X(CmpGe, Ops::cmpge) X(CmpHi, Ops::cmphi) X(CmpGt, Ops::cmpgt)                   \
    X(CmpPl, Ops::cmppl) X(CmpPz, Ops::cmppz) X(CmpStr, Ops::cmpstr) X(Div1, Ops::div1)                   \
    X(Div0s, Ops::div0s) X(Div0u, Ops::div0u) X(ExtsB, Ops::extsb) X(ExtsW, Ops::extsw)                   \
    X(ExtuB, Ops::extub) X(ExtuW, Ops::extuw) X(MulsW, Ops::mulsw) X(MuluW, Ops::muluw)                   \
    X(Negc, Ops::negc) X(Neg, Ops::neg) X(Sub, Ops::sub) X(Subc, Ops::subc) X(And, Ops::and_)             \
    X(AndImm, Ops::and_imm) X(Not, Ops::not_) X(Or, Ops::or_) X(OrImm, Ops::or_imm) X(Tst, Ops::tst)      \
    X(TstImm, Ops::tst_imm) X(Xor, Ops::xor_) X(XorImm, Ops::xor_imm) X(Rotl, Ops::rotl)                  \
    X(Rotr, Ops::rotr) X(Rotcl, Ops::rotcl) X(Rotcr, Ops::rotcr) X(Shal, Ops::shal) X(Shar, Ops::shar)    \
    X(Shll, Ops::shll) X(Shlr, Ops::shlr) X(Shll2, Ops::shll2) X(Shlr2, Ops::shlr2) X(Shll8, Ops::shll8)  \
    X(Shlr8, Ops::shlr8) X(Shll16, Ops::shll16) X(Shlr16, Ops::shlr16) X(Clrmac, Ops::clrmac)             \
    X(Clrt, Ops::clrt) X(Sett, Ops::sett) X(LdsMach, Ops::lds<0>) X(LdsMacl, Ops::lds<1>)                 \
    X(LdsPr, Ops::lds<2>) X(StsMach, Ops::sts<0>) X(StsMacl, Ops::sts<1>) X(StsPr, Ops::sts<2>)           \
    X(StcSr, Ops::stc<0>) X(StcGbr, Ops::stc<1>) X(StcVbr, Ops::stc<2>) X(LdcGbr, Ops::ldc<1>)            \
    X(LdcVbr, Ops::ldc<2>)

#define TAVO_BUS_KINDS(X)                                                                                \
    X(StoreB, Ops::mov_store<1>) X(StoreW, Ops::mov_store<2>) X(StoreL, Ops::mov_store<4>)               \
    X(LoadB, Ops::mov_load<1>) X(LoadW, Ops::mov_load<2>) X(LoadL, Ops::mov_load<4>)                     \
    X(PredecB, Ops::mov_predec<1>) X(PredecW, Ops::mov_predec<2>) X(PredecL, Ops::mov_predec<4>)         \
    X(PostincB, Ops::mov_postinc<1>) X(PostincW, Ops::mov_postinc<2>) X(PostincL, Ops::mov_postinc<4>)   \
    X(StoreDispB, Ops::mov_store_disp<1>) X(StoreDispW, Ops::mov_store_disp<2>)                          \
    X(StoreDispL, Ops::mov_store_disp<4>) X(LoadDispB, Ops::mov_load_disp<1>)                            \
    X(LoadDispW, Ops::mov_load_disp<2>) X(LoadDispL, Ops::mov_load_disp<4>)                              \
    X(StoreR0B, Ops::mov_store_r0<1>) X(StoreR0W, Ops::mov_store_r0<2>)                                  \
    X(StoreR0L, Ops::mov_store_r0<4>) X(LoadR0B, Ops::mov_load_r0<1>) X(LoadR0W, Ops::mov_load_r0<2>)    \
    X(LoadR0L, Ops::mov_load_r0<4>) X(StoreGbrB, Ops::mov_store_gbr<1>)                                  \
    X(StoreGbrW, Ops::mov_store_gbr<2>) X(StoreGbrL, Ops::mov_store_gbr<4>)                              \
    X(LoadGbrB, Ops::mov_load_gbr<1>) X(LoadGbrW, Ops::mov_load_gbr<2>)                                  \
    X(LoadGbrL, Ops::mov_load_gbr<4>) X(LdclGbr, Ops::ldcl<1>) X(LdclVbr, Ops::ldcl<2>)                  \
    X(LdslMach, Ops::ldsl<0>) X(LdslMacl, Ops::ldsl<1>) X(LdslPr, Ops::ldsl<2>) X(StclSr, Ops::stcl<0>)  \
    X(StclGbr, Ops::stcl<1>) X(StclVbr, Ops::stcl<2>) X(StslMach, Ops::stsl<0>)                          \
    X(StslMacl, Ops::stsl<1>) X(StslPr, Ops::stsl<2>) X(MacW, Ops::macw) X(AndB, Ops::andb)              \
    X(OrB, Ops::orb) X(XorB, Ops::xorb)
// clang-format on

} // namespace

enum class Kind : uint8_t {
#define TAVO_KIND_NAME(name, handler) name,
    TAVO_REGISTER_KINDS(TAVO_KIND_NAME) //
    Nop,
    Mova, // the address R0 receives was worked out at build
    Bt,   // BT and BF: the target was worked out at build
    Bf,
    Bra, // the delayed branches whose slot was pre-decoded into the block: the slot follows
    Bsr,
    Jmp,
    Jsr,
    Rts,
    TAVO_BUS_KINDS(TAVO_KIND_NAME) //
    MovwAt,                        // MOV.W and MOV.L @(disp,PC),Rn: the address was worked out at build
    MovlAt,
    Call,    // any other word that continues with the next: its handler
    CallEnd, // any other word that ends a block (RTE, an SR write, an unrecognised word, a
             // delayed branch whose slot sits on the next page or cannot be pre-decoded)
    // Markers after the last word, which cost nothing:
    End,     // the block ends here; the next word is the one after the last
    Jump,    // after the slot of BRA or BSR: continue at the branch's target, a fixed address
    JumpTo,  // after the slot of JMP, JSR or RTS: continue at the target the branch read
    Exit,    // a word that a write into the running block retired (see code_written)
    Lowered, // after a word whose device access lowered the budget (see read_outside)
#undef TAVO_KIND_NAME
};

namespace {
constexpr size_t KIND_COUNT = static_cast<size_t>(Kind::Lowered) + 1;
} // namespace

namespace {

struct KindOf {
    Handler handler;
    Kind kind;
};

constexpr KindOf KINDS[] = {
#define TAVO_KIND_ENTRY(name, handler) {handler, Kind::name},
    TAVO_REGISTER_KINDS(TAVO_KIND_ENTRY) TAVO_BUS_KINDS(TAVO_KIND_ENTRY)
#undef TAVO_KIND_ENTRY
        {Ops::bt, Kind::Bt},
    {Ops::bf, Kind::Bf},
    {Ops::bra, Kind::Bra},
    {Ops::bsr, Kind::Bsr},
    {Ops::jmp, Kind::Jmp},
    {Ops::jsr, Kind::Jsr},
    {Ops::rts, Kind::Rts},
};

const void* const* run_block(Block* b, bool link);

// Where the block loop's code for each kind starts.
const void* const* codes() {
    static const void* const* table = run_block(nullptr, false);
    return table;
}

const void* code_of(Kind kind) { return codes()[static_cast<size_t>(kind)]; }

Slot make_slot(Kind kind, uint16_t op, uint32_t address) {
    return Slot{code_of(kind), address, op, static_cast<uint8_t>(SH2::rn(op)), static_cast<uint8_t>(SH2::rm(op))};
}

bool is(const Slot& s, Kind kind) { return s.code == code_of(kind); }

Kind find_kind(uint16_t op) {
    if (op == NOP_WORD)
        return Kind::Nop;
    for (const KindOf& k : KINDS)
        if (dispatch[op] == k.handler)
            return k.kind;
    return flow[op] == Flow::None ? Kind::Call : Kind::CallEnd;
}

// The kind of every word, worked out once: code that keeps rewriting its own page has its blocks
// decoded over and over, and a search of the list per word would make that slow.
Kind kind_of(uint16_t op) {
    static const std::array<Kind, 0x10000> table = [] {
        std::array<Kind, 0x10000> t{};
        for (uint32_t w = 0; w < t.size(); w++)
            t[w] = find_kind(static_cast<uint16_t>(w));
        return t;
    }();
    return table[op];
}

bool delayed(Kind k) { return k >= Kind::Bra && k <= Kind::Rts; }

// The kinds listed in TAVO_BUS_KINDS, which sit between Rts and MovwAt.
bool is_bus(Kind k) { return k > Kind::Rts && k < Kind::MovwAt; }

// The slot for `op` at address `addr`, which sees addr + 4 as its pc.
Slot decode(uint16_t op, uint32_t addr) {
    uint32_t pc = addr + 4;
    Kind kind = kind_of(op);
    if (dispatch[op] == Ops::movw_pc)
        return make_slot(Kind::MovwAt, op, Ops::movw_pc_address(op, pc));
    if (dispatch[op] == Ops::movl_pc)
        return make_slot(Kind::MovlAt, op, Ops::movl_pc_address(op, pc));
    if (dispatch[op] == Ops::mova)
        return make_slot(Kind::Mova, op, Ops::movl_pc_address(op, pc));
    if (kind == Kind::Bt || kind == Kind::Bf)
        return make_slot(kind, op, pc + simm8(op) * 2);
    if (kind == Kind::Bra || kind == Kind::Bsr)
        return make_slot(kind, op, pc + sdisp12(op) * 2);
    return make_slot(kind, op, 0);
}

Block* build(uint32_t pc, uint32_t host) {
    if (state.pool_used + MAX_BLOCK_SLOTS > POOL_SLOTS || state.block_count == MAX_BLOCKS) {
        flush();
        state.flushes++;
    }
    Memory::watch_code(host);
    const uint8_t* page = Memory::state->pages[Memory::page_index(pc)]; // the real page, watched or not
    Block& b = state.blocks[state.block_count++];
    Slot* slots = &state.pool[state.pool_used];
    if (host >= state.page_blocks.size())
        state.page_blocks.resize(host + 1, nullptr);
    b = Block{pc, host, 0, 0, 0, slots, false, true, false, Idle::None, 0, state.page_blocks[host], nullptr, nullptr};
    state.page_blocks[host] = &b;
    uint32_t offset = pc & (Memory::PAGE_SIZE - 1);
    uint32_t n = 0;
    Kind marker = Kind::End;
    for (; n < MAX_BLOCK_WORDS && offset < Memory::PAGE_SIZE; n++, offset += 2) {
        if (n > 0 && Debug::exec_hooked(pc + 2 * n))
            break; // the hook's word starts no block and ends this one
        uint16_t op = load_be16(page + offset);
        slots[n] = decode(op, pc + 2 * n);
        if (flow[op] == Flow::None) {
            b.plain++;
            continue;
        }
        b.has_end = true;
        n++;
        Kind branch = kind_of(op);
        if (!delayed(branch))
            break;
        // The delay slot joins the block when it lies on the same page and continues with the
        // next word; otherwise the branch's handler runs it, fetched through the bus.
        uint16_t slot_op = offset + 2 < Memory::PAGE_SIZE ? load_be16(page + offset + 2) : 0;
        if (offset + 2 < Memory::PAGE_SIZE && flow[slot_op] == Flow::None) {
            slots[n] = decode(slot_op, pc + 2 * n);
            n++;
            marker = branch == Kind::Bra || branch == Kind::Bsr ? Kind::Jump : Kind::JumpTo;
        } else {
            slots[n - 1] = make_slot(Kind::CallEnd, op, 0);
        }
        break;
    }
    b.cost = b.plain + b.has_end;
    slots[n] = make_slot(marker, 0, marker == Kind::End ? pc + 2 * n : 0);
    n++;
    b.length = n;
    // The bus kinds keep their index in the block's cost, for the budget they hand to the state.
    for (uint32_t i = 0; i + 1 < n; i++)
        if (is_bus(kind_of(slots[i].op)) && !is(slots[i], Kind::MovwAt) && !is(slots[i], Kind::MovlAt))
            slots[i].address = std::min(i, b.cost - 1);
    state.pool_used += n;
    recognise_wait_loop(b);
    b.linkable = b.idle == Idle::None;
    state.built++;
    state.lookup[lookup_index(pc)] = &b;
    return &b;
}

// The block at pc, if its words are still the ones decoded; built when missing or stale.
Block* find(uint32_t pc) {
    Block* b = state.lookup[lookup_index(pc)];
    if (b && b->pc == pc && b->valid) [[likely]]
        return b;
    if ((pc & 1) || !cacheable(pc) || Debug::exec_hooked(pc))
        return nullptr;
    uint32_t host = Memory::host_page(pc);
    return host == Memory::NO_HOST_PAGE ? nullptr : build(pc, host);
}

// Runs a block and, while `link` allows, the blocks its branches reach (already built, current,
// not wait loops), each only when the budget covers all of its words: the words then run without
// testing the budget, and the block is charged its cost when it leaves. Where the budget does not
// cover a block, the lookup loop steps its words one at a time (run below). Each slot holds the
// address of its kind's code, so a word is dispatched with one indirect jump (GCC's and Clang's
// labels as values).
//
// Words that may reach a device or call a handler hand the budget to the state first, as it stands
// at their word (the bus kinds keep their word's index in the block in `address`): devices ask the
// time, and an accepted interrupt schedules an earlier event, which lowers the budget. A lowered
// budget ends the block after that word, and the rest is stepped. A delayed branch and its slot
// are one word: the slot shares the branch's index, and the Jump marker after it continues at the
// target. Called with no block, it only hands out the table of its labels.
const void* const* run_block(Block* b, bool link) {
    static const void* const LABELS[] = {
#define TAVO_LABEL(name, handler) &&kind_##name,
        TAVO_REGISTER_KINDS(TAVO_LABEL) //
            && kind_Nop,
        &&kind_Mova,
        &&kind_Bt,
        &&kind_Bf,
        &&kind_Bra,
        &&kind_Bsr,
        &&kind_Jmp,
        &&kind_Jsr,
        &&kind_Rts,
        TAVO_BUS_KINDS(TAVO_LABEL) //
            && kind_MovwAt,
        &&kind_MovlAt,
        &&kind_Call,
        &&kind_CallEnd,
        &&kind_End,
        &&kind_Jump,
        &&kind_JumpTo,
        &&kind_Exit,
        &&kind_Lowered,
#undef TAVO_LABEL
    };
    static_assert(std::size(LABELS) == KIND_COUNT, "one label per kind, in the order of Kind");
    if (!b)
        return LABELS;

    uint32_t* const regs = SH2::state.regs;
    int32_t left = SH2::state.cycles; // the budget as the block began: at least its cost
    const Slot* s;
    uint32_t next = 0; // a branch's target
    Block** exit;      // the fixed exit taken, for linking
    // The pc a word's handler sees: its own address + 4.
#define TAVO_PC() (b->pc + 4 + 2 * static_cast<uint32_t>(s - b->slots))
    // The word's index in the block's cost, for words that do not keep it (a delay slot shares
    // its branch's).
#define TAVO_INDEX() std::min(static_cast<int32_t>(s - b->slots), static_cast<int32_t>(b->cost) - 1)
#define TAVO_NEXT() goto*(++s)->code
    // Around anything that can reach a device or the scheduler.
#define TAVO_OUTSIDE(index, call)                                                                                      \
    do {                                                                                                               \
        int32_t now = left - static_cast<int32_t>(index);                                                              \
        SH2::state.cycles = now;                                                                                       \
        call;                                                                                                          \
        if (SH2::state.cycles != now) [[unlikely]]                                                                     \
            goto lowered;                                                                                              \
    } while (0)

enter:
    state.running = b;
    state.entry_left = left;
    s = b->slots;
    goto * s->code;

#define TAVO_REGISTER_CODE(name, handler)                                                                              \
    kind_##name : handler(s);                                                                                          \
    TAVO_NEXT();
    TAVO_REGISTER_KINDS(TAVO_REGISTER_CODE)
#undef TAVO_REGISTER_CODE
#define TAVO_BUS_CODE(name, handler)                                                                                   \
    kind_##name : handler(s);                                                                                          \
    TAVO_NEXT();
    TAVO_BUS_KINDS(TAVO_BUS_CODE)
#undef TAVO_BUS_CODE
kind_Nop:
    TAVO_NEXT();
kind_Mova:
    regs[0] = s->address;
    TAVO_NEXT();
kind_MovwAt:
    TAVO_OUTSIDE(TAVO_INDEX(), Ops::mov_load_at<2>(s, s->address));
    TAVO_NEXT();
kind_MovlAt:
    TAVO_OUTSIDE(TAVO_INDEX(), Ops::mov_load_at<4>(s, s->address));
    TAVO_NEXT();
kind_Call:
    // Handlers of these words may read the pc.
    SH2::state.pc = TAVO_PC();
    TAVO_OUTSIDE(TAVO_INDEX(), execute(s->op));
    TAVO_NEXT();
kind_Bt:
    if (!(SH2::state.sr & SR_T))
        TAVO_NEXT();
    next = s->address;
    goto to_target;
kind_Bf:
    if (SH2::state.sr & SR_T)
        TAVO_NEXT();
    next = s->address;
    goto to_target;
kind_Bra:
    next = s->address;
    TAVO_NEXT();
kind_Bsr:
    next = s->address;
    SH2::state.pr = TAVO_PC();
    TAVO_NEXT();
kind_Jmp:
    next = regs[s->n];
    TAVO_NEXT();
kind_Jsr:
    next = regs[s->n];
    SH2::state.pr = TAVO_PC();
    TAVO_NEXT();
kind_Rts:
    next = SH2::state.pr;
    TAVO_NEXT();
kind_CallEnd:
    // The last word: its handler sees the budget as it stands at it, may lower it, and may
    // branch (it sets the pc, which the one-instruction loop steps on by 2 after it).
    SH2::state.pc = TAVO_PC();
    SH2::state.cycles = left - static_cast<int32_t>(b->cost - 1);
    execute(s->op);
    next = SH2::state.pc - 2;
    left = SH2::state.cycles - 1;
    goto to_any;
kind_Jump:
    left -= static_cast<int32_t>(b->cost);
    exit = &b->to_target;
    goto to_fixed;
kind_JumpTo:
    left -= static_cast<int32_t>(b->cost);
    goto to_any;
kind_End:
    // The block ends without a branch (a BT or BF not taken, a page end): on to the next word,
    // whose address the marker holds.
    next = s->address;
    left -= static_cast<int32_t>(b->cost);
    exit = &b->to_next;
    goto to_fixed;
kind_Lowered:
    // The word before lowered the budget: it is done (with its branch, if it is a delay slot) and
    // costs its cycle; what follows runs in the next slice.
    *const_cast<Slot*>(s) = state.kept;
    state.lowered = nullptr;
    SH2::state.pc = is(*s, Kind::Jump) || is(*s, Kind::JumpTo) ? next + 4 : TAVO_PC();
    SH2::state.cycles -= 1;
    state.running = nullptr;
    return LABELS;
kind_Exit:
    // A write into the block retired the words from here on: charge those before and leave.
    SH2::state.pc = TAVO_PC();
    SH2::state.cycles = left - static_cast<int32_t>(s - b->slots);
    state.running = nullptr;
    return LABELS;
#undef TAVO_NEXT
#undef TAVO_OUTSIDE

to_target:
    left -= static_cast<int32_t>(b->cost);
    exit = &b->to_target;
    // Running on into the next block, if it is built, current, not a wait loop and covered by the
    // budget, without going back to the lookup loop. A fixed exit remembers the block it reached.
to_fixed:
    if (!link)
        goto leave;
    if (Block* to = *exit; to && to->linkable) {
        if (left < static_cast<int32_t>(to->cost))
            goto leave;
        b = to;
        goto enter;
    }
    if (Block* to = state.lookup[lookup_index(next)]; to && to->pc == next && to->linkable) {
        *exit = to;
        if (left < static_cast<int32_t>(to->cost))
            goto leave;
        b = to;
        goto enter;
    }
    goto leave;
to_any:
    if (!link)
        goto leave;
    if (Block* to = state.lookup[lookup_index(next)];
        to && to->pc == next && to->linkable && left >= static_cast<int32_t>(to->cost)) {
        b = to;
        goto enter;
    }
leave:
    SH2::state.pc = next + 4;
    SH2::state.cycles = left;
    state.running = nullptr;
    return LABELS;
lowered:
    // A device lowered the budget while the word at s ran: the word is done (with its branch, if
    // it is a delay slot) and costs its cycle; what follows is stepped.
    SH2::state.pc = is(s[1], Kind::Jump) || is(s[1], Kind::JumpTo) ? next + 4 : TAVO_PC() + 2;
    SH2::state.cycles -= 1;
    state.running = nullptr;
    return LABELS;
#undef TAVO_PC
#undef TAVO_INDEX
}

// Runs one pass of a wait loop for real and, when it came back to its start with the budget not
// used up, charges at once the whole passes that fit in the rest of the slice: the state after
// them is the state the passes would leave, and the slice's last partial pass runs for real.
void run_wait_loop(Block& b) {
    uint32_t regs[16];
    std::memcpy(regs, SH2::state.regs, sizeof regs);
    uint32_t sr = SH2::state.sr;
    uint64_t slow_reads = Memory::state->slow_reads;
    run_block(&b, false);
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

// The end of a slice: the budget covers only the first words of the block. The word it does not
// reach becomes an Exit marker while the block runs, and is put back after. (It is never a delay
// slot: a delay slot follows the last word the budget pays for, which the budget does not reach.)
void run_part(Block& b) {
    uint32_t reach = static_cast<uint32_t>(SH2::state.cycles);
    Slot kept = b.slots[reach];
    b.slots[reach] = make_slot(Kind::Exit, 0, 0);
    run_block(&b, false);
    if (b.valid)
        b.slots[reach] = kept;
}

} // namespace

void initialize() {
    state.pool.assign(POOL_SLOTS, Slot{});
    state.blocks.assign(MAX_BLOCKS, Block{});
    state.lookup.assign(LOOKUP_ENTRIES, nullptr);
    state.page_blocks.clear();
    state.pool_used = 0;
    state.block_count = 0;
    state.running = nullptr;
    state.entry_left = 0;
    state.lowered = nullptr;
    state.kept = Slot{};
    state.enabled = true;
    state.skip_idle = true;
    state.flushes = 0;
    state.built = 0;
    state.skipped_cycles = 0;
}

void flush() {
    std::fill(state.lookup.begin(), state.lookup.end(), nullptr);
    state.page_blocks.clear();
    state.pool_used = 0;
    state.block_count = 0;
    state.running = nullptr;
}

bool usable() {
    return state.enabled && Memory::state && !state.pool.empty() &&
           (Bus::page_table == Memory::state->pages.data() ||
            (Debug::state.watching && Bus::page_table == Debug::state.watch_view.data()));
}

void code_written(uint32_t host) {
    // Every block of the page is retired: lookups and links pass it by, and the next visit builds
    // the words anew.
    if (host < state.page_blocks.size()) {
        for (Block* b = state.page_blocks[host]; b; b = b->next_in_page)
            b->valid = b->linkable = false;
        state.page_blocks[host] = nullptr;
    }
    // The running block stops after the writing word: its words not yet run become Exit markers
    // (it is retired, so never run again). The Jump markers stay, so a delay slot that wrote still
    // completes its branch, and so does a Lowered marker.
    if (Block* b = state.running; b && b->host == host)
        for (uint32_t i = 0; i < b->length; i++)
            if (!is(b->slots[i], Kind::Jump) && !is(b->slots[i], Kind::JumpTo) && !is(b->slots[i], Kind::Lowered))
                b->slots[i] = make_slot(Kind::Exit, 0, 0);
}

namespace {

// The budget as it stands at the word, unless a device lowered it during this word already.
int32_t hand_budget(const Slot* s) {
    if (state.lowered != s)
        SH2::state.cycles = state.entry_left - static_cast<int32_t>(s->address);
    return SH2::state.cycles;
}

// A budget lowered by the access stops the block after the word: the slot after it becomes a
// Lowered marker, which puts it back.
void check_budget(const Slot* s, int32_t before) {
    if (SH2::state.cycles == before || state.lowered == s)
        return;
    Slot* after = const_cast<Slot*>(s) + 1;
    state.lowered = s;
    state.kept = *after;
    *after = make_slot(Kind::Lowered, 0, 0);
}

} // namespace

uint32_t read_outside(const Slot* s, uint32_t addr, int size) {
    // Plain memory on a page a hook watches, away from the hook: no device, no budget to hand.
    if (Debug::state.hooking) [[unlikely]]
        if (const uint8_t* p = Debug::unhooked_read(addr, size))
            return size == 1 ? *p : size == 2 ? load_be16(p) : load_be32(p);
    int32_t before = hand_budget(s);
    uint32_t value = size == 1 ? Bus::read8(addr) : size == 2 ? Bus::read16(addr) : Bus::read32(addr);
    check_budget(s, before);
    return value;
}

void write_outside(const Slot* s, uint32_t addr, uint32_t value, int size) {
    int32_t before = hand_budget(s);
    if (size == 1)
        Bus::write8(addr, static_cast<uint8_t>(value));
    else if (size == 2)
        Bus::write16(addr, static_cast<uint16_t>(value));
    else
        Bus::write32(addr, value);
    check_budget(s, before);
}

void run() {
    while (SH2::state.cycles > 0) {
        Block* b = find(SH2::state.pc - 4);
        if (b && SH2::state.cycles >= static_cast<int32_t>(b->cost)) {
            if (b->idle != Idle::None && state.skip_idle) [[unlikely]]
                run_wait_loop(*b);
            else
                run_block(b, true);
        } else if (b) {
            run_part(*b);
        } else {
            // Code that cannot be pre-decoded, or the word of an exec hook, runs one word at a time.
            if (Debug::state.exec_hooking && Debug::before_exec(SH2::state.pc - 4))
                continue; // the hook moved the program counter
            execute(SH2::fetch(SH2::state.pc - 4));
            SH2::state.cycles--;
            SH2::state.pc += 2;
        }
    }
}

} // namespace SH2::Blocks
