! PC-relative loads in delay slots compute from the slot's own address. Each branch sits at an
! address that is 2 modulo 4, so a load based on the branch's address would read the neighbour.
! Slots 1-4: the values loaded in the slots of BRA, BSR, RTS and JMP; slots 5 and 6: through the
! addresses MOVA gave in the slots of JSR and RTS.
    .include "cart.inc"
    CART_HEADER 0x1FFF

    .balign 4
    nop
    bra 1f                      ! at 4k+2
    mov.l lit_a, r1             ! slot at 4k+4
    mov #0, r1                  ! skipped
1:  REPORT 1, r1

    .balign 4
    nop
    bsr sub                     ! at 4k+2
    mov.w lit_w, r2             ! slot at 4k+4
    REPORT 2, r2
    REPORT 3, r3

    mov.l target, r4
    .balign 4
    nop
    jmp @r4                     ! at 4k+2
    mov.l lit_b, r5
    mov #0, r5
2:  REPORT 4, r5

    mov.l sub2_addr, r4
    .balign 4
    nop
    jsr @r4                     ! at 4k+2
    mova lit_c, r0              ! slot at 4k+4: the address of lit_c, read by sub2
    mov.l @r0, r7               ! r0 now from the slot of sub2's RTS: the address of lit_b
    REPORT 5, r6
    REPORT 6, r7
    DONE

sub:
    .balign 4
    nop
    rts                         ! at 4k+2
    mov.l lit_c, r3             ! slot at 4k+4

sub2:
    .balign 4
    mov.l @r0, r6
    rts                         ! at 4k+2
    mova lit_b, r0              ! slot at 4k+4

    .balign 4
    .long 0xBAD0BAD0
lit_a: .long 0x11111111
    .long 0xBAD1BAD1
lit_b: .long 0x22222222
    .long 0xBAD2BAD2
lit_c: .long 0x33333333
    .long 0xBAD3BAD3
lit_w: .word 0x4444
    .word 0xBAD4
target: .long 2b
sub2_addr: .long sub2
