! The vertical sync interrupt the way a game uses it: CMP_IRQ_CTRL bit 2 makes the chip pulse
! the non-maskable interrupt at every vertical sync start; the handler counts frames and notes
! the line counter it finds.
    .include "cart.inc"
    CART_HEADER 0x1FFF

    ! A stack at the top of work RAM, and a vector table at its bottom with NMI (vector 11)
    ! pointing at the handler.
    mov.l stack_top, r15
    mov.l vectors, r1
    mov.l handler_addr, r0
    mov.l r0, @(44, r1)
    ldc r1, vbr
    mov #0, r8              ! frames counted by the handler
    mov #-1, r9             ! line counter seen by the handler

    mov.l cmp_irq_ctrl, r1
    mov #4, r0
    mov.w r0, @r1           ! NMI at vertical sync
    mov #5, r2
1:  cmp/ge r2, r8
    bf 1b
    mov #0, r0
    mov.w r0, @r1           ! off again
    mov r9, r3
    REPORT 1, r8            ! 5
    REPORT 2, r3            ! 473: just after the jump at vertical sync start
    DONE

handler:
    add #1, r8
    mov.l vcount, r9
    mov.w @r9, r9
    extu.w r9, r9
    rte
    nop

    .balign 4
stack_top:    .long 0x01080000
vectors:      .long 0x01000000
handler_addr: .long handler
cmp_irq_ctrl: .long 0x0405C000
vcount:       .long 0x04058004
