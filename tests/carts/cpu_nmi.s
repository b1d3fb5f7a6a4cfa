! A level-16 (non-maskable) request is taken even at mask 15 and leaves the mask at 15.
! Slot 1: 1 once the mask is 15 (the test raises the request then); slot 2: the SR the handler
! saw; slot 3: the SR saved by the entry; slot 4: 1 once the handler has returned.
    .include "cart.inc"
    CART_HEADER 0x1FFF

    mov.l stack_top, r15
    mov.l vbr_value, r0
    ldc r0, vbr
    mov.l mask15, r0
    ldc r0, sr
    mov #0, r9
    mov #1, r0
    REPORT 1, r0
1:  tst r9, r9
    bt 1b
    mov #1, r0
    REPORT 4, r0
    DONE

handler:
    stc sr, r1
    REPORT 2, r1
    mov.l @(4, r15), r1
    REPORT 3, r1
    mov #1, r9
    rte
    nop

    .balign 4
stack_top: .long 0x01080000
vbr_value: .long vectors - 11 * 4
mask15:    .long 0xF0
vectors:   .long handler
