/*
 * Builds a machine from a cartridge image for tests and drives it while capturing what it prints.
 * The constructor reads the image, gives it zeroed save RAM of the size the cartridge asks for and
 * zeroed firmware, opens a temporary capture file, and initializes the system with standard output
 * sent to that file. Each run_* call and quietly do the same through a scoped Capture, so log()
 * reads back everything the machine printed. run_until_done and run_until_slot poll big-endian
 * words in save RAM between short runs. The destructor shuts the machine down under capture, then
 * closes and removes the file and puts the trace switches back.
 */
#include "frontend/cartridge_files.h"
#include "cart_harness.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/endian.h"
#include "base/log.h"
#include "devices/io/loopy_io.h"
#include "machine/machine_config.h"
#include "base/memory.h"
#include "machine/system.h"
#include "base/timing.h"

namespace CartTest {

std::string cart_path(const std::string& name) {
    return std::string(TAVO_CART_DIR) + "/" + name + ".bin";
}

// The previous trace mask is kept before turning all traces on, so the destructor can restore it.
Harness::Harness(const std::string& cart_name) : traces_(Log::trace_mask.load()) {
    Log::set_traces(Log::VERBOSE); // the tests read the machine's trace lines
    MachineConfig config;
    std::string path = cart_path(cart_name);
    if (!Cartridge::read_file(path, config.rom))
        throw std::runtime_error("cannot read cartridge " + path);
    config.sram.assign(Cartridge::sram_size(config.rom), 0);
    config.bios.assign(Cartridge::BIOS_SIZE, 0);
    // No save file: the save RAM is inspected in memory.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_VIDEODRIVER", "dummy", 0);

    char tmpl[] = "/tmp/tavo_cart_log_XXXXXX";
    // mkstemp replaces the XXXXXX in tmpl in place, which is why the path is copied only after it
    // succeeds.
    capture_fd_ = mkstemp(tmpl);
    if (capture_fd_ < 0)
        throw std::runtime_error("cannot create the log capture file");
    capture_path_ = tmpl;
    Capture capture(*this);
    System::initialize(config);
}

Harness::~Harness() {
    {
        // The inner scope ends the capture, restoring standard output, before the file is closed
        // and unlinked.
        Capture capture(*this);
        System::shutdown();
    }
    close(capture_fd_);
    unlink(capture_path_.c_str());
    Log::set_traces(traces_);
}

// Standard output goes to the capture file only while the machine runs, so that the test
// framework's own messages still reach the terminal.
Harness::Capture::Capture(Harness& h) {
    // Flushing first sends text printed earlier to the terminal rather than into the capture file.
    std::fflush(stdout);
    saved = dup(STDOUT_FILENO);
    dup2(h.capture_fd_, STDOUT_FILENO);
}

Harness::Capture::~Capture() {
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

void Harness::run_cycles(int64_t cycles) {
    Capture capture(*this);
    int64_t end = Timing::get_timestamp() + cycles;
    for (int64_t now = Timing::get_timestamp(); now < end; now = Timing::get_timestamp()) {
        // The last slice is cut to the cycles left; for example, with 300 left and a slice length
        // of 1000, only 300 are requested.
        int64_t slice = std::min(Timing::calc_slice_length(), end - now);
        Timing::run_timer(static_cast<int32_t>(slice));
    }
}

void Harness::run_frames(int frames) {
    Capture capture(*this);
    for (int i = 0; i < frames; i++)
        System::run_frame();
}

bool Harness::run_until_done(int64_t max_cycles) {
    constexpr int64_t STEP = 4096;
    // The check comes before each step. With the default limit of 10,000,000 and steps of 4096,
    // that is at most 2442 steps and then a final check.
    for (int64_t ran = 0; ran < max_cycles; ran += STEP) {
        if (slot(0) == DONE_MAGIC)
            return true;
        run_cycles(STEP);
    }
    return slot(0) == DONE_MAGIC;
}

bool Harness::run_until_slot(int n, uint32_t value, int64_t max_cycles) {
    constexpr int64_t STEP = 256;
    for (int64_t ran = 0; ran < max_cycles && slot(n) != value; ran += STEP)
        run_cycles(STEP);
    return slot(n) == value;
}

uint32_t Harness::slot(int n) const {
    const auto& ram = LoopyIO::state.sram;
    size_t at = static_cast<size_t>(n) * 4;
    // Slot n is at byte 4n. A slot that would run past the end of save RAM reads as 0.
    return at + 4 <= ram.size() ? load_be32(&ram[at]) : 0;
}

std::vector<uint8_t>& Harness::sram() const {
    return LoopyIO::state.sram;
}

uint32_t Harness::read32(uint32_t addr) const {
    return Bus::read32(addr);
}
void Harness::write32(uint32_t addr, uint32_t value) const {
    Bus::write32(addr, value);
}

void Harness::quietly(const std::function<void()>& body) {
    Capture capture(*this);
    body();
}

int64_t Harness::now() const { return Timing::get_timestamp(); }

std::string Harness::log() const {
    std::fflush(stdout);
    std::ifstream in(capture_path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace CartTest
