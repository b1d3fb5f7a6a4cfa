! video.s: the picture. Three layers go to screen A, bottom to top: BG0, a scrolling map of
! 8x8 tiles; object group 0, the 24 moving 16x16 objects; BM0, an 8-bit bitmap over the whole
! screen that holds the text. Screen B is off, so each pixel is screen A's colour.

    .include "loopy.inc"
    .include "demo.inc"

    .text
    .global video_init, draw_screen, objects_init, objects_upload, scroll_background
    .global dma_copy16

! ---------------------------------------------------------------------------------------------
! video_init: colours, tiles, the background map and every layer register.
! ---------------------------------------------------------------------------------------------
    .equ VISIBLE_LINES, 224

video_init:
    sts.l pr, @-r15
    POKE16 DMA_DMAOR, 1                 ! DMA master enable
    POKE16 VDP_MODE, 0                  ! 224 lines

    ! Colours, by DMA from the cartridge into the palette.
    mov.l .Lpalette_data, r4
    mov.l .Lpalette, r5
    mov.l .Lpalette_words, r6
    bsr dma_copy16
    nop

    ! Clear the bitmap's first page (256 lines of 256 bytes) with the line fill.
    POKE16 FILL_MASK, 0xFF
    POKE16 FILL_VALUE, 0
    mov.l .Lfill_trigger, r1
    mov.w .Lpage_lines, r2
1:  mov.w r2, @r1                       ! any value: the address selects the line
    add #2, r1
    add #-1, r2
    tst r2, r2
    bf 1b

    ! Background tiles 1-3 (cell 0 stays empty), by DMA.
    mov.l .Lbg_tiles, r4
    mov.l .Ltile_cell1, r5
    mov #(3 * 32 / 2), r6
    bsr dma_copy16
    nop

    bsr load_sprites
    nop
    bsr build_map
    nop

    ! Bitmap layer 0: 8-bit pixels, the whole screen, no scrolling.
    POKE16 BM_CTRL, 0
    POKE16 BM0_SCROLLX, 0
    POKE16 BM0_SCROLLY, 0
    POKE16 BM0_SCREENX, 0
    POKE16 BM0_SCREENY, 0
    POKE16 BM0_CLIPWIDTH, 0x00FF        ! from column 0, 256 wide
    POKE16 BM0_HEIGHT, VISIBLE_LINES - 1
    POKE16 BM0_BUFFER_CTRL, 0

    ! Tile background 0: 32x32 map of 8x8 tiles, 4 bits per pixel; objects from bank 1.
    POKE16 BG_CTRL, (MAP_SIZE_32 << 1) | 1
    POKE16 BG0_PALSEL, 0x0061           ! select 0: bank 1, select 1: bank 6
    POKE16 TILEBASE, 0
    POKE16 OBJ_CTRL, OBJ_BANK << 11     ! all objects in group 0, 4 bits per pixel
    POKE16 OBJ0_PALSEL, 0x5432          ! selects 0-3: banks 2-5

    POKE16 DISPMODE, 0
    POKE16 COLORPRIO, PRIO_A_ENABLE | PRIO_ORDER_TEXT_ON_TOP
    POKE16 BACKDROP_A, (2 << 10) | (2 << 5) | 8
    POKE16 BACKDROP_B, 0
    POKE16 LAYER_CTRL, LAYER_BG0 | LAYER_BM0 | LAYER_OBJ0 | ROUTE_BM01_A | ROUTE_OBJ0_A
    lds.l @r15+, pr
    rts
    nop

    .balign 2
.Lpage_lines:    .word 256
    .balign 4
.Lpalette_words: .long palette_words
.Lpalette_data:  .long palette_data
.Lpalette:       .long PALETTE
.Lfill_trigger:  .long FILL_TRIGGER
.Lbg_tiles:      .long bg_tiles
.Ltile_cell1:    .long TILE_DATA + 32

! ---------------------------------------------------------------------------------------------
! dma_copy16: r4 source, r5 destination, r6 count of 16-bit words. Channel 0 on the auto request
! line copies the whole block before the CHCR write returns.
! ---------------------------------------------------------------------------------------------
dma_copy16:
    mov.l .Ldma0, r1
    mov #0, r0
    mov.w r0, @(DMA0_CHCR - DMA0_SAR, r1)   ! stop, clear the transfer end flag
    mov.l r4, @r1                           ! SAR0
    mov.l r5, @(DMA0_DAR - DMA0_SAR, r1)    ! DAR0
    mov r6, r0
    mov.w r0, @(DMA0_TCR - DMA0_SAR, r1)    ! TCR0
    mov.w .Lcopy16, r0
    rts
    mov.w r0, @(DMA0_CHCR - DMA0_SAR, r1)   ! go

    .balign 2
.Lcopy16: .word CHCR_COPY16
    .balign 4
.Ldma0:   .long DMA0_SAR

! ---------------------------------------------------------------------------------------------
! load_sprites: the four 16x16 shapes, stored row by row in the cartridge, into object tiles
! 0, 2, 4 and 6. A 16x16 object with tile t uses cells t and t+1 (top) and t+8 and t+9 (bottom).
! ---------------------------------------------------------------------------------------------
load_sprites:
    mov.l .Lsprites, r1                 ! source: 16 rows of two longs per shape
    mov.l .Lobj_cells, r2               ! first cell of the shape
    mov #4, r3                          ! shapes
1:  mov #0, r4                          ! row
2:  mov r4, r5
    mov #7, r0
    and r0, r5
    shll2 r5                            ! (row & 7) * 4
    mov r4, r0
    shlr2 r0
    shlr r0                             ! row >> 3
    shll8 r0                            ! * 8 cells * 32 bytes
    add r0, r5
    add r2, r5                          ! destination of the left half
    mov.l @r1+, r0
    mov.l r0, @r5
    mov.l @r1+, r0
    mov.l r0, @(32,r5)                  ! right half: next cell
    add #1, r4
    mov #16, r0
    cmp/eq r0, r4
    bf 2b
    add #64, r2                         ! next shape: two cells on
    add #-1, r3
    tst r3, r3
    bf 1b
    rts
    nop

    .balign 4
.Lsprites:   .long sprites
.Lobj_cells: .long OBJ_CELLS

! ---------------------------------------------------------------------------------------------
! build_map: 32x32 map entries. Diagonal lines of striped tiles over dotted ones, a star here and
! there, and every other band of four rows in the second colouring (palette select 1).
! ---------------------------------------------------------------------------------------------
    .equ TILE_DOTS,    1
    .equ TILE_STRIPES, 2
    .equ TILE_STAR,    3

build_map:
    mov.l .Lmap, r1
    mov #0, r3                          ! y
1:  mov #0, r2                          ! x
2:  mov #TILE_DOTS, r4
    mov r2, r0
    add r3, r0
    tst #3, r0
    bf 3f
    mov #TILE_STRIPES, r4
3:  mov r2, r0                          ! (5x + 3y) & 15 == 0: a star
    shll2 r0
    add r2, r0
    add r3, r0
    add r3, r0
    add r3, r0
    tst #15, r0
    bf 4f
    mov #TILE_STAR, r4
4:  mov r3, r0
    tst #4, r0
    bt 5f
    mov.w .Lselect1, r0
    or r0, r4
5:  mov.w r4, @r1
    add #2, r1
    add #1, r2
    mov #32, r0
    cmp/eq r0, r2
    bf 2b
    add #1, r3
    cmp/eq r0, r3
    bf 1b
    rts
    nop

    .balign 2
.Lselect1: .word 1 << 12
    .balign 4
.Lmap:     .long TILE_VRAM

! ---------------------------------------------------------------------------------------------
! draw_screen: the text in the bitmap: the title, a subtitle, the hint line (which the timer
! makes blink) and the start counter.
! ---------------------------------------------------------------------------------------------
draw_screen:
    sts.l pr, @-r15
    mov #2, r0
    mov.l r0, @(V_TEXT_SCALE,gbr)
    mov #1, r0
    mov.l r0, @(V_TEXT_SHADE,gbr)
    mov.l .Ltitle, r4
    mov #56, r5
    mov #12, r6
    mov.w .Lcol_title, r7
    bsr draw_text
    nop

    mov #1, r0
    mov.l r0, @(V_TEXT_SCALE,gbr)
    mov #0, r0
    mov.l r0, @(V_TEXT_SHADE,gbr)
    mov.l .Lsubtitle, r4
    mov #44, r5
    mov #34, r6
    mov.w .Lcol_text, r7
    bsr draw_text
    nop

    mov.l .Lhint, r4
    mov #8, r5
    mov.w .Lhint_y, r6
    mov.w .Lcol_hint, r7
    bsr draw_text
    nop

    mov.l .Lstarts, r4
    mov #8, r5
    mov.w .Lstarts_y, r6
    mov.w .Lcol_text, r7
    bsr draw_text
    nop

    mov.l @(V_STARTS,gbr), r0
    bsr format_number
    mov r0, r4
    stc gbr, r4
    add #V_NUMBER, r4
    mov #72, r5
    mov.w .Lstarts_y, r6
    mov.w .Lcol_number, r7
    bsr draw_text
    nop
    lds.l @r15+, pr
    rts
    nop

    .balign 2
.Lcol_title:  .word COL_TITLE
.Lcol_text:   .word COL_TEXT
.Lcol_hint:   .word COL_HINT
.Lcol_number: .word COL_NUMBER
.Lhint_y:     .word 192
.Lstarts_y:   .word 206
    .balign 4
.Ltitle:    .long str_title
.Lsubtitle: .long str_subtitle
.Lhint:     .long str_hint
.Lstarts:   .long str_starts

! ---------------------------------------------------------------------------------------------
! format_number: r4 -> V_NUMBER, four decimal digits (the value modulo 10000).
! ---------------------------------------------------------------------------------------------
format_number:
    mov.w .L10000, r1
1:  cmp/hs r1, r4                       ! drop whole ten-thousands
    bf 2f
    bra 1b
    sub r1, r4
2:  stc gbr, r2
    add #V_NUMBER, r2
    mova .Ldivisors, r0
    mov r0, r3
    mov #4, r5                          ! digits
3:  mov.w @r3+, r1                      ! 1000, 100, 10, 1
    mov #48, r6                         ! '0'
4:  cmp/hs r1, r4
    bf 5f
    sub r1, r4
    bra 4b
    add #1, r6
5:  mov.b r6, @r2
    add #1, r2
    add #-1, r5
    tst r5, r5
    bf 3b
    mov #0, r0
    rts
    mov.b r0, @r2

    .balign 4
.Ldivisors: .word 1000, 100, 10, 1
.L10000:    .word 10000

! ---------------------------------------------------------------------------------------------
! draw_text: r4 string (uppercase, ends with 0), r5 x, r6 y, r7 colour index. V_TEXT_SCALE gives
! the size of a font pixel (1 or 2); with V_TEXT_SHADE set, glyph row n uses colour r7 + n.
! Writes bytes straight into the bitmap's first page: BITMAP_VRAM + y * 256 + x.
! ---------------------------------------------------------------------------------------------
draw_text:
    PUSH r8
    PUSH r9
    PUSH r10
    PUSH r11
    PUSH r12
    PUSH r13
    PUSH r14
    mov r4, r8                          ! string
    mov r5, r9                          ! x
    mov r6, r10                         ! y
    mov r7, r11                         ! colour
    mov.l @(V_TEXT_SCALE,gbr), r0
    mov r0, r12
    mov.l @(V_TEXT_SHADE,gbr), r0
    mov r0, r13
    mov.w .Lbit7, r14
.Lnext_char:
    mov.b @r8+, r0
    extu.b r0, r0
    tst r0, r0
    bt .Ltext_done
    add #-32, r0                        ! the font starts at the space
    mov #64, r1
    cmp/hs r1, r0
    bf 1f
    mov #0, r0                          ! outside the font: a space
1:  shll2 r0
    shll r0
    mov.l .Lfont, r1
    add r0, r1                          ! 8 bytes of the glyph, bit 7 on the left
    mov r10, r3
    shll8 r3
    add r9, r3
    mov.l .Lbitmap, r0
    add r0, r3                          ! address of the glyph's top left pixel
    mov #0, r2                          ! glyph row
.Lrow:
    mov.b @r1+, r4
    mov r11, r5
    tst r13, r13
    bt 2f
    add r2, r5                          ! shaded: one colour per row
2:  mov r3, r6
    mov #8, r7
.Lcolumn:
    tst r14, r4
    bt 3f
    mov.b r5, @r6
    mov r12, r0
    cmp/eq #1, r0
    bt 3f
    mov r6, r0                          ! double size: a 2x2 block
    add #1, r0
    mov.b r5, @r0
    mov #1, r0
    shll8 r0
    add r6, r0
    mov.b r5, @r0
    add #1, r0
    mov.b r5, @r0
3:  shll r4
    add r12, r6
    add #-1, r7
    tst r7, r7
    bf .Lcolumn
    mov r12, r0                         ! next row: scale lines down
    shll8 r0
    add r0, r3
    add #1, r2
    mov #8, r0
    cmp/eq r0, r2
    bf .Lrow
    mov r12, r0                         ! next character: 8 font pixels right
    shll2 r0
    shll r0
    bra .Lnext_char
    add r0, r9
.Ltext_done:
    POP r14
    POP r13
    POP r12
    POP r11
    POP r10
    POP r9
    POP r8
    rts
    nop

    .balign 2
.Lbit7:   .word 0x80
    .balign 4
.Lfont:   .long font
.Lbitmap: .long BITMAP_VRAM

! ---------------------------------------------------------------------------------------------
! objects_init: the steered object starts below the centre; the first frame's entries are built
! before the first upload.
! ---------------------------------------------------------------------------------------------
objects_init:
    sts.l pr, @-r15
    mov #120, r0
    mov.l r0, @(V_PX,gbr)
    mov #150, r0
    extu.b r0, r0
    mov.l r0, @(V_PY,gbr)
    CALL update_player
    CALL update_dancers
    lds.l @r15+, pr
    rts
    nop

! objects_upload: the shadow entries into the object table, by DMA.
objects_upload:
    mov.l .Lshadow, r4
    mov.l .Lobj_table, r5
    bra dma_copy16
    mov #(NUM_OBJECTS * 2), r6

    .balign 4
.Lshadow:    .long OBJ_SHADOW
.Lobj_table: .long OBJ_TABLE

! scroll_background: BG0 drifts right and down, one pixel a frame across, one every other down.
scroll_background:
    mov.l @(V_TIME,gbr), r0
    mov.l .Lbg0_scrollx, r1
    mov.w r0, @r1
    shlr r0
    rts
    mov.w r0, @(BG0_SCROLLY - BG0_SCROLLX, r1)

    .balign 4
.Lbg0_scrollx: .long BG0_SCROLLX
