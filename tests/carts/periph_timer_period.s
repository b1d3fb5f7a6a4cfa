! A timer channel in clear mode 1 interrupting at a fixed period: channel 0 counts at clock/4 and
! matches general register 0 = 250, so it interrupts every 1000 cycles. The handler clears the
! flag and counts; the main program stops the timer after five interrupts.
    .include "cart.inc"
    .include "periph_regs.inc"
    CART_HEADER 0x1FFF

    LOAD r15, STACK_TOP
    LOAD r0, vectors
    ldc r0, vbr
    mova handler, r0
    REPORT 1, r0            ! the handler's address, for the test to watch
    mov #0, r8              ! interrupts taken

    WRITE16 IPRC, 0x0050    ! ITU0 at level 5
    WRITE8 TCR0, 0x22       ! clear on compare match 0, clock / 4
    WRITE16 GRA0, 250
    WRITE8 TIER0, 0x01
    WRITE8 TSTR, 0x01
1:  mov #5, r0
    cmp/hs r0, r8
    bf 1b
    WRITE8 TSTR, 0x00
    REPORT 2, r8
    DONE

    .balign 4
handler:
    mov.l r0, @-r15
    mov.l r1, @-r15
    mov.l tsr0, r1
    mov.b @r1, r0
    and #0xFE, r0           ! a flag is cleared by writing 0 to it
    mov.b r0, @r1
    add #1, r8
    mov.l @r15+, r1
    mov.l @r15+, r0
    rte                     ! pops the return address and SR before its slot runs
    nop

    .balign 4
tsr0: .long TSR0
vectors:
    .fill VEC_ITU0, 4, 0
    .long handler           ! compare match 0
    .fill 3, 4, 0
