! irq.s: the demo's vector table and interrupt handlers, and the timer that drives the tempo.
!
! Two interrupts run the demo. Vertical sync raises the non-maskable interrupt (the video chip's
! compare unit is told to at start-up); its handler counts frames, which paces the main loop.
! Timer channel 0 interrupts 40 times a second through the interrupt controller at level 5; its
! handler counts the ticks that set the music's tempo and makes the hint line blink.

    .include "loopy.inc"
    .include "demo.inc"

    .text
    .global vector_table, timer_init

! ---------------------------------------------------------------------------------------------
! The vector table: VBR points here. Any vector the demo does not expect lands in `unexpected`.
! ---------------------------------------------------------------------------------------------
    .balign 4
vector_table:
    .rept VEC_NMI
    .long unexpected
    .endr
    .long nmi_handler                   ! 11: non-maskable interrupt, vertical sync
    .rept VEC_ITU0_IMIA - VEC_NMI - 1
    .long unexpected
    .endr
    .long itu0_handler                  ! 80: timer channel 0, compare match A
    .rept 128 - VEC_ITU0_IMIA - 1
    .long unexpected
    .endr

! ---------------------------------------------------------------------------------------------
! timer_init: channel 0 counts at 16 MHz / 8 and clears itself on compare match A every 50000
! counts: an interrupt every 25 ms.
! ---------------------------------------------------------------------------------------------
    .equ TIMER_PERIOD, 50000
    .equ TIMER_LEVEL, 5
    .equ BLINK_TICKS, 20                ! the hint line changes every half second

timer_init:
    mov #BLINK_TICKS, r0
    mov.l r0, @(V_BLINK,gbr)
    mov #1, r0
    mov.l r0, @(V_BLINK_ON,gbr)
    POKE16 INTC_IPRC, TIMER_LEVEL << 4  ! timer channel 0's priority level
    POKE8 ITU0_TCR, TCR_CLEAR_ON_GRA | TCR_DIV8
    POKE8 ITU0_TIOR, 0
    POKE16 ITU0_GRA, TIMER_PERIOD
    POKE8 ITU0_TIER, 1                  ! compare match A interrupts
    POKE8 ITU_TSTR, 1                   ! go
    rts
    nop

! ---------------------------------------------------------------------------------------------
! nmi_handler: one more frame.
! ---------------------------------------------------------------------------------------------
nmi_handler:
    PUSH r0
    mov.l @(V_FRAME,gbr), r0
    add #1, r0
    mov.l r0, @(V_FRAME,gbr)
    POP r0
    rte
    nop

! ---------------------------------------------------------------------------------------------
! itu0_handler: acknowledge the compare match, count the tick, blink the hint line.
! ---------------------------------------------------------------------------------------------
itu0_handler:
    PUSH r0
    PUSH r1
    PUSH r2
    mov.l .Ltsr0, r1
    mov.b @r1, r0                       ! the flag must be read set before it can be cleared
    and #0xFE, r0
    mov.b r0, @r1
    mov.l @(V_TICKS,gbr), r0
    add #1, r0
    mov.l r0, @(V_TICKS,gbr)
    mov.l @(V_BLINK,gbr), r0
    add #-1, r0
    mov.l r0, @(V_BLINK,gbr)
    tst r0, r0
    bf 9f
    mov #BLINK_TICKS, r0
    mov.l r0, @(V_BLINK,gbr)
    mov.l @(V_BLINK_ON,gbr), r0
    xor #1, r0
    mov.l r0, @(V_BLINK_ON,gbr)
    mov.w .Lhint_dim, r2
    tst r0, r0
    bt 1f
    mov.w .Lhint_lit, r2
1:  mov.l .Lhint_colour, r1
    mov.w r2, @r1
9:  POP r2
    POP r1
    POP r0
    rte
    nop

    .balign 2
.Lhint_lit: .word (31 << 10) | (31 << 5) | 31
.Lhint_dim: .word (10 << 10) | (12 << 5) | 18
    .balign 4
.Ltsr0:        .long ITU0_TSR
.Lhint_colour: .long PALETTE + COL_HINT * 2

! ---------------------------------------------------------------------------------------------
! unexpected: an interrupt the demo never asked for. Turn the backdrop red and stop.
! ---------------------------------------------------------------------------------------------
unexpected:
    mov.l .Lbackdrop, r1
    mov.w .Lred, r0
    mov.w r0, @r1
1:  bra 1b
    nop

    .balign 2
.Lred: .word 31 << 10
    .balign 4
.Lbackdrop: .long BACKDROP_A
