! Records the pad into save RAM, for front ends' tests that keys reach the game: word 1 holds
! the pad's two data registers as last read (PAD_DATA1 in the high half, PAD_DATA0 in the low),
! word 2 every bit ever seen set in them, word 3 how many times the cartridge started. Word 0 is
! a marker: without it (a fresh save RAM, all 0xFF) the record starts empty.
    .include "cart.inc"
    CART_HEADER 0x0FFF

    .equ PAD_DATA0,  0x0405D010
    .equ MARKER,     0x50414452    ! "PADR"

    mov.l sram_addr, r3
    mov.l marker, r4
    mov.l @r3, r0
    cmp/eq r4, r0
    bt 1f
    mov #0, r0                     ! a fresh record
    mov.l r0, @(4,r3)
    mov.l r0, @(8,r3)
    mov.l r0, @(12,r3)
    mov.l r4, @r3
1:  mov.l @(12,r3), r0             ! one more start
    add #1, r0
    mov.l r0, @(12,r3)
    mov.l pad_addr, r1
loop:
    mov.w @(2,r1), r0              ! PAD_DATA1
    extu.w r0, r5
    shll16 r5
    mov.w @r1, r0                  ! PAD_DATA0
    extu.w r0, r0
    or r0, r5
    mov.l r5, @(4,r3)
    mov.l @(8,r3), r0
    or r5, r0
    mov.l r0, @(8,r3)
    bra loop
    nop

    .balign 4
sram_addr: .long SRAM
marker:    .long MARKER
pad_addr:  .long PAD_DATA0
