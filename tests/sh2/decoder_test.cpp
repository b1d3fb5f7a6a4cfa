// The decoder: the dispatch table against the ordered instruction list, and the list and the
// disassembler against GNU binutils' SH-1 disassembler over all 65536 words.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devices/sh2/sh2_interpreter.h"

namespace {

constexpr uint32_t WORD_COUNT = 0x10000;

TEST(DecoderTest, TableMatchesOrderedListForEveryWord) {
    auto list = SH2::instructions();
    ASSERT_EQ(list.size(), 128u);
    int unrecognised = 0;
    for (uint32_t op = 0; op < WORD_COUNT; op++) {
        int first = -1, matches = 0;
        for (size_t i = 0; i < list.size(); i++) {
            if ((op & list[i].mask) == list[i].pattern) {
                matches++;
                if (first < 0)
                    first = static_cast<int>(i);
            }
        }
        ASSERT_LE(matches, 1) << "patterns overlap at " << std::hex << op;
        ASSERT_EQ(SH2::find_instruction(static_cast<uint16_t>(op)), first) << std::hex << op;
        SH2::Handler expected = first < 0 ? SH2::illegal_instruction : list[static_cast<size_t>(first)].handler;
        ASSERT_EQ(SH2::dispatch[op], expected) << std::hex << op;
        unrecognised += first < 0;
    }
    // 12489 words outside every SH-1 form the processor runs, and the register-moving words whose
    // bits 7-4 name no register: 8 groups x 16 registers x 13 selectors.
    EXPECT_EQ(unrecognised, 12489 + 8 * 16 * 13);
}

TEST(DecoderTest, ListHasOnlyTheFiveMasksAndOneHandlerPerEntry) {
    std::map<SH2::Handler, const char*> seen;
    for (const auto& ins : SH2::instructions()) {
        EXPECT_TRUE(ins.mask == 0xF000 || ins.mask == 0xFF00 || ins.mask == 0xF00F || ins.mask == 0xF0FF ||
                    ins.mask == 0xFFFF)
            << ins.form;
        EXPECT_EQ(ins.pattern & ~ins.mask, 0) << ins.form;
        ASSERT_NE(ins.handler, nullptr) << ins.form;
        EXPECT_TRUE(seen.emplace(ins.handler, ins.form).second) << ins.form << " shares a handler";
    }
}

// Block building ends straight-line runs where the list says the flow of control can change, and
// pre-decodes operands by the format: both must agree with the encodings.
TEST(DecoderTest, EntriesStateTheirOperandFieldsAndFlowOfControl) {
    const std::map<std::string, SH2::Flow> flow_changers = {
        {"BF disp", SH2::Flow::Branch},         {"BT disp", SH2::Flow::Branch},
        {"BRA disp", SH2::Flow::DelayedBranch}, {"BSR disp", SH2::Flow::DelayedBranch},
        {"JMP @Rm", SH2::Flow::DelayedBranch},  {"JSR @Rm", SH2::Flow::DelayedBranch},
        {"RTS", SH2::Flow::DelayedBranch},      {"RTE", SH2::Flow::Rte},
        {"LDC Rm,SR", SH2::Flow::SrWrite},      {"LDC.L @Rm+,SR", SH2::Flow::SrWrite},
    };
    size_t changers = 0;
    for (const auto& ins : SH2::instructions()) {
        EXPECT_EQ(SH2::operand_bits(ins.format), static_cast<uint16_t>(~ins.mask)) << ins.form;
        auto it = flow_changers.find(ins.form);
        EXPECT_EQ(ins.flow, it == flow_changers.end() ? SH2::Flow::None : it->second) << ins.form;
        changers += it != flow_changers.end();
    }
    EXPECT_EQ(changers, flow_changers.size());
}

// Encodings the processor leaves out: the SH-1 instructions it does not provide and every SH-2
// addition. Each must be unrecognised.
TEST(DecoderTest, LeftOutInstructionsAreUnrecognised) {
    struct Case {
        uint16_t op;
        const char* what;
    };
    const Case cases[] = {
        {0x312B, "SUBV"},  {0x411B, "TAS.B"},   {0xCC12, "TST.B #imm,@(R0,GBR)"},
        {0x001B, "SLEEP"}, {0xC300, "TRAPA"},   {0x8F10, "BF/S"},
        {0x8D10, "BT/S"},  {0x0123, "BRAF"},    {0x0103, "BSRF"},
        {0x4110, "DT"},    {0x312D, "DMULS.L"}, {0x3125, "DMULU.L"},
        {0x012F, "MAC.L"}, {0x0127, "MUL.L"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SH2::find_instruction(c.op), -1) << c.what;
        EXPECT_EQ(SH2::dispatch[c.op], SH2::illegal_instruction) << c.what;
    }
}

// Disassembles every word with objdump for the given machine and returns one text per word
// (operands with PC-relative addresses as objdump prints them, comments removed).
std::vector<std::string> objdump_all(const char* machine) {
    std::string bin = std::string(TAVO_BUILD_DIR) + "/all_words_" + machine + ".bin";
    {
        std::ofstream out(bin, std::ios::binary);
        for (uint32_t op = 0; op < WORD_COUNT; op++) {
            char be[2] = {static_cast<char>(op >> 8), static_cast<char>(op)};
            out.write(be, 2);
        }
    }
    std::string cmd = std::string("sh4-linux-gnu-objdump -D -b binary -m ") + machine + " -EB " + bin;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::vector<std::string> text(WORD_COUNT);
    if (!pipe)
        return {};
    char line[512];
    while (std::fgets(line, sizeof line, pipe.get())) {
        // "   1a:\tc7 12       \tmova\t0x64,r0"
        std::string s = line;
        size_t colon = s.find(":\t");
        if (colon == std::string::npos)
            continue;
        uint32_t addr = static_cast<uint32_t>(std::stoul(s.substr(0, colon), nullptr, 16));
        size_t tab = s.find('\t', colon + 2);
        if (tab == std::string::npos || addr % 2 || addr / 2 >= WORD_COUNT)
            continue;
        std::string ins = s.substr(tab + 1);
        if (size_t bang = ins.find("\t!"); bang != std::string::npos)
            ins.resize(bang);
        while (!ins.empty() && std::isspace(static_cast<unsigned char>(ins.back())))
            ins.pop_back();
        text[addr / 2] = ins;
    }
    return text;
}

TEST(DecoderTest, DisassemblyAgreesWithBinutilsForEveryWord) {
    std::vector<std::string> sh1 = objdump_all("sh");
    ASSERT_EQ(sh1.size(), WORD_COUNT) << "objdump did not run";
    // The SH-1 instructions the processor leaves out: objdump knows them, we do not.
    const std::array<const char*, 5> left_out = {"sleep", "trapa", "tst.b", "subv", "tas.b"};
    int compared = 0, left_out_seen = 0;
    for (uint32_t op = 0; op < WORD_COUNT; op++) {
        std::string ours = SH2::disassemble(static_cast<uint16_t>(op), op * 2);
        const std::string& theirs = sh1[op];
        ASSERT_FALSE(theirs.empty()) << "no objdump line for " << std::hex << op;
        bool theirs_left_out = false;
        for (const char* name : left_out)
            theirs_left_out |= theirs.starts_with(std::string(name) + "\t") || theirs == name;
        if (theirs_left_out) {
            EXPECT_TRUE(ours.starts_with(".word")) << theirs;
            left_out_seen++;
            continue;
        }
        EXPECT_EQ(ours, theirs) << "word " << std::hex << op;
        compared++;
    }
    EXPECT_EQ(left_out_seen, 1 + 256 + 256 + 256 + 16); // SLEEP, TRAPA, TST.B, SUBV, TAS.B
    EXPECT_EQ(compared + left_out_seen, static_cast<int>(WORD_COUNT));
}

TEST(DecoderTest, InstructionsAddedBySh2AreUnrecognised) {
    std::vector<std::string> sh1 = objdump_all("sh");
    std::vector<std::string> sh2 = objdump_all("sh2");
    ASSERT_EQ(sh1.size(), WORD_COUNT);
    ASSERT_EQ(sh2.size(), WORD_COUNT);
    int additions = 0;
    for (uint32_t op = 0; op < WORD_COUNT; op++) {
        if (sh1[op].starts_with(".word") && !sh2[op].starts_with(".word")) {
            additions++;
            EXPECT_EQ(SH2::find_instruction(static_cast<uint16_t>(op)), -1) << sh2[op];
        }
    }
    EXPECT_GT(additions, 0);
}

} // namespace
