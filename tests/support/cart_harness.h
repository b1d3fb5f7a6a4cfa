#pragma once
// Runs a cartridge test image on the real machine model: builds a machine from
// TAVO_CART_DIR/<name>.bin and a zero 32 KiB firmware, runs it for a number of cycles or frames
// (or until the cartridge reports done), and exposes registers, memory, save RAM and the log.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devices/sh2/sh2.h"

namespace CartTest {

constexpr uint32_t DONE_MAGIC = 0x600DF00D; // slot 0 of save RAM once a cartridge has finished
constexpr uint32_t SRAM_ADDR = 0x02000000;

// Path of a built cartridge image.
std::string cart_path(const std::string& name);

class Harness {
public:
    // Loads the cartridge and starts the machine. What the machine prints while the harness runs
    // it, trace lines included, is captured for log().
    explicit Harness(const std::string& cart_name);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // Runs the timeline until `cycles` more cycles have elapsed, in slices as the frame driver does.
    void run_cycles(int64_t cycles);
    void run_frames(int frames);
    // Runs until slot 0 of save RAM holds DONE_MAGIC or `max_cycles` have elapsed; true if done.
    bool run_until_done(int64_t max_cycles = 10'000'000);

    SH2::State& cpu() const { return SH2::state; }
    uint32_t reg(int n) const { return SH2::state.regs[n]; }
    uint32_t slot(int n) const; // the 32-bit word the cartridge stored with REPORT n
    std::vector<uint8_t>& sram() const;
    uint32_t read32(uint32_t addr) const; // through the bus, as the processor sees it
    void write32(uint32_t addr, uint32_t value) const;
    // Runs until slot n holds `value` (or `max_cycles` have elapsed); true if it does.
    bool run_until_slot(int n, uint32_t value, int64_t max_cycles = 1'000'000);
    int64_t now() const; // the scheduler's time
    // Runs `body` with the machine's output captured for log(), as the run_* calls do.
    void quietly(const std::function<void()>& body);
    std::string log() const; // everything printed since the harness started

private:
    struct Capture {
        explicit Capture(Harness& h);
        ~Capture();
        int saved;
    };
    uint32_t traces_; // the trace switches before the harness turned them all on
    int capture_fd_ = -1;
    std::string capture_path_;
};

} // namespace CartTest
