! Code that changes under the processor: a routine copied to work RAM and run; a store into code
! the processor ran before (the next block); a store into the block that is running; a DMA copy
! into code; a loop that rewrites its own immediate; a call into the middle of code already run
! from its start; a store from a branch's delay slot into the code the branch goes to. Each result
! lands in save RAM (slots 1 to 8); stale code would give another.
    .include "cart.inc"
    .include "periph_regs.inc"
    CART_HEADER 0x1FFF

    .equ CODE, 0x01002000       ! the routines' copies in work RAM
    .equ CODE2, 0x01002100
    .equ CODE3, 0x01002200
    .equ CODE4, 0x01002300
    .equ MOV_R0, 0xE000         ! MOV #imm,R0 with imm 0

    mov.l stack_top, r15
    ! Copied to work RAM and run: r0 = 1.
    mov.l src_set_r0, r4
    mov.l code, r5
    bsr copy
    mov #(set_r0_end - set_r0) / 2, r6
    mov.l code, r1
    jsr @r1
    mov #0, r0
    REPORT 1, r0

    ! Its first word rewritten by a store, then run again: r0 = 2.
    mov.l code, r1
    mov.w mov_2, r0
    mov.w r0, @r1
    jsr @r1
    mov #0, r0
    REPORT 2, r0

    ! A routine that stores into its own block, ahead of where it runs: first it stores the word
    ! that is already there (r0 = 7), then one that loads 3.
    mov.l src_self, r4
    mov.l code2, r5
    bsr copy
    mov #(self_end - self) / 2, r6
    mov.l code2, r1
    mov r1, r4
    add #(self_target - self), r4
    mov.w mov_7, r5
    jsr @r1
    nop
    mov r0, r9
    mov.l code2, r1
    mov r1, r4
    add #(self_target - self), r4
    mov.w mov_3, r5
    jsr @r1
    nop
    shll8 r9
    or r9, r0
    REPORT 3, r0                ! 0x0703

    ! A DMA copy of one word over the routine at CODE: r0 = 4.
    WRITE16 DMAOR, 1
    WRITE32 SAR0, mov_4_word
    WRITE32 DAR0, CODE
    WRITE16 TCRD0, 1
    WRITE16 CHCR0, 0x5C09       ! 16-bit units, auto request: the copy runs inside this write
    mov.l code, r1
    jsr @r1
    mov #0, r0
    REPORT 4, r0

    ! A loop that adds its own immediate to r1 and then increments that immediate: 1 + ... + 5.
    mov.l src_smc, r4
    mov.l code3, r5
    bsr copy
    mov #(smc_end - smc) / 2, r6
    mov.l code3, r1
    mov r1, r4
    add #(smc_add - smc + 1), r4
    jsr @r1
    nop
    REPORT 5, r1                ! 15

    ! Into the middle of code already run from its start: 1 + 10, then 5 + 10.
    bsr middle
    nop
    mov r0, r9
    mov #5, r0
    bsr middle_add
    nop
    shll8 r9
    or r9, r0
    REPORT 6, r0                ! 0x0B0F

    ! The routine at CODE once more, rewritten by a 32-bit store that covers two words.
    mov.l code, r1
    mov.l mov_6_rts, r0
    mov.l r0, @r1
    jsr @r1
    mov #0, r0
    REPORT 7, r0

    ! A branch whose delay slot rewrites the word it branches to, run twice so that the second
    ! run finds the blocks of the first: r0 = 8 both times.
    mov.l src_slot_store, r4
    mov.l code4, r5
    bsr copy
    mov #(slot_store_end - slot_store) / 2, r6
    mov #2, r10
2:
    mov.l code4, r1
    mov r1, r4
    add #(slot_target - slot_store), r4
    mov.w mov_0, r0
    mov.w r0, @r4               ! the target says 0 again
    mov.w mov_8, r5
    jsr @r1
    nop
    add #-1, r10
    cmp/pl r10
    bt 2b
    REPORT 8, r0
    DONE

! copy(r4 = source, r5 = destination, r6 = words)
copy:
    mov.w @r4+, r0
    mov.w r0, @r5
    add #2, r5
    add #-1, r6
    cmp/pl r6
    bt copy
    rts
    nop

middle:
    mov #1, r0
middle_add:
    add #10, r0
    rts
    nop

! The routines that are copied to work RAM (position independent).
set_r0:
    mov #1, r0
    rts
    nop
set_r0_end:

self:                           ! stores r5 at r4 (self_target), then runs it
    mov.w r5, @r4
    nop
self_target:
    mov #0, r0
    rts
    nop
self_end:

smc:                            ! r4 = the immediate byte of smc_add
    mov #0, r1
    mov #5, r3
1:
smc_add:
    add #1, r1
    mov.b @r4, r0
    add #1, r0
    mov.b r0, @r4
    add #-1, r3
    cmp/pl r3
    bt 1b
    rts
    nop
smc_end:

slot_store:                     ! stores r5 at r4 (slot_target) from the slot of the branch there
    bra slot_target
    mov.w r5, @r4
    rts                         ! reached only if the branch were lost
    mov #9, r0
slot_target:
    mov #0, r0
    rts
    nop
slot_store_end:

    .balign 4
stack_top:    .long STACK_TOP
code:         .long CODE
code2:        .long CODE2
code3:        .long CODE3
code4:        .long CODE4
src_set_r0:   .long set_r0
src_self:     .long self
src_smc:      .long smc
src_slot_store: .long slot_store
mov_6_rts:    .word MOV_R0 | 6, 0x000B ! MOV #6,R0; RTS
mov_4_word:   .word MOV_R0 | 4
mov_2:        .word MOV_R0 | 2
mov_7:        .word MOV_R0 | 7
mov_3:        .word MOV_R0 | 3
mov_8:        .word MOV_R0 | 8
mov_0:        .word MOV_R0
