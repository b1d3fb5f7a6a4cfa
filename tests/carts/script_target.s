! A target for scripts: the vertical sync interrupt (NMI) drives it the way a game's frame handler
! would. Each frame the handler adds one to the frame count in work RAM (COUNT) and copies it to
! save RAM word 0, stores the pad's two data registers in word 1 (PAD_DATA1 in the high half,
! PAD_DATA0 in the low) and folds them into a running hash in word 2 (h = h * 33 + pad).
    .include "cart.inc"
    CART_HEADER 0x0FFF

    .equ COUNT, 0x01001000          ! the frame count, on a page of its own past the vectors

    ! A stack at the top of work RAM, and a vector table at its bottom with NMI (vector 11)
    ! pointing at the handler.
    mov.l stack_top, r15
    mov.l vectors, r1
    mov.l handler_addr, r0
    mov.l r0, @(44, r1)
    ldc r1, vbr
    mov.l count, r1
    mov #0, r0
    mov.l r0, @r1
    mov.l sram, r1
    mov.l r0, @(8, r1)              ! the hash starts at 0
    mov.l cmp_irq_ctrl, r1
    mov #4, r0
    mov.w r0, @r1                   ! NMI at vertical sync
idle:
    bra idle
    nop

    .global handler
handler:
    mov.l r1, @-r15
    mov.l r2, @-r15
    mov.l r3, @-r15
    mov.l count, r1                 ! the frame count
    mov.l @r1, r0
    add #1, r0
    mov.l r0, @r1
    mov.l sram, r3
    mov.l r0, @r3
    mov.l pad, r1                   ! the pad: directions high, buttons low
    mov.w @r1+, r2
    extu.w r2, r2
    mov.w @r1, r0
    shll16 r0
    or r0, r2
    mov.l r2, @(4, r3)
    mov.l @(8, r3), r0              ! h * 33 + pad
    mov r0, r1
    shll2 r0
    shll2 r0
    shll r0
    add r1, r0
    add r2, r0
    mov.l r0, @(8, r3)
    mov.l @r15+, r3
    mov.l @r15+, r2
    mov.l @r15+, r1
    rte
    nop

    .balign 4
stack_top:    .long 0x01080000
vectors:      .long 0x01000000
handler_addr: .long handler
count:        .long COUNT
sram:         .long SRAM
pad:          .long 0x0405D010
cmp_irq_ctrl: .long 0x0405C000
