#include "core/sh2/sh2_blocks.h"

#include "core/memory.h"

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
        slots[n] = Slot{dispatch[op], op};
        state.pool_used++;
        if (flow[op] != Flow::None) {
            b.has_end = true;
            break;
        }
        b.plain++;
    }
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

// pc stays in a local; the handlers of PC-relative instructions read it from the state, so it is
// stored there before each one. The cycle budget lives in the state, where the scheduler shortens
// it when an instruction schedules an earlier event.
void run_block(Block& b) {
    const Slot* s = b.slots;
    uint32_t pc = b.pc + 4;
    state.running = &b;
    b.live_end = s + b.plain;
    while (s < b.live_end) {
        SH2::state.pc = pc;
        s->handler(s->op);
        ++s;
        pc += 2;
        if (--SH2::state.cycles <= 0)
            break;
    }
    SH2::state.pc = pc;
    if (b.live_end && s == b.slots + b.plain && b.has_end && SH2::state.cycles > 0) {
        s->handler(s->op);
        SH2::state.cycles--;
        SH2::state.pc += 2;
    }
    state.running = nullptr;
}

} // namespace

void initialize() {
    state.pool.assign(POOL_SLOTS, Slot{});
    state.blocks.assign(MAX_BLOCKS, Block{});
    state.lookup.assign(LOOKUP_ENTRIES, nullptr);
    state.pool_used = 0;
    state.block_count = 0;
    state.running = nullptr;
    state.enabled = true;
    state.skip_idle = true;
    state.flushes = 0;
    state.built = 0;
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
            run_block(*b);
        } else {
            execute(Bus::read16(SH2::state.pc - 4));
            SH2::state.cycles--;
            SH2::state.pc += 2;
        }
    }
}

} // namespace SH2::Blocks
