! MAC.W accumulation as a filter loop uses it: a dot product of two 16-bit vectors, then the
! same with S set (saturating at 32 bits), then one register walking a single vector.
! Slots 1-2: MACH and MACL of the 42-bit dot product; slots 3-4: MACH and MACL saturated;
! slots 5-6: how far the loop advanced the two pointers; slot 7: MACL of the one-register form.
    .include "cart.inc"
    CART_HEADER 0x1FFF

    mova vec_a, r0
    mov r0, r4
    mova vec_b, r0
    mov r0, r5
    mov r4, r6
    mov r5, r7
    clrmac
    mov #8, r10
1:  mac.w @r4+, @r5+
    add #-1, r10
    cmp/pl r10
    bt 1b
    sts mach, r1
    sts macl, r2
    REPORT 1, r1
    REPORT 2, r2
    sub r6, r4
    sub r7, r5
    REPORT 5, r4
    REPORT 6, r5

    mov #2, r0                  ! S
    ldc r0, sr
    mova vec_a, r0
    mov r0, r4
    mova vec_b, r0
    mov r0, r5
    clrmac
    mov #8, r10
2:  mac.w @r4+, @r5+
    add #-1, r10
    cmp/pl r10
    bt 2b
    sts mach, r1
    sts macl, r2
    REPORT 3, r1
    REPORT 4, r2

    mov #0, r0
    ldc r0, sr
    mova vec_c, r0
    mov r0, r4
    clrmac
    mac.w @r4+, @r4+            ! 3 * -5
    mac.w @r4+, @r4+            ! 100 * 200
    sts macl, r2
    REPORT 7, r2
    DONE

    .balign 4
vec_a: .word 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767
vec_b: .word 32767, 32767, 32767, 32767, 32767, 32767, 32767, -2
vec_c: .word 3, -5, 100, 200
