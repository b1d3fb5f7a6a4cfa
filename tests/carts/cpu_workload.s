! A workload shaped like compiled C, for the benchmarks and the engine comparison tests: calls
! with prologues and epilogues that save registers and PR on the stack, an insertion sort of 64
! longwords in work RAM, a checksum over them, and 64-bit arithmetic through helper calls (a
! 32 x 32 -> 64 multiply built from MULU.W, a 64-bit multiply and add), forever. Save RAM words
! 1 to 4 hold the pass count, the last checksum and the 64-bit accumulator (high, low).
    .include "cart.inc"
    CART_HEADER 0x1FFF

    .equ N, 64
    mov.l stack_top, r15
    mov #0, r12                 ! pass count
    mov #0, r10                 ! 64-bit accumulator, high
    mov #1, r11                 ! and low
pass:
    mov.l buf, r4
    bsr fill                    ! fill(buf, pass)
    mov r12, r5                 ! slot
    mov.l buf, r4
    bsr sort                    ! sort(buf)
    nop
    mov.l buf, r4
    bsr checksum                ! r0 = checksum(buf)
    nop
    mov r0, r9
    mov r10, r4                 ! acc = acc * (checksum | 1) + checksum
    mov r11, r5
    mov #0, r6
    mov r9, r7
    mov #1, r0
    bsr mul64
    or r0, r7                   ! slot
    mov r0, r4
    mov r1, r5
    mov #0, r6
    bsr add64
    mov r9, r7                  ! slot
    mov r0, r10
    mov r1, r11
    add #1, r12
    mov.l sram, r1
    mov.l r12, @(4,r1)
    mov.l r9, @(8,r1)
    mov.l r10, @(12,r1)
    bra pass
    mov.l r11, @(16,r1)         ! slot

! fill(r4 = buf, r5 = seed): x = (x << 5) + x + i; x ^= x >> 8, one longword per element.
fill:
    mov #N, r3
1:  mov r5, r0
    shll2 r0
    shll2 r0
    shll r0
    add r5, r0
    add r3, r0
    mov r0, r5
    shlr8 r0
    xor r0, r5
    mov.l r5, @r4
    add #4, r4
    add #-1, r3
    cmp/pl r3
    bt 1b
    rts
    nop

! sort(r4 = buf): insertion sort, signed, ascending.
sort:
    mov.l r8, @-r15
    mov.l r9, @-r15
    mov #1, r8                  ! i
1:  mov r8, r0
    shll2 r0
    mov.l @(r0,r4), r1          ! key = a[i]
    mov r8, r9                  ! j = i
2:  mov r9, r0
    add #-1, r0
    shll2 r0
    mov.l @(r0,r4), r2          ! a[j - 1]
    cmp/gt r1, r2
    bf 3f                       ! a[j - 1] <= key: the key goes at j
    add #4, r0
    mov.l r2, @(r0,r4)          ! a[j] = a[j - 1]
    add #-1, r9
    cmp/pl r9
    bt 2b
3:  mov r9, r0
    shll2 r0
    mov.l r1, @(r0,r4)          ! a[j] = key
    add #1, r8
    mov #N, r0
    cmp/hs r0, r8
    bf 1b
    mov.l @r15+, r9
    rts
    mov.l @r15+, r8             ! slot

! checksum(r4 = buf) -> r0: two running sums, folded.
checksum:
    mov #0, r1
    mov #0, r2
    mov #N, r3
1:  mov.l @r4+, r0
    add r0, r1
    add r1, r2
    add #-1, r3
    tst r3, r3
    bf 1b
    mov r2, r0
    shll16 r0
    rts
    xor r1, r0                  ! slot

! umul32(r4, r5) -> r0 (high), r1 (low); clobbers r2, r3, r6, r7.
umul32:
    mov r4, r6
    shlr16 r6                   ! a high half
    mov r5, r7
    shlr16 r7                   ! b high half
    mulu.w r4, r5
    sts macl, r1                ! low x low
    mulu.w r6, r7
    sts macl, r0                ! high x high
    mulu.w r4, r7
    sts macl, r2                ! low x high
    mulu.w r6, r5
    sts macl, r3                ! high x low
    clrt
    addc r3, r2                 ! middle sum, carry in T
    movt r3
    shll16 r3
    add r3, r0                  ! the middle carry is worth 2^48
    mov r2, r3
    shlr16 r3
    add r3, r0
    shll16 r2
    clrt
    addc r2, r1
    movt r3
    rts
    add r3, r0                  ! slot: the low word's carry

! mul64(r4:r5, r6:r7) -> r0:r1 (high:low), modulo 2^64.
mul64:
    sts.l pr, @-r15
    mov.l r8, @-r15
    mov.l r9, @-r15
    mov.l r13, @-r15
    mov.l r14, @-r15
    mov r4, r8                  ! a high
    mov r5, r14                 ! a low
    mov r6, r9                  ! b high
    mov r7, r13                 ! b low
    mov r14, r4
    bsr umul32                  ! a low x b low, whole
    mov r13, r5                 ! slot
    mov.l r0, @-r15
    mov.l r1, @-r15
    mov r8, r4
    bsr umul32                  ! a high x b low, low word
    mov r13, r5
    mov r1, r8
    mov r14, r4
    bsr umul32                  ! a low x b high, low word
    mov r9, r5
    add r1, r8
    mov.l @r15+, r1
    mov.l @r15+, r0
    add r8, r0
    mov.l @r15+, r14
    mov.l @r15+, r13
    mov.l @r15+, r9
    mov.l @r15+, r8
    lds.l @r15+, pr
    rts
    nop

! add64(r4:r5, r6:r7) -> r0:r1 (high:low).
add64:
    clrt
    mov r5, r1
    addc r7, r1
    mov r4, r0
    rts
    addc r6, r0                 ! slot

    .balign 4
stack_top: .long 0x01080000
buf:       .long 0x01001000
sram:      .long 0x02000000
