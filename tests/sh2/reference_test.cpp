// Our handlers against third-party per-instruction reference cases (SingleStepTests "sh4", MIT
// licence): a start state, the word under test between NOPs, at most one data read (answered
// with the recorded value) and one data write (checked), and the expected end state. The whole
// third-party set runs when it is present; a compact converted subset kept in tests/sh2/data
// always runs.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/memory.h"
#include "devices/sh2/sh2.h"
#include "devices/sh2/sh2_interpreter.h"

namespace RefTests {

// The registers our processor shares with the reference, in this order.
enum Reg { R0 = 0, PC = 16, GBR, SR, VBR, MACL, MACH, PR, NUM_REGS };

struct Case {
    uint16_t opcode = 0;
    uint32_t initial[NUM_REGS] = {};
    uint32_t expected[NUM_REGS] = {};
    bool has_read = false, has_write = false;
    uint32_t read_addr = 0, read_val = 0;
    uint32_t write_addr = 0, write_val = 0;
};

} // namespace RefTests

namespace RefTests {

namespace {

uint32_t le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool read_all(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Positions of our registers among the reference's 69 state words.
constexpr int STATE_WORDS = 69;
constexpr int STATE_INDEX[NUM_REGS] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                       12, 13, 14, 15, 56, 57, 58, 61, 64, 65, 66};
constexpr size_t CASE_SIZE = 756;
constexpr size_t CYCLE_RECORD_SIZE = 36;
constexpr uint32_t ACTION_READ = 1, ACTION_WRITE = 2;

} // namespace

bool load_original(const std::string& path, std::vector<Case>& out) {
    std::vector<uint8_t> bytes;
    if (!read_all(path, bytes) || bytes.size() % CASE_SIZE)
        return false;
    for (size_t at = 0; at < bytes.size(); at += CASE_SIZE) {
        const uint8_t* p = &bytes[at];
        Case c;
        size_t pos = 4;
        while (pos < CASE_SIZE) {
            uint32_t block_size = le32(p + pos), tag = le32(p + pos + 4);
            const uint8_t* payload = p + pos + 8;
            if (block_size < 8 || pos + block_size > CASE_SIZE)
                return false;
            if (tag == 1 || tag == 2) {
                if (block_size != 8 + STATE_WORDS * 4)
                    return false;
                uint32_t* regs = tag == 1 ? c.initial : c.expected;
                for (int r = 0; r < NUM_REGS; r++)
                    regs[r] = le32(payload + STATE_INDEX[r] * 4);
            } else if (tag == 3) {
                uint32_t count = le32(payload);
                for (uint32_t i = 0; i < count; i++) {
                    const uint8_t* rec = payload + 4 + i * CYCLE_RECORD_SIZE;
                    uint32_t actions = le32(rec);
                    if (actions & ACTION_WRITE) {
                        c.has_write = true;
                        c.write_addr = le32(rec + 12);
                        c.write_val = le32(rec + 16);
                    }
                    if (actions & ACTION_READ) {
                        c.has_read = true;
                        c.read_addr = le32(rec + 24);
                        c.read_val = le32(rec + 28);
                    }
                }
            } else if (tag == 4) {
                c.opcode = static_cast<uint16_t>(le32(payload + 4));
            }
            pos += block_size;
        }
        out.push_back(c);
    }
    return true;
}

// Compact format, little-endian, one record per case:
//   u16 opcode, u8 flags (bit 0 read, bit 1 write), u8 changed-register count,
//   u32 initial[NUM_REGS], [u32 read_addr, u32 read_val], [u32 write_addr, u32 write_val],
//   changed-register count x (u8 register, u32 expected value).
bool load_compact(const std::string& path, std::vector<Case>& out) {
    std::vector<uint8_t> bytes;
    if (!read_all(path, bytes))
        return false;
    size_t pos = 0;
    auto need = [&](size_t n) { return pos + n <= bytes.size(); };
    auto u32 = [&] {
        uint32_t v = le32(&bytes[pos]);
        pos += 4;
        return v;
    };
    while (pos < bytes.size()) {
        if (!need(4 + NUM_REGS * 4))
            return false;
        Case c;
        c.opcode = static_cast<uint16_t>(bytes[pos] | bytes[pos + 1] << 8);
        uint8_t flags = bytes[pos + 2], changed = bytes[pos + 3];
        pos += 4;
        for (int r = 0; r < NUM_REGS; r++)
            c.initial[r] = u32();
        std::memcpy(c.expected, c.initial, sizeof c.expected);
        c.has_read = flags & 1;
        c.has_write = flags & 2;
        if (!need((c.has_read + c.has_write) * 8 + changed * 5u))
            return false;
        if (c.has_read) {
            c.read_addr = u32();
            c.read_val = u32();
        }
        if (c.has_write) {
            c.write_addr = u32();
            c.write_val = u32();
        }
        for (int i = 0; i < changed; i++) {
            uint8_t r = bytes[pos++];
            if (r >= NUM_REGS)
                return false;
            c.expected[r] = u32();
        }
        out.push_back(c);
    }
    return true;
}

} // namespace RefTests

namespace {

using namespace RefTests;

constexpr uint16_t NOP = 0x0009, ADD_R1_R1 = 0x311C, ADD_R2_R2 = 0x322C;

// Memory for one case: every page of the address space shows a filler page of ADD R2,R2 words
// (what the reference fetches from anywhere but the four opcodes); pages that the case writes
// into get private copies. Served through the real bus and its page table.
class CaseMemory {
public:
    CaseMemory() : filler_(Memory::PAGE_SIZE), table_(Memory::PAGE_COUNT) {}

    void reset() {
        for (size_t i = 0; i < filler_.size(); i += 2) {
            filler_[i] = ADD_R2_R2 >> 8;
            filler_[i + 1] = ADD_R2_R2 & 0xFF;
        }
        pages_.clear();
        std::fill(table_.begin(), table_.end(), filler_.data());
    }

    uint8_t** table() { return table_.data(); }

    uint8_t& byte(uint32_t addr) {
        uint32_t a = Bus::translate(addr);
        auto& page = pages_[a >> Memory::PAGE_SHIFT];
        if (page.empty()) {
            page = filler_;
            table_[a >> Memory::PAGE_SHIFT] = page.data();
            // The bus's tables hold the folded-away mirror of a page too (bit 27 outside 0x?F??????).
            if ((a >> Memory::PAGE_SHIFT) < 0x7000)
                table_[(a >> Memory::PAGE_SHIFT) | 0x8000] = page.data();
        }
        return page[a & (Memory::PAGE_SIZE - 1)];
    }

    // Big-endian values of 1, 2 or 4 bytes, each byte translated on its own as the bus does.
    void put(uint32_t addr, uint32_t value, int size) {
        for (int i = 0; i < size; i++)
            byte(addr + static_cast<uint32_t>(i)) = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
    }
    uint32_t get(uint32_t addr, int size) {
        uint32_t v = 0;
        for (int i = 0; i < size; i++)
            v = v << 8 | byte(addr + static_cast<uint32_t>(i));
        return v;
    }

    bool filler_intact() const {
        for (size_t i = 0; i < filler_.size(); i += 2)
            if (filler_[i] != (ADD_R2_R2 >> 8) || filler_[i + 1] != (ADD_R2_R2 & 0xFF))
                return false;
        return true;
    }

    std::map<uint32_t, std::vector<uint8_t>> snapshot() const { return pages_; }

private:
    std::vector<uint8_t> filler_;
    std::vector<uint8_t*> table_;
    std::map<uint32_t, std::vector<uint8_t>> pages_;
};

// Data access size of an instruction, from its mnemonic.
int access_size(const SH2::Instruction& ins) {
    std::string mnemonic = ins.form;
    mnemonic = mnemonic.substr(0, mnemonic.find(' '));
    if (mnemonic.ends_with(".B"))
        return 1;
    if (mnemonic.ends_with(".W"))
        return 2;
    return 4;
}

bool is_delayed_branch(const SH2::Instruction& ins) {
    for (const char* name : {"BRA ", "BSR ", "JMP ", "JSR ", "RTS"})
        if (std::string(ins.form).starts_with(name))
            return true;
    return false;
}

bool stores_sr(uint16_t op) {
    return (op & 0xF0FF) == 0x0002 || (op & 0xF0FF) == 0x4003;
} // STC, STC.L SR

const char* REG_NAMES[NUM_REGS] = {"R0",  "R1",  "R2",  "R3",  "R4", "R5",  "R6", "R7",  "R8",   "R9",   "R10", "R11",
                                   "R12", "R13", "R14", "R15", "PC", "GBR", "SR", "VBR", "MACL", "MACH", "PR"};

struct Outcome {
    const char* skipped = nullptr; // why the case does not apply to this processor
    std::string failure;           // empty when the case agrees
};

Outcome run_case(const Case& c, CaseMemory& mem) {
    Outcome out;
    int index = SH2::find_instruction(c.opcode);
    if (index < 0) {
        out.failure = "word is unrecognised";
        return out;
    }
    const SH2::Instruction& ins = SH2::instructions()[static_cast<size_t>(index)];

    // LDC to SR that switches the SH-4's register bank swaps R0-R7 in the reference. Its bank bit
    // (29) only counts with the privileged-mode bit (30) set, so the reference's own end state tells.
    if (((c.opcode & 0xF0FF) == 0x400E || (c.opcode & 0xF0FF) == 0x4007) &&
        ((c.initial[SR] ^ c.expected[SR]) & (1u << 29))) {
        out.skipped = "register bank switch";
        return out;
    }

    int size = access_size(ins);
    uint32_t size_mask = size == 4 ? 0xFFFFFFFF : (1u << (8 * size)) - 1;
    mem.reset();
    uint32_t pc = c.initial[PC];
    const uint16_t code[4] = {NOP, c.opcode, ADD_R1_R1, NOP};
    if (c.has_read)
        mem.put(c.read_addr, c.read_val & size_mask, size);
    if (c.has_write) // private pages to receive the write
        for (int i = 0; i < size; i++)
            mem.byte(c.write_addr + static_cast<uint32_t>(i));
    for (uint32_t i = 0; i < 4; i++) {
        if (c.has_read && mem.get(pc + 2 * i, 2) != ADD_R2_R2 && mem.get(pc + 2 * i, 2) != code[i]) {
            out.skipped = "data read overlaps the code"; // answered differently from the fetch
            return out;
        }
        mem.put(pc + 2 * i, code[i], 2);
    }
    // A jump to an odd address: the reference answers every fetch with a whole word, our bus
    // fetches the two bytes from the odd address on (the hardware's address error is not
    // modelled), so the word the reference fetches there is placed there.
    if (((c.opcode & 0xF0FF) == 0x402B || (c.opcode & 0xF0FF) == 0x400B) && (c.initial[SH2::rn(c.opcode)] & 1))
        mem.put(c.initial[SH2::rn(c.opcode)], ADD_R2_R2, 2);
    if (c.has_read && mem.get(c.read_addr, size) != (c.read_val & size_mask)) {
        out.skipped = "data read overlaps the code";
        return out;
    }
    auto before = mem.snapshot();

    uint8_t** saved_table = Bus::page_table;
    uint8_t** saved_write_table = Bus::write_table;
    Bus::page_table = mem.table();
    Bus::write_table = mem.table();
    SH2::state = SH2::State{};
    SH2::state.page_table = mem.table();
    for (int r = 0; r < 16; r++)
        SH2::state.regs[r] = c.initial[r];
    SH2::set_pc(pc);
    SH2::state.gbr = c.initial[GBR];
    SH2::state.sr = c.initial[SR] & SH2::SR_MASK;
    SH2::state.vbr = c.initial[VBR];
    SH2::state.macl = c.initial[MACL];
    SH2::state.mach = c.initial[MACH];
    SH2::state.pr = c.initial[PR];
    // Four words; a delayed branch and its slot are one step here.
    SH2::state.cycles = is_delayed_branch(ins) ? 3 : 4;
    SH2::run();
    Bus::page_table = saved_table;
    Bus::write_table = saved_write_table;

    uint32_t got[NUM_REGS];
    for (int r = 0; r < 16; r++)
        got[r] = SH2::state.regs[r];
    got[PC] = SH2::state.pc - 4;
    got[GBR] = SH2::state.gbr;
    got[SR] = SH2::state.sr;
    got[VBR] = SH2::state.vbr;
    got[MACL] = SH2::state.macl;
    got[MACH] = SH2::state.mach;
    got[PR] = SH2::state.pr;
    char buf[160];
    for (int r = 0; r < NUM_REGS; r++) {
        uint32_t want = c.expected[r], have = got[r];
        if (r == SR || (r == static_cast<int>(SH2::rn(c.opcode)) && (c.opcode & 0xF0FF) == 0x0002)) {
            want &= SH2::SR_MASK;
            have &= SH2::SR_MASK;
        }
        if (want != have) {
            std::snprintf(buf, sizeof buf, "%s: expected %08X, got %08X", REG_NAMES[r], want, have);
            out.failure += std::string(buf) + "; ";
        }
    }
    if (c.has_write) {
        uint32_t want = c.write_val & size_mask, have = mem.get(c.write_addr, size);
        if (stores_sr(c.opcode)) {
            want &= SH2::SR_MASK;
            have &= SH2::SR_MASK;
        }
        if (want != have) {
            std::snprintf(buf, sizeof buf, "write at %08X: expected %08X, got %08X", c.write_addr, want, have);
            out.failure += std::string(buf) + "; ";
        }
        // Nothing else may have been written.
        for (int i = 0; i < size; i++) {
            uint32_t a = Bus::translate(c.write_addr + static_cast<uint32_t>(i));
            mem.byte(a) = before.at(a >> Memory::PAGE_SHIFT)[a & (Memory::PAGE_SIZE - 1)];
        }
    }
    if (mem.snapshot() != before || !mem.filler_intact())
        out.failure += "stray write; ";
    return out;
}

struct Tally {
    int run = 0, skipped = 0, failed = 0;
    std::map<std::string, int> reasons;
};

void check_cases(const std::vector<Case>& cases, const std::string& source, Tally& tally) {
    CaseMemory mem;
    for (const Case& c : cases) {
        Outcome o = run_case(c, mem);
        if (o.skipped) {
            tally.skipped++;
            tally.reasons[o.skipped]++;
            continue;
        }
        tally.run++;
        if (!o.failure.empty()) {
            // Report the first few disagreements in full; count the rest.
            if (++tally.failed <= 20)
                ADD_FAILURE() << source << ": " << SH2::disassemble(c.opcode, c.initial[PC] + 2) << " (" << std::hex
                              << c.opcode << "): " << o.failure;
        }
    }
}

std::string third_party_dir() {
    std::vector<std::string> candidates;
    if (const char* env = std::getenv("TAVO_SH4_TESTS"))
        candidates.push_back(env);
    candidates.push_back(std::string(TAVO_SOURCE_DIR) + "/../shared/testdata/sh4-singlestep");
    candidates.push_back(std::string(TAVO_SOURCE_DIR) + "/../../shared/testdata/sh4-singlestep");
    for (const auto& dir : candidates) {
        struct stat st;
        if (stat((dir + "/README.md").c_str(), &st) == 0)
            return dir;
    }
    return "";
}

TEST(ReferenceTest, VendoredSubsetAgrees) {
    std::vector<Case> cases;
    std::string path = std::string(TAVO_SOURCE_DIR) + "/tests/sh2/data/sh4_subset.bin";
    ASSERT_TRUE(load_compact(path, cases)) << path;
    ASSERT_GE(cases.size(), 1000u);
    Tally tally;
    check_cases(cases, "subset", tally);
    EXPECT_EQ(tally.failed, 0) << tally.failed << " of " << tally.run << " cases disagree";
    EXPECT_GE(tally.run, 1000);
}

TEST(ReferenceTest, WholeThirdPartySetAgrees) {
    std::string dir = third_party_dir();
    if (dir.empty())
        GTEST_SKIP() << "third-party set not present (set TAVO_SH4_TESTS to its folder)";
    Tally tally;
    int files = 0;
    // The folder holds one file per encoding; its name spells the encoding bit by bit.
    std::unique_ptr<FILE, int (*)(FILE*)> ls(popen(("ls " + dir + "/*.json.bin").c_str(), "r"), pclose);
    ASSERT_TRUE(ls);
    char line[1024];
    while (std::fgets(line, sizeof line, ls.get())) {
        std::string path = line;
        path.erase(path.find_last_not_of("\n") + 1);
        std::vector<Case> cases;
        ASSERT_TRUE(load_original(path, cases)) << path;
        int failed_before = tally.failed;
        std::string name = path.substr(path.rfind('/') + 1);
        check_cases(cases, name, tally);
        if (tally.failed != failed_before)
            std::printf("[reference] %s: %d disagree\n", name.c_str(), tally.failed - failed_before);
        files++;
    }
    EXPECT_EQ(files, 126);
    EXPECT_EQ(tally.failed, 0) << tally.failed << " of " << tally.run << " cases disagree (" << tally.skipped
                               << " skipped)";
    std::printf("[reference] %d files, %d cases run, %d skipped, %d disagree\n", files, tally.run, tally.skipped,
                tally.failed);
    for (const auto& [reason, count] : tally.reasons)
        std::printf("[reference] skipped (%s): %d\n", reason.c_str(), count);
}

} // namespace
