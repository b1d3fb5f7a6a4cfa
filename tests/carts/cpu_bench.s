! A CPU-bound workload for the benchmark: loads and stores in work RAM, ALU work, branches with
! delay slots, a subroutine call and a 32/16 division, forever.
    .include "cart.inc"
    CART_HEADER 0x1FFF

    mov.l ram, r8
    mov #0, r1
outer:
    mov r8, r2
    mov #64, r3
copy:                           ! checksum and rewrite 64 longwords
    mov.l @r2, r0
    add r1, r0
    xor r3, r0
    shll r0
    mov.l r0, @r2
    add #4, r2
    add #-1, r3
    cmp/pl r3
    bt copy
    bsr divide
    mov r1, r4                  ! slot
    add #1, r1
    tst r1, r1
    bra outer
    extu.w r4, r5               ! slot

divide:                         ! r4 / 7, unsigned 32/16
    mov #7, r0
    shll16 r0
    div0u
    .rept 16
    div1 r0, r4
    .endr
    rotcl r4
    rts
    extu.w r4, r4

    .balign 4
ram: .long 0x01000000
