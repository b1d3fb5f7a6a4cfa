// A run of accesses from the fuzzer into the video chip's memories and register windows, through
// the bus as the processor makes them, then one whole frame rendered on the line clock.
// Input: records of 7 bytes: an operation byte (bits 0-1 width: 0 byte, 1 and 3 16-bit,
// 2 32-bit; bit 2 write; bits 3-7 window), a 24-bit big-endian offset into the window (wrapped to
// its size) and, for writes, a 32-bit big-endian value (read and ignored for reads).

#include <cstdint>
#include <vector>

#include "base/log.h"
#include "base/memory.h"
#include "base/timing.h"
#include "fuzz_support.h"
#include "devices/video/video.h"

namespace {

struct Window {
    uint32_t base;
    uint32_t size;
};

// Every window the bus routes to the chip (0x0405D000, the console's pad registers, is not one).
constexpr Window WINDOWS[] = {
    {Video::BITMAP_VRAM_ADDR, 2 * Video::BITMAP_VRAM_SIZE}, // with its mirror
    {Video::TILE_VRAM_ADDR, Video::TILE_VRAM_SIZE},
    {Video::OBJ_TABLE_ADDR, Video::OBJ_TABLE_SIZE},
    {Video::PALETTE_ADDR, Video::PALETTE_SIZE},
    {Video::CAPTURE_ADDR, Video::CAPTURE_SIZE},
    {Video::SYS_REGS_ADDR, 0x1000},
    {Video::BM_REGS_ADDR, 0x1000},
    {Video::BG_REGS_ADDR, 0x1000},
    {Video::DISP_REGS_ADDR, 0x1000},
    {Video::CMP_REGS_ADDR, 0x1000},
    {Video::DMA_REGS_ADDR, 0x1000},
    {Video::FILL_TRIGGER_ADDR, 0x1000},
};
constexpr uint8_t OP_WRITE = 0x04;
constexpr int OP_WINDOW_SHIFT = 3;
constexpr int64_t FRAME_BUDGET_CYCLES = int64_t{Video::VCOUNT_WRAP + Video::FRAME_LINES} * Video::LINE_CYCLES;

// Timeline 0's component: idle, it just lets time pass.
int32_t idle_cycles = 0;
volatile uint32_t sink = 0;

void access(uint8_t op, uint32_t addr, uint32_t value) {
    const bool write = op & OP_WRITE;
    switch (op & 3) {
    case 0: write ? Bus::write8(addr, static_cast<uint8_t>(value)) : void(sink = Bus::read8(addr)); break;
    case 2: write ? Bus::write32(addr, value) : void(sink = Bus::read32(addr)); break;
    default: write ? Bus::write16(addr, static_cast<uint16_t>(value)) : void(sink = Bus::read16(addr)); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::quiet_machine();
    Video::set_irq_listener([](int32_t) {}); // the chip's interrupts have no processor to reach
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Log::reset_notices();
    Memory::initialize(std::vector<uint8_t>(Memory::BIOS_SIZE, 0));
    Timing::initialize();
    Timing::register_timer(&idle_cycles, [] { idle_cycles = 0; });
    Video::initialize();

    Fuzz::Reader in(data, size);
    while (in.left() > 0) {
        const uint8_t op = in.u8();
        const Window& w = WINDOWS[(op >> OP_WINDOW_SHIFT) % std::size(WINDOWS)];
        const uint32_t offset = ((uint32_t{in.u8()} << 16) | in.u16()) % w.size;
        access(op, w.base + offset, in.u32());
    }

    const int64_t start = Timing::get_timestamp();
    Video::start_frame();
    while (!Video::is_frame_done()) {
        Timing::run_timer(static_cast<int32_t>(Timing::calc_slice_length()));
        if (Timing::get_timestamp() - start > FRAME_BUDGET_CYCLES)
            Fuzz::fail("the frame did not end within the longest frame the chip can make");
    }

    Timing::shutdown();
    Memory::shutdown();
    return 0;
}
