! bios.s: a minimal processor firmware image of 32 KiB, written for Tavo.
!
! The machine maps the image at address 0. Tavo starts the processor directly at the cartridge's
! entry point, so nothing here runs under it; the image is still a complete one for an SH
! processor that starts from its reset vector:
!   0x0000  vector table: reset entry and stack for power-on and manual reset, every other
!           vector pointing at a handler that stops
!   0x0400  an identification text
!   0x0480  reset: set the stack and VBR, then jump to the cartridge entry point 0x0E000480
!   ...     0xFF up to 32 KiB

    .equ CART_ENTRY, 0x0E000480
    .equ STACK_TOP,  0x01080000

    .text
    .global reset

vectors:
    .long reset, STACK_TOP              ! power-on reset: PC, SP
    .long reset, STACK_TOP              ! manual reset: PC, SP
    .rept 256 - 4
    .long halt
    .endr

    .org 0x400
    .ascii "TAVO MINIMAL FIRMWARE 1.0\n"
    .ascii "Original, written for Tavo; holds no code from any console.\n"
    .byte 0

    .org 0x480
reset:
    mov.l .Lstack, r15
    mov #0, r0
    ldc r0, vbr
    mov.l .Lcart, r0
    jmp @r0
    nop

halt:
    bra halt
    nop

    .balign 4
.Lstack: .long STACK_TOP
.Lcart:  .long CART_ENTRY

    .org 0x8000, 0xFF
