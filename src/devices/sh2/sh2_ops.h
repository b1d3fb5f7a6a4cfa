#pragma once
// The instruction handlers, one per instruction (the MOV family shares one template per
// addressing mode, instantiated for each size). Each takes the instruction word: the raw word in
// the dispatch table, or a block's pre-decoded slot (the handlers are templates over the word's
// type, and the operand fields read either). The data transfers, the arithmetic and the register
// moves are defined inline, so that the block engine runs them without a call; the branches and
// system control live in sh2_ops_control.cpp.

#include "devices/sh2/sh2_ops_arith.h"
#include "devices/sh2/sh2_ops_common.h"
#include "devices/sh2/sh2_ops_registers.h"
#include "devices/sh2/sh2_ops_transfer.h"

namespace SH2::Ops {

// Branches and system control.
void bf(uint32_t op);
void bt(uint32_t op);
void bra(uint32_t op);
void bsr(uint32_t op);
void jmp(uint32_t op);
void jsr(uint32_t op);
void rts(uint32_t op);
void rte(uint32_t op);

} // namespace SH2::Ops
