! The video chip the way a game meets it: register read-back, waiting for vertical blanking and
! horizontal sync by polling, the VRAM line fill, and the small memories' byte order.
    .include "cart.inc"
    CART_HEADER 0x1FFF

    ! BG0_SCROLLX keeps 12 bits.
    mov.l bg0_scrollx, r1
    mov #-1, r0
    mov.w r0, @r1
    mov.w @r1, r0
    extu.w r0, r0
    REPORT 1, r0

    ! Wait for vertical blanking: VCOUNT >= 224.
    mov.l vcount, r1
    mov #0x70, r2
    shll r2                 ! 224
1:  mov.w @r1, r0
    extu.w r0, r0
    cmp/hs r2, r0
    bf 1b
    REPORT 2, r0            ! the counter has jumped into 473-511

    ! Wait for the counter to wrap to line 0, then for that line's horizontal sync.
2:  mov.w @r1, r0
    tst r0, r0
    bf 2b
    mov.l status, r3
3:  mov.w @r3, r0
    shlr8 r0
    tst #1, r0
    bt 3b
    mov.w @r1, r0
    extu.w r0, r0
    REPORT 3, r0            ! still line 0 during its sync
4:  mov.w @r3, r0
    shlr8 r0
    tst #1, r0
    bf 4b
    mov.w @r1, r0
    extu.w r0, r0
    REPORT 4, r0            ! the sync ended with the line: line 1

    ! Line fill: mask 0x0FF, value 0x5A, line 2.
    mov.l dma_regs, r1
    mov #-1, r0
    extu.b r0, r0
    mov.w r0, @(2, r1)
    mov #0x5A, r0
    mov.w r0, @(4, r1)
    mov.l fill_line2, r1
    mov.w r0, @r1
    mov.l vram_line2, r1
    mov.l @r1, r0
    REPORT 5, r0            ! 0x5A5A5A5A
    mov.l vram_line1_end, r1
    mov.l @r1, r0
    REPORT 6, r0            ! line 1 untouched: 0

    ! Palette: a 32-bit write read back a byte at a time.
    mov.l palette, r1
    mov.l pattern, r0
    mov.l r0, @r1
    mov.b @(1, r1), r0
    extu.b r0, r0
    REPORT 7, r0            ! 0x34

    ! Object table entries start below the picture.
    mov.l obj_last, r1
    mov.l @r1, r0
    REPORT 8, r0            ! 0x00000200
    DONE

    .balign 4
bg0_scrollx:    .long 0x0405A002
vcount:         .long 0x04058004
status:         .long 0x04058002
dma_regs:       .long 0x0405E000
fill_line2:     .long 0x0405F004
vram_line2:     .long 0x04000200
vram_line1_end: .long 0x040001FC
palette:        .long 0x04051000
pattern:        .long 0x12345678
obj_last:       .long 0x040501FC
