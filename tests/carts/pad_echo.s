! Copies the pad registers to save RAM once a frame, at line 8: the halfword at 0 holds the first
! register (pad bits 0-3 in bits 0-3, bits 4-7 in bits 8-11), the halfword at 2 the second (pad
! bits 8-15). A front end's button mapping is read back from there.
    .include "cart.inc"
    CART_HEADER 0xFFF

    .equ VCOUNT,     0x04058004
    .equ PAD_DATA0,  0x0405D010
    .equ WAIT_LINE,  8

    mov.l vcount, r1
    mov #WAIT_LINE, r2
    mov.l pad, r5
    mov.l sram, r3
frame:
1:  mov.w @r1, r0                  ! wait for the line
    extu.w r0, r0
    cmp/eq r2, r0
    bf 1b
    mov.w @r5, r0                  ! both registers
    mov.w r0, @r3
    mov.w @(2,r5), r0
    mov.w r0, @(2,r3)
2:  mov.w @r1, r0                  ! wait until the line has passed
    extu.w r0, r0
    cmp/eq r2, r0
    bt 2b
    bra frame
    nop

    .balign 4
sram:   .long SRAM
vcount: .long VCOUNT
pad:    .long PAD_DATA0
