! Interrupts that arrive while the processor waits: a timer interrupts every 1000 cycles while the
! program polls a flag in work RAM, then counts down 1500 with CMP/PL and BT, then 1200 with TST
! and BF. Each interrupt logs the address it interrupted, the count register and the timer's
! counter to save RAM from word 16 on; slot 1 and 2 hold the counts after the loops, slot 3 the
! number of interrupts. Skipping the waits must log exactly what running them logs.
    .include "cart.inc"
    .include "periph_regs.inc"
    CART_HEADER 0x1FFF

    .equ FLAG, 0x01000100
    .equ LOG, SRAM + 16 * 4

    LOAD r15, STACK_TOP
    LOAD r0, vectors
    ldc r0, vbr
    mov #0, r8              ! interrupts taken
    LOAD r9, FLAG
    LOAD r10, LOG
    mov #0, r0
    mov.l r0, @r9
    mov #0, r3

    WRITE16 IPRC, 0x0050    ! ITU0 at level 5
    WRITE8 TCR0, 0x22       ! clear on compare match 0, clock / 4
    WRITE16 GRA0, 250
    WRITE8 TIER0, 0x01
    WRITE8 TSTR, 0x01

1:  mov.l @r9, r0           ! until the first interrupt sets the flag
    tst r0, r0
    bt 1b

    mov.l count1, r3
2:  add #-1, r3
    cmp/pl r3
    bt 2b
    REPORT 1, r3

    mov.l count2, r3
3:  add #-1, r3
    nop
    tst r3, r3
    bf 3b
    REPORT 2, r3

    WRITE8 TSTR, 0x00
    REPORT 3, r8
    DONE

    .balign 4
handler:
    mov.l r0, @-r15
    mov.l r1, @-r15
    mov.l tsr0, r1
    mov.b @r1, r0
    and #0xFE, r0
    mov.b r0, @r1
    mov.l @(8,r15), r0      ! the interrupted address, under the saved r1 and r0
    mov.l r0, @r10
    mov.l r3, @(4,r10)
    mov.l tcnt0, r1
    mov.w @r1, r0
    mov.l r0, @(8,r10)
    add #12, r10
    add #1, r8
    mov #1, r0
    mov.l r0, @r9
    mov.l @r15+, r1
    mov.l @r15+, r0
    rte
    nop

    .balign 4
tsr0:   .long TSR0
tcnt0:  .long TCNT0
count1: .long 1500
count2: .long 1200
vectors:
    .fill VEC_ITU0, 4, 0
    .long handler
    .fill 3, 4, 0
