! Rewrites its whole save RAM once a frame: a counter in every word, one more each frame,
! continuing from the value the save file brought back. The whole update happens at line 8 of
! the frame, long before the frame ends (and the save file may be written), so a save taken at
! any frame's end holds one and the same value in every word.
    .include "cart.inc"
    CART_HEADER 0x1FFF

    .equ VCOUNT,     0x04058004
    .equ WAIT_LINE,  8
    .equ SRAM_WORDS, 0x800         ! 8 KiB

    mov.l sram, r3
    mov.l @r3, r8                  ! the counter the last save left (0xFFFFFFFF without one)
    mov.l vcount, r1
    mov #WAIT_LINE, r2
frame:
1:  mov.w @r1, r0                  ! wait for the line
    extu.w r0, r0
    cmp/eq r2, r0
    bf 1b
    add #1, r8
    mov.l sram, r3
    mov.l words, r4
2:  mov.l r8, @r3                  ! every word
    add #4, r3
    add #-1, r4
    cmp/pl r4
    bt 2b
3:  mov.w @r1, r0                  ! wait until the line has passed
    extu.w r0, r0
    cmp/eq r2, r0
    bt 3b
    bra frame
    nop

    .balign 4
sram:   .long SRAM
vcount: .long VCOUNT
words:  .long SRAM_WORDS
