! Keeps the pad's history in save RAM, read once a frame at line 8: word 0 counts the frames,
! word 1 is a running hash of every pad value read (h = h * 33 + pad), and the words from 2 on
! hold the last LOG_WORDS pad values (directions in the high half, buttons in the low), the
! oldest overwritten first. One pad bit fed differently on one frame leaves a different save RAM
! from that frame on.
    .include "cart.inc"
    CART_HEADER 0x1FFF

    .equ VCOUNT,     0x04058004
    .equ PAD_DATA0,  0x0405D010    ! buttons; PAD_DATA1, the directions, follows it
    .equ WAIT_LINE,  8
    .equ LOG_WORDS,  2046          ! the rest of 8 KiB after the two words

    mov.l vcount, r1
    mov #WAIT_LINE, r2
    mov.l sram, r3
    mov #0, r8                     ! frames
    mov #0, r9                     ! running hash
    mov #0, r10                    ! next log word
frame:
1:  mov.w @r1, r0                  ! wait for the line
    extu.w r0, r0
    cmp/eq r2, r0
    bf 1b
    mov.l pad, r4
    mov.w @r4+, r5                 ! buttons
    extu.w r5, r5
    mov.w @r4, r6                  ! directions
    extu.w r6, r6
    shll16 r6
    or r6, r5
    mov r9, r0                     ! h * 33 + pad
    shll2 r0
    shll2 r0
    shll r0
    add r9, r0
    add r5, r0
    mov r0, r9
    add #1, r8
    mov.l r8, @r3
    mov.l r9, @(4,r3)
    mov r10, r0
    shll2 r0
    add #8, r0
    mov.l r5, @(r0,r3)
    add #1, r10
    mov.l log_words, r0
    cmp/eq r0, r10
    bf 3f
    mov #0, r10
3:  mov.w @r1, r0                  ! wait until the line has passed
    extu.w r0, r0
    cmp/eq r2, r0
    bt 3b
    bra frame
    nop

    .balign 4
sram:      .long SRAM
vcount:    .long VCOUNT
pad:       .long PAD_DATA0
log_words: .long LOG_WORDS
