! An interrupt enabled by a store in the middle of straight-line code: the timer's compare match is
! flagged with its interrupt disabled, then a store enables it, after which the processor accepts
! it as the store ends, not at the end of the run of code. The handler logs how many of the eight
! additions after the store had run (slot 1: none); slot 2 holds all eight once it returns.
    .include "cart.inc"
    .include "periph_regs.inc"
    CART_HEADER 0x1FFF

    LOAD r15, STACK_TOP
    LOAD r0, vectors
    ldc r0, vbr

    WRITE16 IPRC, 0x0050    ! ITU0 at level 5
    WRITE8 TCR0, 0x22       ! clear on compare match 0, clock / 4
    WRITE16 GRA0, 20
    WRITE8 TSTR, 0x01
    LOAD r1, TSR0
1:  mov.b @r1, r0           ! until the compare match is flagged (its interrupt still disabled)
    tst #1, r0
    bt 1b

    mov.l tier0, r1
    mov #1, r0
    mov #0, r5
    mov.b r0, @r1           ! enables the interrupt of compare match 0
    add #1, r5
    add #1, r5
    add #1, r5
    add #1, r5
    add #1, r5
    add #1, r5
    add #1, r5
    add #1, r5
    REPORT 2, r5
    DONE

    .balign 4
handler:
    REPORT 1, r5
    WRITE8 TSTR, 0x00
    WRITE8 TIER0, 0x00
    mov.l tsr0, r1
    mov.b @r1, r0
    and #0xFE, r0
    mov.b r0, @r1
    rte
    nop

    .balign 4
tier0:  .long TIER0
tsr0:   .long TSR0
vectors:
    .fill VEC_ITU0, 4, 0
    .long handler
    .fill 3, 4, 0
