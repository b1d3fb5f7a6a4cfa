! IPRC decides which of two pending timer channels interrupts first. Each round masks interrupts,
! lets channels 0 and 1 both reach a compare match, stops them and lowers the mask; the handlers
! shift their channel's mark (1 or 2) into r8, so r8 spells the order in which they ran.
    .include "cart.inc"
    .include "periph_regs.inc"
    CART_HEADER 0x1FFF

    LOAD r15, STACK_TOP
    LOAD r0, vectors
    ldc r0, vbr

    .macro ROUND iprc, slot
    WRITE8 TSR0, 0x00
    WRITE8 TSR1, 0x00
    WRITE16 IPRC, \iprc
    SET_SR 0xF0
    WRITE8 TCR0, 0x20       ! clear on compare match 0, clock / 1
    WRITE8 TCR1, 0x20
    WRITE16 GRA0, 100
    WRITE16 GRA1, 150
    WRITE8 TIER0, 0x01
    WRITE8 TIER1, 0x01
    WRITE8 TCNT0, 0
    WRITE8 TCNT1, 0
    WRITE8 TSTR, 0x03
    WAIT_BIT8 TSR0, 1
    WAIT_BIT8 TSR1, 1
    WRITE8 TSTR, 0x00
    mov #0, r8
    SET_SR 0x00             ! both requests pending: the higher level is taken first
    nop
    nop
    REPORT \slot, r8
    .endm

    ROUND 0x0036, 1         ! ITU0 3, ITU1 6: channel 1 first
    ROUND 0x0063, 2         ! ITU0 6, ITU1 3: channel 0 first
    ROUND 0x0055, 3         ! equal levels: the lower source, channel 0, first
    ROUND 0x0060, 4         ! ITU1 at level 0 never interrupts
    DONE

    .balign 4
handler0:
    mov.l r0, @-r15
    mov.l r1, @-r15
    shll2 r8
    shll2 r8
    add #1, r8
    mov.l tsr0, r1
    mov #0, r0
    mov.b r0, @r1
    mov.l @r15+, r1
    mov.l @r15+, r0
    rte                     ! pops the return address and SR before its slot runs
    nop

    .balign 4
handler1:
    mov.l r0, @-r15
    mov.l r1, @-r15
    shll2 r8
    shll2 r8
    add #2, r8
    mov.l tsr1, r1
    mov #0, r0
    mov.b r0, @r1
    mov.l @r15+, r1
    mov.l @r15+, r0
    rte                     ! pops the return address and SR before its slot runs
    nop

    .balign 4
tsr0: .long TSR0
tsr1: .long TSR1
vectors:
    .fill VEC_ITU0, 4, 0
    .long handler0
    .fill 3, 4, 0
    .long handler1
    .fill 3, 4, 0
