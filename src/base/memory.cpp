#include "base/memory.h"

#include <algorithm>
#include <cassert>

namespace Memory {

State* state = nullptr;

namespace {

// Who hears of code written and of mappings changed: wiring set once at start-up, not state,
// so it outlives initialize.
struct Listeners {
    CodeWritten code_written = nullptr;
    MappingChanged mapping_changed = nullptr;
};
Listeners listeners;

} // namespace

void set_code_listeners(CodeWritten code_written, MappingChanged mapping_changed) {
    listeners = {code_written, mapping_changed};
}

void initialize(const std::vector<uint8_t>& bios) {
    delete state;
    state = new State;
    state->pages.assign(PAGE_COUNT, nullptr);
    state->write_pages.assign(PAGE_COUNT, nullptr);
    state->sift_pages.assign(PAGE_COUNT, nullptr);
    state->host_of.assign(PAGE_COUNT, NO_HOST_PAGE);
    state->bios.assign(BIOS_SIZE, 0);
    state->ram.assign(RAM_SIZE, 0);
    state->onchip_ram.assign(ONCHIP_RAM_SIZE, 0);
    // A firmware image shorter than 32 KiB leaves the rest of the copy zero (checked at start-up).
    std::copy_n(bios.begin(), std::min<size_t>(bios.size(), BIOS_SIZE), state->bios.begin());
    Bus::page_table = state->pages.data();
    Bus::write_table = state->write_pages.data();
    Bus::sift_table = state->sift_pages.data();

    map(state->bios.data(), BIOS_START, BIOS_SIZE);
    for (int k = 0; k < RAM_MIRRORS; k++)
        map(state->ram.data(), RAM_START + static_cast<uint32_t>(k) * RAM_SIZE, RAM_SIZE);
}

void shutdown() {
    delete state;
    state = nullptr;
    Bus::page_table = nullptr;
    Bus::write_table = nullptr;
    Bus::sift_table = nullptr;
}

namespace {

// The other page index that reaches the same place: bit 27 is ignored outside the 0x?F??????
// region (pages 0xF000 and up), so pages 0x0000-0x6FFF and 0x8000-0xEFFF mirror each other.
constexpr uint32_t MIRROR_BIT = 0x8000;
constexpr uint32_t UNFOLDED_FIRST = 0xF000;
constexpr uint32_t NO_MIRROR = 0xFFFFFFFF;

uint32_t mirror_of(uint32_t index) {
    if (index >= UNFOLDED_FIRST || (index & ~MIRROR_BIT) >= UNFOLDED_FIRST - MIRROR_BIT)
        return NO_MIRROR;
    return index ^ MIRROR_BIT;
}

uint32_t host_number(uint8_t* data) {
    auto [it, fresh] = state->host_numbers.emplace(data, static_cast<uint32_t>(state->host_pages.size()));
    if (!fresh)
        return it->second;
    state->host_pages.push_back(data);
    state->aliases.emplace_back();
    state->code_generation.push_back(0);
    state->watched.push_back(0);
    state->data_watched.push_back(0);
    state->sieves.emplace_back();
    return static_cast<uint32_t>(state->host_pages.size() - 1);
}

// Where writes to a page go: in place; by its sieve (watched for data only); or the slow path.
void route_writes(uint32_t index) {
    const uint32_t host = state->host_of[index];
    const bool code = state->watched[host], data = state->data_watched[host];
    state->write_pages[index] = code || data ? nullptr : state->pages[index];
    state->sift_pages[index] = data && !code ? state->sieves[host].get() : nullptr;
}

void set_page(uint32_t index, uint8_t* data) {
    if (uint32_t old = state->host_of[index]; old != NO_HOST_PAGE)
        std::erase(state->aliases[old], index);
    uint32_t host = host_number(data);
    state->host_of[index] = host;
    state->aliases[host].push_back(index);
    state->pages[index] = data;
    route_writes(index);
}

} // namespace

void map(uint8_t* data, uint32_t addr, size_t count) {
    size_t first = Bus::translate(addr) / PAGE_SIZE;
    size_t n = count / PAGE_SIZE;
    assert(first + n <= PAGE_COUNT && "mapping within the page table");
    if (listeners.mapping_changed) // code kept from these pages is no longer what the addresses hold
        listeners.mapping_changed();
    for (size_t i = 0; i < n; i++) {
        uint32_t index = static_cast<uint32_t>(first + i);
        set_page(index, data + i * PAGE_SIZE);
        if (uint32_t mirror = mirror_of(index); mirror != NO_MIRROR)
            set_page(mirror, data + i * PAGE_SIZE);
    }
}

void watch_code(uint32_t host) {
    if (state->watched[host])
        return;
    state->watched[host] = 1;
    for (uint32_t index : state->aliases[host])
        route_writes(index);
}

void code_written(uint32_t host) {
    if (listeners.code_written)
        listeners.code_written(host);
    state->code_generation[host]++;
    state->watched[host] = 0;
    for (uint32_t index : state->aliases[host])
        route_writes(index);
}

void watch_data(uint32_t host, bool on, const uint8_t* watched) {
    state->data_watched[host] = on;
    if (on) {
        auto& sieve = state->sieves[host];
        if (!sieve)
            sieve = std::make_unique<Sieve>();
        sieve->page = state->host_pages[host];
        for (uint32_t g = 0; g < PAGE_SIZE; g += GRANULE_SIZE) {
            const bool held =
                !watched || std::any_of(watched + g, watched + g + GRANULE_SIZE, [](uint8_t b) { return b; });
            std::fill_n(sieve->held.begin() + g, GRANULE_SIZE, held);
        }
    }
    for (uint32_t index : state->aliases[host])
        route_writes(index);
}

uint8_t** get_page_table() { return state->pages.data(); }

} // namespace Memory

namespace Bus {

uint8_t** page_table = nullptr;
uint8_t** write_table = nullptr;
const Memory::Sieve** sift_table = nullptr;

} // namespace Bus
