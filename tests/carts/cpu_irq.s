! Interrupt acceptance as a game meets it. The program gives timer channel 0's interrupt level 5
! in IPRC; the test asserts that line (vector 80) while the mask is 15 and keeps it asserted; the program lowers the mask with LDC: the handler runs
! before the next instruction, and each RTE that restores mask 0 re-enters it at once (the
! request is level-triggered) until the handler returns with mask 15 on its third entry. Then the
! test withdraws the request, and lowering the mask again takes nothing.
! Slot 1: phase signal to the test (1: raise now, 2: withdraw now); slot 10: the test's reply.
! Slot 2: entries before LDC; slot 3: entries seen by the instruction right after LDC;
! slot 4: entries after the withdrawn request's LDC; slots 5-7: the return address each entry saw;
! slot 8: the address of the instruction after the first LDC.
    .include "cart.inc"
    CART_HEADER 0x1FFF

    .equ COUNTER, 0x01000000

    mov.l stack_top, r15
    mov.l vbr_value, r0
    ldc r0, vbr
    mov.l counter_addr, r11
    mov #0, r0
    mov.l r0, @r11
    mov.l mask15, r0
    ldc r0, sr
    mov.l iprc_addr, r1
    mov.w iprc_itu0_level5, r0
    mov.w r0, @r1

    mov #1, r0
    REPORT 1, r0
    mov #1, r1
    bsr wait_reply
    nop
    mov #100, r10               ! run a while at mask 15: nothing may be taken
1:  add #-1, r10
    cmp/pl r10
    bt 1b
    mov.l @r11, r2
    REPORT 2, r2

    mov #0, r0
    ldc r0, sr                  ! taken right here, three times over
after_ldc:
    mov.l @r11, r2
    REPORT 3, r2
    mov.l after_ldc_addr, r0
    REPORT 8, r0

    mov #2, r0
    REPORT 1, r0
    mov #2, r1
    bsr wait_reply
    nop
    mov #0, r0
    ldc r0, sr
    nop
    mov.l @r11, r2
    REPORT 4, r2
    DONE

! Waits until slot 10 holds r1 (clobbers r0, r2).
wait_reply:
    mov.l reply_addr, r2
1:  mov.l @r2, r0
    cmp/eq r1, r0
    bf 1b
    rts
    nop

! Level-5 handler: counts its entries, records the return address, and on the third entry
! rewrites the saved SR to mask 15 so that the RTE does not re-enter.
handler:
    mov.l @r11, r0
    add #1, r0
    mov.l r0, @r11
    mov.l @r15, r1              ! the saved return address
    mov r0, r2
    shll2 r2
    mov.l slot4_addr, r3
    add r2, r3
    mov.l r1, @r3               ! slots 5, 6, 7
    cmp/eq #3, r0
    bf 1f
    mov.l mask15, r1
    mov.l r1, @(4, r15)
1:  rte
    nop

    .balign 4
stack_top:    .long 0x01080000
vbr_value:    .long vectors - 80 * 4
iprc_addr:    .long 0x05FFFF88
counter_addr: .long COUNTER
mask15:       .long 0xF0
reply_addr:   .long SRAM + 10 * 4
slot4_addr:   .long SRAM + 4 * 4
after_ldc_addr: .long after_ldc
vectors:      .long handler
iprc_itu0_level5: .word 0x0050
