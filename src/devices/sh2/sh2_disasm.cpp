// The disassembler: the instruction list's assembler forms with their operand fields filled in,
// in the syntax of GNU binutils (lower case, PC-relative operands as absolute hex addresses).

#include <cctype>
#include <cstdio>
#include <cstring>

#include "devices/sh2/sh2_interpreter.h"

namespace SH2 {

namespace {

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

std::string dec(int64_t v) { return std::to_string(v); }

std::string word(uint16_t op) {
    char buf[16];
    std::snprintf(buf, sizeof buf, ".word 0x%04x", op);
    return buf;
}

// Access size from the mnemonic's suffix; MOVA addresses longwords.
uint32_t size_of(const std::string& mnemonic) {
    if (mnemonic.ends_with(".B"))
        return 1;
    if (mnemonic.ends_with(".W"))
        return 2;
    return 4;
}

} // namespace

std::string disassemble(uint16_t op, uint32_t addr) {
    int index = find_instruction(op);
    if (index < 0)
        return word(op);
    const Instruction& ins = instructions()[static_cast<size_t>(index)];
    std::string form = ins.form;
    size_t space = form.find(' ');
    std::string mnemonic = form.substr(0, space);
    std::string operands = space == std::string::npos ? "" : form.substr(space + 1);

    // Register fields: n sits in bits 11-8 unless the encoding fixes them, then in bits 7-4; m
    // sits in bits 7-4, or in bits 11-8 when it is the only register of a form that leaves them free.
    bool high_fixed = (ins.mask & 0x0F00) != 0;
    bool has_rn = operands.find("Rn") != std::string::npos;
    uint32_t n = high_fixed ? rm(op) : rn(op);
    uint32_t m = (has_rn || high_fixed) ? rm(op) : rn(op);
    uint32_t size = size_of(mnemonic);

    std::string out;
    for (char c : mnemonic)
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!operands.empty())
        out += '\t';
    size_t i = 0;
    auto at = [&](const char* token) { return operands.compare(i, std::strlen(token), token) == 0; };
    while (i < operands.size()) {
        if (at("@(disp,PC)")) {
            uint32_t pc = addr + 4;
            out += hex(size == 2 ? pc + imm8(op) * 2 : (pc & ~3u) + imm8(op) * 4);
            i += 10;
        } else if (at("@(disp,GBR)")) {
            out += "@(";
            out += dec(imm8(op) * size);
            out += ",gbr)";
            i += 11;
        } else if (at("@(disp,")) {
            out += "@(";
            out += dec(disp4(op) * size);
            out += ',';
            i += 7;
        } else if (at("disp")) {
            uint32_t d = (ins.mask & 0x0F00) ? simm8(op) : sdisp12(op);
            out += hex(addr + 4 + d * 2);
            i += 4;
        } else if (at("#imm")) {
            // Logic immediates (major opcode 0xC) are unsigned; the others are sign-extended.
            out += '#';
            out += dec((op >> 12) == 0xC ? static_cast<int64_t>(imm8(op)) : static_cast<int8_t>(imm8(op)));
            i += 4;
        } else if (at("Rn")) {
            out += 'r';
            out += dec(n);
            i += 2;
        } else if (at("Rm")) {
            out += 'r';
            out += dec(m);
            i += 2;
        } else {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(operands[i])));
            i++;
        }
    }
    return out;
}

} // namespace SH2
