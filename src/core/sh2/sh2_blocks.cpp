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

uint32_t build(uint32_t pc, uint32_t host) {
    if (state.pool_used + MAX_BLOCK_WORDS > POOL_SLOTS || state.block_count == MAX_BLOCKS) {
        flush();
        state.flushes++;
    }
    Memory::watch_code(host);
    const uint8_t* page = Bus::page_table[Memory::page_index(pc)];
    uint32_t index = state.block_count++;
    Block& b = state.blocks[index];
    b = Block{pc, host, Memory::code_generation(host), state.pool_used, 0, 0, false, Idle::None, 0};
    uint32_t offset = pc & (Memory::PAGE_SIZE - 1);
    for (uint32_t n = 0; n < MAX_BLOCK_WORDS && offset < Memory::PAGE_SIZE; n++, offset += 2) {
        uint16_t op = load_be16(page + offset);
        state.pool[state.pool_used++] = Slot{dispatch[op], op};
        if (flow[op] != Flow::None) {
            b.has_end = true;
            break;
        }
        b.plain++;
    }
    state.built++;
    return index;
}

} // namespace

void initialize() {
    state.pool.assign(POOL_SLOTS, Slot{});
    state.blocks.assign(MAX_BLOCKS, Block{});
    state.lookup.assign(LOOKUP_ENTRIES, NO_BLOCK);
    state.pool_used = 0;
    state.block_count = 0;
    state.running = NO_BLOCK;
    state.enabled = true;
    state.skip_idle = true;
    state.flushes = 0;
    state.built = 0;
}

void flush() {
    std::fill(state.lookup.begin(), state.lookup.end(), NO_BLOCK);
    state.pool_used = 0;
    state.block_count = 0;
    state.running = NO_BLOCK;
}

bool usable() {
    return state.enabled && Memory::state && Bus::page_table == Memory::state->pages.data() && !state.pool.empty();
}

void code_written(uint32_t host) {
    if (state.running != NO_BLOCK && state.blocks[state.running].host == host)
        state.blocks[state.running].live = 0;
}

bool run_at_pc() {
    uint32_t pc = SH2::state.pc - 4;
    uint32_t& entry = state.lookup[lookup_index(pc)];
    uint32_t index = entry;
    if (index == NO_BLOCK || state.blocks[index].pc != pc ||
        state.blocks[index].generation != Memory::code_generation(state.blocks[index].host)) {
        if ((pc & 1) || !cacheable(pc))
            return false;
        uint32_t host = Memory::host_page(pc);
        if (host == Memory::NO_HOST_PAGE)
            return false;
        index = build(pc, host);
        state.lookup[lookup_index(pc)] = index; // the flush in build may have cleared `entry`
    }
    Block& b = state.blocks[index];
    const Slot* slot = &state.pool[b.first];
    state.running = index;
    b.live = b.plain;
    // pc stays in a local; the handlers of PC-relative instructions read it from the state, so it
    // is stored there before each one. The cycle budget lives in the state, where the scheduler
    // shortens it when an instruction schedules an earlier event.
    uint32_t pc4 = pc + 4;
    uint32_t i = 0;
    while (i < b.live) {
        SH2::state.pc = pc4;
        slot[i].handler(slot[i].op);
        pc4 += 2;
        i++;
        if (--SH2::state.cycles <= 0)
            break;
    }
    SH2::state.pc = pc4;
    if (i == b.plain && b.has_end && SH2::state.cycles > 0) {
        slot[i].handler(slot[i].op);
        SH2::state.cycles--;
        SH2::state.pc += 2;
    }
    state.running = NO_BLOCK;
    (void)entry;
    return true;
}

} // namespace SH2::Blocks
