! A small scene with every kind of layer, composed the way a game sets up a title screen:
! a palette ramp, two 4-bit tile backgrounds with flips and palette banks, two windows of an
! 8-bit bitmap (one on each screen), a filled stripe, six objects in two groups (one wrapping
! past the right edge, one past the bottom), mixed and halved. The test compares the frame
! image with a checked-in golden bitmap.
    .include "cart.inc"
    CART_HEADER 0x1FFF

    ! W16 addr, value: a 16-bit register write (clobbers r0, r1)
    .macro W16 addr, value
    mov.l 1001f, r1
    mov.l 1003f, r0
    mov.w r0, @r1
    bra 1002f
    nop
    .balign 4
1001: .long \addr
1003: .long \value
1002:
    .endm

    ! W32 addr, value: a 32-bit write (clobbers r0, r1)
    .macro W32 addr, value
    mov.l 1001f, r1
    mov.l 1003f, r0
    mov.l r0, @r1
    bra 1002f
    nop
    .balign 4
1001: .long \addr
1003: .long \value
1002:
    .endm

    ! FILLB dst, count, step: byte i = (i * step) >> 4 (clobbers r0, r1, r3, r5, r6)
    .macro FILLB dst, count, step
    mov.l 1001f, r1
    mov.l 1003f, r5
    mov.l 1004f, r6
    mov #0, r3
    bra 1002f
    nop
    .balign 4
1001: .long \dst
1003: .long \count
1004: .long \step
1002:
    mov r3, r0
    shlr2 r0
    shlr2 r0
    mov.b r0, @r1
    add #1, r1
    add r6, r3
    add #-1, r5
    cmp/pl r5
    bt 1002b
    .endm

    ! FILLW dst, count, step, mask: halfword i = (i * step) AND mask (clobbers r0, r1, r3, r5-r7)
    .macro FILLW dst, count, step, mask
    mov.l 1001f, r1
    mov.l 1003f, r5
    mov.l 1004f, r6
    mov.l 1005f, r7
    mov #0, r3
    bra 1002f
    nop
    .balign 4
1001: .long \dst
1003: .long \count
1004: .long \step
1005: .long \mask
1002:
    mov r3, r0
    and r7, r0
    mov.w r0, @r1
    add #2, r1
    add r6, r3
    add #-1, r5
    cmp/pl r5
    bt 1002b
    .endm

    ! Memories.
    FILLW 0x04051000, 256, 0x0123, 0x7FFF   ! palette ramp
    FILLW 0x04040000, 1024, 0x3A7B, 0xF813  ! BG0 map (32 x 32): tiles 0-3 and 16-19, flips, banks, both screens
    FILLW 0x04040800, 1024, 0x1D35, 0x700F  ! BG1 map: tiles 0-15 on screen A, horizontal flips, banks
    FILLB 0x04000000, 32768, 0x10           ! bitmap rows 0-127: byte = column

    ! 64 cells of 4-bit tile data after the two maps. Cell c has colour byte (c * 0x11) AND 0xFF:
    ! rows 0-3 solid, rows 4-7 only the left half, so flips show.
    mov.l tile_data, r1
    mov #64, r5
    mov #0, r3
cell:
    mov r3, r0
    and #0xFF, r0
    mov #0, r7
    mov #16, r6
top_rows:
    mov.b r0, @r1
    add #1, r1
    add #-1, r6
    cmp/pl r6
    bt top_rows
    mov #4, r6
bottom_rows:
    mov.b r0, @r1
    add #1, r1
    mov.b r0, @r1
    add #1, r1
    mov.b r7, @r1
    add #1, r1
    mov.b r7, @r1
    add #1, r1
    add #-1, r6
    cmp/pl r6
    bt bottom_rows
    add #0x11, r3
    add #-1, r5
    cmp/pl r5
    bt cell

    ! Line fill: bitmap row 20 becomes a solid stripe of index 0x77.
    W16 0x0405E002, 0x00FF
    W16 0x0405E004, 0x0077
    W16 0x0405F028, 0x0000

    ! Tile backgrounds: 32 x 32 maps, separate, 8-pixel tiles, 4 bits per pixel.
    W16 0x0405A000, 0x0006
    W16 0x0405A002, 5       ! BG0 scroll
    W16 0x0405A004, 3
    W16 0x0405A006, 0x100   ! BG1 scroll
    W16 0x0405A008, 0x0F0
    W16 0x0405A00A, 0x4321  ! palette banks
    W16 0x0405A00C, 0x8765
    W16 0x0405A020, 0       ! tilebase

    ! Bitmap layers, format 0: BM0 at (32, 40), 100 x 64; BM2 at (150, 100), 80 x 50, scrolled.
    W16 0x04059030, 0x0000
    W16 0x04059010, 32
    W16 0x04059018, 40
    W16 0x04059020, 99
    W16 0x04059028, 63
    W16 0x04059004, 64      ! BM2_SCROLLX
    W16 0x0405900C, 16      ! BM2_SCROLLY
    W16 0x04059014, 150
    W16 0x0405901C, 100
    W16 0x04059024, 79
    W16 0x0405902C, 49

    ! Objects: 0-2 in group 1, the rest in group 0.
    W16 0x0405A010, 0x0003
    W16 0x0405A012, 0xA5B6
    W16 0x0405A014, 0x1C2D
    W32 0x04050000, 0x081E4CC8 ! 32 x 32 at (200, 30), tile 8, horizontal flip
    W32 0x04050004, 0x026415FC ! 16 x 16 at (508, 100): wraps to the left edge
    W32 0x04050008, 0x10B4883C ! 16 x 32 at (60, 180), tile 16, vertical flip
    W32 0x0405000C, 0x013C0064 ! 8 x 8 at (100, 60), tile 1
    W32 0x04050010, 0x04402468 ! 16 x 16 at (104, 64), tile 4, overlapped by object 3
    W32 0x04050014, 0x05F80614 ! 16 x 16 at (20, 504): wraps to the top lines

    ! Display: every layer on; BM0/1 to screen A, BM2/3 to B, group 0 to A, group 1 to both.
    W16 0x0405B002, 0xE6D7
    W16 0x0405B004, 0x0060  ! layer order 0, both screens enabled
    W16 0x0405B008, 0x0C63  ! backdrop A
    W16 0x0405B006, 0x1084  ! backdrop B
    W16 0x0405B000, 0x0001  ! mix, halved
    DONE

    .balign 4
tile_data: .long 0x04041000
