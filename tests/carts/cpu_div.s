! Division with DIV0U/DIV0S and DIV1, as a game's runtime does it: a loop over a table of
! operands, each division sixteen DIV1 steps in a row (nothing may touch T between them).
! Slots 1-6: unsigned 32/16 quotients; slots 9-16: signed 16/16 quotients.
    .include "cart.inc"
    CART_HEADER 0x1FFF

    mova unsigned_table, r0
    mov r0, r8
    mov.l out_unsigned, r9
    mov #6, r10
1:  mov.l @r8+, r1              ! dividend
    mov.l @r8+, r0              ! divisor
    shll16 r0
    div0u
    .rept 16
    div1 r0, r1
    .endr
    rotcl r1
    extu.w r1, r1
    mov.l r1, @r9
    add #4, r9
    add #-1, r10
    cmp/pl r10
    bt 1b

    mova signed_table, r0
    mov r0, r8
    mov.l out_signed, r9
    mov #8, r10
2:  mov.l @r8+, r1              ! dividend, 16-bit signed
    mov.l @r8+, r0              ! divisor, 16-bit signed
    shll16 r0
    exts.w r1, r1
    mov #0, r2
    mov r1, r3
    rotcl r3
    subc r2, r1                 ! a negative dividend is decremented
    div0s r0, r1
    .rept 16
    div1 r0, r1
    .endr
    exts.w r1, r1
    rotcl r1
    addc r2, r1                 ! a negative quotient is made two's complement
    exts.w r1, r1
    mov.l r1, @r9
    add #4, r9
    add #-1, r10
    cmp/pl r10
    bt 2b
    DONE

    .balign 4
out_unsigned: .long SRAM + 1 * 4
out_signed:   .long SRAM + 9 * 4
unsigned_table:
    .long 100000, 7
    .long 0xFFFE0001, 0xFFFF
    .long 12345678, 1000
    .long 65535, 1
    .long 0, 5
    .long 1000000, 65535
signed_table:
    .long -100, 7
    .long 100, -7
    .long -100, -7
    .long 32767, 3
    .long -32768, 1
    .long 7, 100
    .long -7, 100
    .long -30000, 30000
