! A program to debug: a counted loop that calls a subroutine through a delayed branch, the
! subroutine storing the count in save RAM word 1; the final count goes to word 2, then DONE.
    .include "cart.inc"
    CART_HEADER 0x1FFF

    mov #0, r1
    mov.l limit, r2
    .global loop_top
loop_top:
    add #1, r1
    .global call_bump
call_bump:
    bsr bump
    mov r1, r3              ! delay slot: the count for bump
    cmp/eq r2, r1
    bf loop_top
    .global loop_done
loop_done:
    REPORT 2, r1
    DONE

    .global bump
bump:
    mov.l count_addr, r4
    mov.l r3, @r4           ! save RAM word 1 = count
    rts
    nop

    .balign 4
limit: .long 300000
count_addr: .long SRAM + 4
