! A transfer count of 0 moves 65536 units: the program fills 128 KiB of work RAM with the word
! index, puts a marker after the destination, copies with TCR = 0 and reports TCR and CHCR.
    .include "cart.inc"
    .include "periph_regs.inc"
    CART_HEADER 0x1FFF

    .equ SRC, 0x01000000
    .equ DST, 0x01040000

    LOAD r1, SRC
    mov #0, r2
    LOAD r3, 0x10000
1:  mov.w r2, @r1
    add #2, r1
    add #1, r2
    cmp/eq r3, r2
    bf 1b
    WRITE16 DST + 0x20000, 0xBEEF

    WRITE16 DMAOR, 1
    WRITE32 SAR0, SRC
    WRITE32 DAR0, DST
    WRITE16 TCRD0, 0
    LOAD r1, TCRD0
    mov.w @r1, r0
    REPORT 1, r0            ! 65536 reads back as 0
    WRITE16 CHCR0, 0x5C09
    LOAD r1, CHCR0
    mov.w @r1, r0
    extu.w r0, r0
    REPORT 2, r0
    DONE
