! data.s: the demo's font, pictures, sine table, colours and texts. All of it drawn for Tavo.

    .include "loopy.inc"
    .include "demo.inc"

    .text
    .global font, sprites, bg_tiles, sine_table, palette_data, palette_words
    .global str_title, str_subtitle, str_hint, str_starts

! The font: 8x8 glyphs for the characters 0x20-0x5F, one byte a row, bit 7 on the left.
    .balign 4
font:
    ! space
    .byte 0b00000000
    .byte 0b00000000
    .byte 0b00000000
    .byte 0b00000000
    .byte 0b00000000
    .byte 0b00000000
    .byte 0b00000000
    .byte 0b00000000
    ! '!'
    .byte 0b00011000
    .byte 0b00011000
    .byte 0b00011000
    .byte 0b00011000
    .byte 0b00011000
    .byte 0b00000000
    .byte 0b00011000
    .byte 0b00000000
    .byte 0, 0, 0, 0, 0, 0, 0, 0    ! 0x22 not drawn
    .byte 0, 0, 0, 0, 0, 0, 0, 0    ! 0x23 not drawn
    .byte 0, 0, 0, 0, 0, 0, 0, 0    ! 0x24 not drawn
    .byte 0, 0, 0, 0, 0, 0, 0, 0    ! 0x25 not drawn
    .byte 0, 0, 0, 0, 0, 0, 0, 0    ! 0x26 not drawn
    .byte 0, 0, 0, 0, 0, 0, 0, 0    ! 0x27 not drawn
    .byte 0, 0, 0, 0, 0, 0, 0, 0    ! 0x28 not drawn
    .byte 0, 0, 0, 0, 0, 0, 0, 0    ! 0x29 not drawn
    .byte 0, 0, 0, 0, 0, 0, 0, 0    ! 0x2A not drawn
    .byte 0, 0, 0, 0, 0, 0, 0, 0    ! 0x2B not drawn
    .byte 0, 0, 0, 0, 0, 0, 0, 0    ! 0x2C not drawn
    ! '-'
    .byte 0b00000000
    .byte 0b00000000
    .byte 0b00000000
    .byte 0b01111110
    .byte 0b00000000
    .byte 0b00000000
    .byte 0b00000000
    .byte 0b00000000
    ! '.'
    .byte 0b00000000
    .byte 0b00000000
    .byte 0b00000000
    .byte 0b00000000
    .byte 0b00000000
    .byte 0b00011000
    .byte 0b00011000
    .byte 0b00000000
    .byte 0, 0, 0, 0, 0, 0, 0, 0    ! 0x2F not drawn
    ! '0'
    .byte 0b00111100
    .byte 0b01100110
    .byte 0b01101110
    .byte 0b01111110
    .byte 0b01110110
    .byte 0b01100110
    .byte 0b00111100
    .byte 0b00000000
    ! '1'
    .byte 0b00011000
    .byte 0b00111000
    .byte 0b01111000
    .byte 0b00011000
    .byte 0b00011000
    .byte 0b00011000
    .byte 0b01111110
    .byte 0b00000000
    ! '2'
    .byte 0b00111100
    .byte 0b01100110
    .byte 0b00000110
    .byte 0b00001100
    .byte 0b00011000
    .byte 0b00110000
    .byte 0b01111110
    .byte 0b00000000
    ! '3'
    .byte 0b00111100
    .byte 0b01100110
    .byte 0b00000110
    .byte 0b00011100
    .byte 0b00000110
    .byte 0b01100110
    .byte 0b00111100
    .byte 0b00000000
    ! '4'
    .byte 0b00001100
    .byte 0b00011100
    .byte 0b00111100
    .byte 0b01101100
    .byte 0b01111110
    .byte 0b00001100
    .byte 0b00001100
    .byte 0b00000000
    ! '5'
    .byte 0b01111110
    .byte 0b01100000
    .byte 0b01111100
    .byte 0b00000110
    .byte 0b00000110
    .byte 0b01100110
    .byte 0b00111100
    .byte 0b00000000
    ! '6'
    .byte 0b00011100
    .byte 0b00110000
    .byte 0b01100000
    .byte 0b01111100
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b00111100
    .byte 0b00000000
    ! '7'
    .byte 0b01111110
    .byte 0b00000110
    .byte 0b00001100
    .byte 0b00011000
    .byte 0b00110000
    .byte 0b00110000
    .byte 0b00110000
    .byte 0b00000000
    ! '8'
    .byte 0b00111100
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b00111100
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b00111100
    .byte 0b00000000
    ! '9'
    .byte 0b00111100
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b00111110
    .byte 0b00000110
    .byte 0b00001100
    .byte 0b00111000
    .byte 0b00000000
    ! ':'
    .byte 0b00000000
    .byte 0b00011000
    .byte 0b00011000
    .byte 0b00000000
    .byte 0b00000000
    .byte 0b00011000
    .byte 0b00011000
    .byte 0b00000000
    .byte 0, 0, 0, 0, 0, 0, 0, 0    ! 0x3B not drawn
    .byte 0, 0, 0, 0, 0, 0, 0, 0    ! 0x3C not drawn
    .byte 0, 0, 0, 0, 0, 0, 0, 0    ! 0x3D not drawn
    .byte 0, 0, 0, 0, 0, 0, 0, 0    ! 0x3E not drawn
    .byte 0, 0, 0, 0, 0, 0, 0, 0    ! 0x3F not drawn
    .byte 0, 0, 0, 0, 0, 0, 0, 0    ! 0x40 not drawn
    ! 'A'
    .byte 0b00111100
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b01111110
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b00000000
    ! 'B'
    .byte 0b01111100
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b01111100
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b01111100
    .byte 0b00000000
    ! 'C'
    .byte 0b00111100
    .byte 0b01100110
    .byte 0b01100000
    .byte 0b01100000
    .byte 0b01100000
    .byte 0b01100110
    .byte 0b00111100
    .byte 0b00000000
    ! 'D'
    .byte 0b01111000
    .byte 0b01101100
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b01101100
    .byte 0b01111000
    .byte 0b00000000
    ! 'E'
    .byte 0b01111110
    .byte 0b01100000
    .byte 0b01100000
    .byte 0b01111100
    .byte 0b01100000
    .byte 0b01100000
    .byte 0b01111110
    .byte 0b00000000
    ! 'F'
    .byte 0b01111110
    .byte 0b01100000
    .byte 0b01100000
    .byte 0b01111100
    .byte 0b01100000
    .byte 0b01100000
    .byte 0b01100000
    .byte 0b00000000
    ! 'G'
    .byte 0b00111100
    .byte 0b01100110
    .byte 0b01100000
    .byte 0b01101110
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b00111110
    .byte 0b00000000
    ! 'H'
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b01111110
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b00000000
    ! 'I'
    .byte 0b00111100
    .byte 0b00011000
    .byte 0b00011000
    .byte 0b00011000
    .byte 0b00011000
    .byte 0b00011000
    .byte 0b00111100
    .byte 0b00000000
    ! 'J'
    .byte 0b00011110
    .byte 0b00001100
    .byte 0b00001100
    .byte 0b00001100
    .byte 0b01101100
    .byte 0b01101100
    .byte 0b00111000
    .byte 0b00000000
    ! 'K'
    .byte 0b01100110
    .byte 0b01101100
    .byte 0b01111000
    .byte 0b01110000
    .byte 0b01111000
    .byte 0b01101100
    .byte 0b01100110
    .byte 0b00000000
    ! 'L'
    .byte 0b01100000
    .byte 0b01100000
    .byte 0b01100000
    .byte 0b01100000
    .byte 0b01100000
    .byte 0b01100000
    .byte 0b01111110
    .byte 0b00000000
    ! 'M'
    .byte 0b01100011
    .byte 0b01110111
    .byte 0b01111111
    .byte 0b01101011
    .byte 0b01100011
    .byte 0b01100011
    .byte 0b01100011
    .byte 0b00000000
    ! 'N'
    .byte 0b01100110
    .byte 0b01110110
    .byte 0b01111110
    .byte 0b01111110
    .byte 0b01101110
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b00000000
    ! 'O'
    .byte 0b00111100
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b00111100
    .byte 0b00000000
    ! 'P'
    .byte 0b01111100
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b01111100
    .byte 0b01100000
    .byte 0b01100000
    .byte 0b01100000
    .byte 0b00000000
    ! 'Q'
    .byte 0b00111100
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b01101110
    .byte 0b00111100
    .byte 0b00000110
    .byte 0b00000000
    ! 'R'
    .byte 0b01111100
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b01111100
    .byte 0b01111000
    .byte 0b01101100
    .byte 0b01100110
    .byte 0b00000000
    ! 'S'
    .byte 0b00111100
    .byte 0b01100110
    .byte 0b01100000
    .byte 0b00111100
    .byte 0b00000110
    .byte 0b01100110
    .byte 0b00111100
    .byte 0b00000000
    ! 'T'
    .byte 0b01111110
    .byte 0b00011000
    .byte 0b00011000
    .byte 0b00011000
    .byte 0b00011000
    .byte 0b00011000
    .byte 0b00011000
    .byte 0b00000000
    ! 'U'
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b00111100
    .byte 0b00000000
    ! 'V'
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b00111100
    .byte 0b00011000
    .byte 0b00000000
    ! 'W'
    .byte 0b01100011
    .byte 0b01100011
    .byte 0b01100011
    .byte 0b01101011
    .byte 0b01111111
    .byte 0b01110111
    .byte 0b01100011
    .byte 0b00000000
    ! 'X'
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b00111100
    .byte 0b00011000
    .byte 0b00111100
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b00000000
    ! 'Y'
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b01100110
    .byte 0b00111100
    .byte 0b00011000
    .byte 0b00011000
    .byte 0b00011000
    .byte 0b00000000
    ! 'Z'
    .byte 0b01111110
    .byte 0b00000110
    .byte 0b00001100
    .byte 0b00011000
    .byte 0b00110000
    .byte 0b01100000
    .byte 0b01111110
    .byte 0b00000000
    .byte 0, 0, 0, 0, 0, 0, 0, 0    ! 0x5B not drawn
    .byte 0, 0, 0, 0, 0, 0, 0, 0    ! 0x5C not drawn
    .byte 0, 0, 0, 0, 0, 0, 0, 0    ! 0x5D not drawn
    .byte 0, 0, 0, 0, 0, 0, 0, 0    ! 0x5E not drawn
    .byte 0, 0, 0, 0, 0, 0, 0, 0    ! 0x5F not drawn

! Object shapes, 16x16 pixels of 4 bits (one hex digit a pixel), two longs a row:
! ball, star, diamond and heart. Colour 1 outline, 2 body, 3 light, 4 highlight, 5 shade.
    .balign 4
sprites:
sprite_ball:
    .long 0x00000111, 0x11100000
    .long 0x00011222, 0x22211000
    .long 0x00122222, 0x22222100
    .long 0x01222332, 0x22222210
    .long 0x01223443, 0x22222210
    .long 0x12223433, 0x22222221
    .long 0x12222332, 0x22222221
    .long 0x12222222, 0x22222251
    .long 0x12222222, 0x22222251
    .long 0x12222222, 0x22222251
    .long 0x12222222, 0x22222551
    .long 0x01222222, 0x22225510
    .long 0x01222222, 0x22255510
    .long 0x00122222, 0x55555100
    .long 0x00011555, 0x55511000
    .long 0x00000111, 0x11100000
sprite_star:
    .long 0x00000001, 0x10000000
    .long 0x00000012, 0x21000000
    .long 0x00000012, 0x21000000
    .long 0x00000123, 0x32100000
    .long 0x00000123, 0x32100000
    .long 0x11111234, 0x43211111
    .long 0x12222234, 0x43222221
    .long 0x01222223, 0x32222210
    .long 0x00122222, 0x22222100
    .long 0x00012222, 0x22221000
    .long 0x00001222, 0x22210000
    .long 0x00012221, 0x12221000
    .long 0x00012210, 0x01221000
    .long 0x00122100, 0x00122100
    .long 0x00121000, 0x00012100
    .long 0x00110000, 0x00001100
sprite_diamond:
    .long 0x00000001, 0x10000000
    .long 0x00000012, 0x21000000
    .long 0x00000123, 0x32100000
    .long 0x00001234, 0x43210000
    .long 0x00012334, 0x43321000
    .long 0x00123333, 0x33332100
    .long 0x01233333, 0x33333210
    .long 0x12333333, 0x33333321
    .long 0x12222222, 0x22222221
    .long 0x01222222, 0x22222510
    .long 0x00122222, 0x22225100
    .long 0x00012222, 0x22251000
    .long 0x00001222, 0x22510000
    .long 0x00000122, 0x25100000
    .long 0x00000012, 0x51000000
    .long 0x00000001, 0x10000000
sprite_heart:
    .long 0x00000000, 0x00000000
    .long 0x00111100, 0x00111100
    .long 0x01222210, 0x01222210
    .long 0x12233221, 0x12222221
    .long 0x12343222, 0x22222221
    .long 0x12332222, 0x22222221
    .long 0x12222222, 0x22222251
    .long 0x12222222, 0x22222251
    .long 0x01222222, 0x22222510
    .long 0x00122222, 0x22225100
    .long 0x00012222, 0x22251000
    .long 0x00001222, 0x22510000
    .long 0x00000122, 0x25100000
    .long 0x00000012, 0x51000000
    .long 0x00000001, 0x10000000
    .long 0x00000000, 0x00000000

! Background tiles 1-3, 8x8 pixels of 4 bits, one long a row.
    .balign 4
bg_tiles:
tile_dots:
    .long 0x11111111
    .long 0x11111111
    .long 0x11211111
    .long 0x11111111
    .long 0x11111111
    .long 0x11111111
    .long 0x11111121
    .long 0x11111111
tile_stripes:
    .long 0x33111111
    .long 0x13311111
    .long 0x11331111
    .long 0x11133111
    .long 0x11113311
    .long 0x11111331
    .long 0x31111133
    .long 0x33111113
tile_star:
    .long 0x11111111
    .long 0x11141111
    .long 0x11141111
    .long 0x14454411
    .long 0x11141111
    .long 0x11141111
    .long 0x11111111
    .long 0x11111111

! sin(2 pi k / 64) x 100, rounded, for k = 0..63.
sine_table:
    .byte 0, 10, 20, 29, 38, 47, 56, 63, 71, 77, 83, 88, 92, 96, 98, 100
    .byte 100, 100, 98, 96, 92, 88, 83, 77, 71, 63, 56, 47, 38, 29, 20, 10
    .byte 0, -10, -20, -29, -38, -47, -56, -63, -71, -77, -83, -88, -92, -96, -98, -100
    .byte -100, -100, -98, -96, -92, -88, -83, -77, -71, -63, -56, -47, -38, -29, -20, -10

! Colours 0-139, in the video chip's format: 5 bits each of red, green and blue.
    .macro RGB r, g, b
    .word ((\r) << 10) | ((\g) << 5) | (\b)
    .endm
    .balign 4
palette_data:
    .fill 16, 2, 0                      ! 0-15: unused (index 0 is transparent)
    ! bank 1 (16): background: 1 ground, 2 dots, 3 stripes, 4 and 5 stars
    .word 0
    RGB  3,  5, 10
    RGB  9, 11, 19
    RGB  5,  8, 15
    RGB 28, 28, 18
    RGB 31, 31, 31
    .fill 10, 2, 0
    ! bank 2 (32): red objects: 1 outline, 2 body, 3 light, 4 highlight, 5 shade
    .word 0
    RGB 10,  1,  2
    RGB 28,  6,  6
    RGB 31, 16, 14
    RGB 31, 31, 31
    RGB 18,  2,  4
    .fill 10, 2, 0
    ! bank 3 (48): green objects
    .word 0
    RGB  1,  8,  2
    RGB  6, 26,  8
    RGB 16, 31, 16
    RGB 31, 31, 31
    RGB  2, 16,  4
    .fill 10, 2, 0
    ! bank 4 (64): blue objects
    .word 0
    RGB  2,  3, 12
    RGB  8, 14, 30
    RGB 18, 24, 31
    RGB 31, 31, 31
    RGB  4,  7, 20
    .fill 10, 2, 0
    ! bank 5 (80): gold objects
    .word 0
    RGB 12,  8,  0
    RGB 30, 24,  4
    RGB 31, 30, 16
    RGB 31, 31, 31
    RGB 20, 14,  2
    .fill 10, 2, 0
    ! bank 6 (96): background, second colouring
    .word 0
    RGB  8,  3, 10
    RGB 14,  8, 18
    RGB 11,  5, 14
    RGB 31, 24, 28
    RGB 31, 31, 31
    .fill 10, 2, 0
    .fill 16, 2, 0                      ! 112-127: unused
    ! 128-135: title, one shade per glyph row
    RGB 31, 31,  8
    RGB 31, 28,  6
    RGB 31, 25,  4
    RGB 31, 22,  3
    RGB 31, 18,  2
    RGB 31, 14,  2
    RGB 30, 10,  2
    RGB 28,  6,  2
    RGB 24, 26, 31                    ! 136: text
    RGB 31, 31, 31                    ! 137: the start counter
    RGB 31, 31, 31                    ! 138: the hint line (the timer changes it)
    .word 0                             ! 139: keeps the table a whole number of longs
palette_data_end:
    .equ palette_words, (palette_data_end - palette_data) / 2

! Texts, in the font's character set.
str_title:    .asciz "TAVO DEMO"
str_subtitle: .asciz "AN ORIGINAL CARTRIDGE"
str_hint:     .asciz "ARROWS MOVE  Z SHAPE  X COLOUR"
str_starts:   .asciz "STARTS:"
    .balign 4
