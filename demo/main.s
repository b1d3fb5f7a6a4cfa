! main.s: the cartridge header, start-up and the main loop.
!
! The processor starts at offset 0x480 of the cartridge with every register 0. Start-up sets up
! the stack, the variable block (GBR) and the vector table (VBR), counts this start in save RAM,
! prepares the picture and the sound, starts the timer and the vertical sync interrupt, and then
! runs the main loop once per frame.

    .include "loopy.inc"
    .include "demo.inc"

    .global update_player, update_dancers

    .section .header, "ax"
    .ascii "TAVO DEMO CART  "           ! 16 bytes of name
    .long SAVE_RAM                      ! first save RAM address
    .long SAVE_RAM + 0x1FFF             ! last save RAM address: 8 KiB
    .org 0x480, 0

    .global _start
_start:
    mov.l .Lstack_top, r15
    mov.l .Lvars, r0
    ldc r0, gbr
    mov.l .Lvectors, r0
    ldc r0, vbr
    mov #0xF0, r0                       ! interrupt mask 15 while setting up
    extu.b r0, r0
    ldc r0, sr

    ! Clear the variable block and its buffers.
    mov.l .Lvars, r1
    mov.l .Lvars_size, r2
    mov #0, r0
1:  mov.l r0, @r1
    add #4, r1
    add #-4, r2
    tst r2, r2
    bf 1b

    bsr count_start
    nop
    CALL video_init
    CALL draw_screen
    CALL objects_init
    CALL sound_init
    CALL timer_init

    ! Vertical sync raises the non-maskable interrupt from now on; then let the timer in.
    POKE16 CMP_IRQ_CTRL, CMP_NMI_ON_VSYNC
    mov #0, r0
    ldc r0, sr

main_loop:
    CALL wait_vsync
    CALL objects_upload                 ! first thing in vertical blanking
    CALL scroll_background
    CALL read_pad
    CALL update_player
    CALL update_dancers
    CALL music_update
    CALL sfx_update
    CALL midi_flush
    mov.l @(V_TIME,gbr), r0
    add #1, r0
    mov.l r0, @(V_TIME,gbr)
    bra main_loop
    nop

    .balign 4
.Lstack_top: .long STACK_TOP
.Lvars:      .long VARS
.Lvars_size: .long VARS_SIZE
.Lvectors:   .long vector_table

! ---------------------------------------------------------------------------------------------
! count_start: the start counter in save RAM. A save RAM without the magic word (a new battery,
! a missing save file: all 0xFF) starts counting from 0.
! ---------------------------------------------------------------------------------------------
count_start:
    mov.l .Lsave_ram, r1
    mov.l @r1, r0
    mov.l .Lmagic, r2
    cmp/eq r2, r0
    bt 1f
    mov.l r2, @r1                       ! first start on this save RAM
    mov #0, r0
    mov.l r0, @(4,r1)
1:  mov.l @(4,r1), r0
    add #1, r0
    mov.l r0, @(4,r1)
    rts
    mov.l r0, @(V_STARTS,gbr)

    .balign 4
.Lsave_ram: .long SAVE_RAM
.Lmagic:    .long SAVE_MAGIC

! ---------------------------------------------------------------------------------------------
! wait_vsync: returns once the vertical sync interrupt has counted a frame the loop has not
! handled yet.
! ---------------------------------------------------------------------------------------------
    .text
wait_vsync:
    mov.l @(V_LAST_FRAME,gbr), r0
    mov r0, r1
1:  mov.l @(V_FRAME,gbr), r0
    cmp/eq r0, r1
    bt 1b
    rts
    mov.l r0, @(V_LAST_FRAME,gbr)

! ---------------------------------------------------------------------------------------------
! read_pad: held buttons and directions, and the buttons pressed since the last frame.
! ---------------------------------------------------------------------------------------------
read_pad:
    mov.l .Lpad_data0, r1
    mov.w @r1+, r2                      ! PAD_DATA0: buttons
    extu.w r2, r2
    mov.w @r1, r3                       ! PAD_DATA1: directions
    extu.w r3, r3
    mov.l @(V_PAD0,gbr), r0
    not r0, r0
    and r2, r0                          ! down now, up before
    mov.l r0, @(V_PRESSED0,gbr)
    mov r2, r0
    mov.l r0, @(V_PAD0,gbr)
    mov r3, r0
    rts
    mov.l r0, @(V_PAD1,gbr)

    .balign 4
.Lpad_data0: .long PAD_DATA0

! ---------------------------------------------------------------------------------------------
! update_player: object 0 moves with the cursor keys, z changes its shape, x its colours; each
! change plays a sound effect.
! ---------------------------------------------------------------------------------------------
    .equ PLAYER_SPEED, 2
    .equ PLAYER_MAX_X, 240
    .equ PLAYER_MAX_Y, 208

update_player:
    sts.l pr, @-r15
    mov.l @(V_PAD1,gbr), r0
    mov r0, r3
    mov.l @(V_PX,gbr), r0
    mov r0, r4
    mov.l @(V_PY,gbr), r0
    mov r0, r5

    mov r3, r0
    tst #PAD1_LEFT, r0
    bt 1f
    add #-PLAYER_SPEED, r4
1:  tst #PAD1_RIGHT, r0
    bt 1f
    add #PLAYER_SPEED, r4
1:  tst #PAD1_UP, r0
    bt 1f
    add #-PLAYER_SPEED, r5
1:  tst #PAD1_DOWN, r0
    bt 1f
    add #PLAYER_SPEED, r5
1:
    ! Keep it on the screen.
    mov #0, r1
    cmp/gt r4, r1
    bf 1f
    mov r1, r4
1:  mov.w .Lmax_x, r1
    cmp/gt r1, r4
    bf 1f
    mov r1, r4
1:  mov #0, r1
    cmp/gt r5, r1
    bf 1f
    mov r1, r5
1:  mov.w .Lmax_y, r1
    cmp/gt r1, r5
    bf 1f
    mov r1, r5
1:  mov r4, r0
    mov.l r0, @(V_PX,gbr)
    mov r5, r0
    mov.l r0, @(V_PY,gbr)

    ! z: next shape, x: next colour set.
    mov.l @(V_PRESSED0,gbr), r0
    mov.w .Lbutton_a, r1
    tst r1, r0
    bt 1f
    mov.l @(V_SHAPE,gbr), r0
    add #1, r0
    and #3, r0
    mov.l r0, @(V_SHAPE,gbr)
    mov #84, r4                         ! a high C
    CALL play_sfx
1:  mov.l @(V_PRESSED0,gbr), r0
    mov.w .Lbutton_b, r1
    tst r1, r0
    bt 1f
    mov.l @(V_COLOUR,gbr), r0
    add #1, r0
    and #3, r0
    mov.l r0, @(V_COLOUR,gbr)
    mov #79, r4                         ! a G below it
    CALL play_sfx
1:
    mov.l @(V_PX,gbr), r0
    mov r0, r4
    mov.l @(V_PY,gbr), r0
    mov r0, r5
    mov.l @(V_SHAPE,gbr), r0
    mov r0, r6
    add r6, r6                          ! 16x16 shapes start at tiles 0, 2, 4, 6
    mov.l @(V_COLOUR,gbr), r0
    mov r0, r7
    bsr object_entry
    nop
    mov.l .Lshadow, r1
    mov.l r0, @r1
    lds.l @r15+, pr
    rts
    nop

    .balign 2
.Lmax_x:    .word PLAYER_MAX_X
.Lmax_y:    .word PLAYER_MAX_Y
.Lbutton_a: .word PAD0_A
.Lbutton_b: .word PAD0_B
    .balign 4
.Lshadow:   .long OBJ_SHADOW

! ---------------------------------------------------------------------------------------------
! update_dancers: objects 1..NUM_OBJECTS-1 follow each other along a Lissajous curve, x going
! round three times while y goes round twice.
! ---------------------------------------------------------------------------------------------
    .equ CENTRE_X, 120
    .equ CENTRE_Y, 100

update_dancers:
    sts.l pr, @-r15
    PUSH r8
    PUSH r9
    PUSH r10
    PUSH r11
    mov #1, r8                          ! object number
    mov.l .Lshadow2, r9
    add #4, r9                          ! its entry in the shadow table
    mov.l .Lsine, r10
    mov.l @(V_TIME,gbr), r0
    mov r0, r11                         ! frame clock
1:
    ! x phase: (3t + 12i) / 4, y phase: (2t + 12i) / 4 + 16, both modulo 64: each object
    ! three steps behind the one before it on the same curve.
    mov r8, r1
    shll2 r1
    mov r1, r2
    add r1, r1
    add r2, r1                          ! r1 = 12i
    mov r11, r2
    add r11, r2
    mov r2, r3                          ! r3 = 2t
    add r11, r2                         ! r2 = 3t
    add r1, r2
    add r1, r3
    shlr2 r2
    shlr2 r3
    add #16, r3
    mov r2, r0
    and #63, r0
    mov.b @(r0,r10), r4                 ! sin, -100..100
    add #CENTRE_X, r4
    mov r3, r0
    and #63, r0
    mov.b @(r0,r10), r5
    mov r5, r0                          ! y amplitude 3/4 of x's
    add r5, r5
    add r0, r5
    shar r5
    shar r5
    add #CENTRE_Y, r5
    mov r8, r0
    and #3, r0
    add r0, r0
    mov r0, r6                          ! shape: tile 0, 2, 4 or 6
    mov r8, r0
    shlr2 r0
    and #3, r0
    mov r0, r7                          ! colour set
    bsr object_entry
    nop
    mov.l r0, @r9
    add #4, r9
    add #1, r8
    mov #NUM_OBJECTS, r0
    cmp/eq r0, r8
    bf 1b
    POP r11
    POP r10
    POP r9
    POP r8
    lds.l @r15+, pr
    rts
    nop

    .balign 4
.Lshadow2: .long OBJ_SHADOW
.Lsine:    .long sine_table

! ---------------------------------------------------------------------------------------------
! object_entry: r4 x, r5 y, r6 tile, r7 palette select -> r0 a 16x16 object entry.
!   bits 0-8 x, 9 y bit 8, 10-11 size, 12-13 palette select, 16-23 y bits 0-7, 24-31 tile
! ---------------------------------------------------------------------------------------------
    .equ OBJ_SIZE_16, 1 << 10

object_entry:
    mov.w .Lmask9, r1
    and r4, r1                          ! x, 9 bits
    mov r5, r0
    and #0xFF, r0
    shll16 r0
    or r0, r1                           ! y bits 0-7
    mov r5, r2
    mov.w .Lbit8, r0
    and r0, r2
    shll r2
    or r2, r1                           ! y bit 8 -> bit 9
    mov r7, r0
    and #3, r0
    shll8 r0
    shll2 r0
    shll2 r0
    or r0, r1                           ! palette select
    mov r6, r0
    shll8 r0
    shll16 r0
    or r0, r1                           ! tile
    mov.w .Lsize16, r0
    rts
    or r1, r0

    .balign 2
.Lmask9:  .word 0x01FF
.Lbit8:   .word 0x0100
.Lsize16: .word OBJ_SIZE_16
