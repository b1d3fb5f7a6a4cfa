! DMA copies in 16-bit units with each address mode, auto-requested: four words from the table
! below into work RAM. After each copy the program reports CHCR (transfer end set) and TCR (0).
    .include "cart.inc"
    .include "periph_regs.inc"
    CART_HEADER 0x1FFF

    .equ DST, 0x01010000    ! copy k lands at DST + 0x20 k

    .macro COPY sar, dar, chcr, slot
    WRITE32 SAR0, \sar
    WRITE32 DAR0, \dar
    WRITE16 TCRD0, 4
    WRITE16 CHCR0, \chcr    ! the copy runs inside this write
    LOAD r1, CHCR0
    mov.w @r1, r2
    shll16 r2
    LOAD r1, TCRD0
    mov.w @r1, r0
    extu.w r0, r0
    or r0, r2
    REPORT \slot, r2
    .endm

    WRITE16 DMAOR, 1
    COPY words, DST + 0x00, 0x5C09, 1           ! increment both
    COPY words + 2, DST + 0x20, 0x4C09, 2       ! fixed source
    COPY words + 6, DST + 0x40, 0x6C09, 3       ! decrementing source
    COPY words, DST + 0x66, 0x9C09, 4           ! decrementing destination
    COPY words, DST + 0x80, 0x1C09, 5           ! fixed destination
    DONE

    .balign 4
words: .word 0x1111, 0x2222, 0x3333, 0x4444
