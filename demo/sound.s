! sound.s: music and sound effects. The demo writes MIDI messages into a buffer in work RAM; once
! a frame, when the previous buffer has gone out, DMA channel 1 streams the new one into serial
! port 1, whose transmit line (request line 7) asks for each byte as the port gets free. The
! port sends the bytes at the MIDI rate to the sound chip. The timer's ticks set the tempo.

    .include "loopy.inc"
    .include "demo.inc"

    .text
    .global sound_init, music_update, sfx_update, midi_flush, play_sfx

! ---------------------------------------------------------------------------------------------
! sound_init: start the sound chip, set up the port and the DMA channel, choose the instruments.
! ---------------------------------------------------------------------------------------------
    .equ CTRL_START, 0x0020             ! bit 5 rising: the chip starts, one part on 24 voices
    .equ CTRL_SPLIT4, 0x0004            ! bit 2 rising: four parts (12, 8, 4 and 8 voices)
    .equ CTRL_LEVEL12_3, 0x0080         ! parts 1 and 2 (bass, drums) at level 3 of 4

sound_init:
    sts.l pr, @-r15
    POKE16 SOUND_CTRL, CTRL_START
    POKE16 SOUND_CTRL, CTRL_START | CTRL_SPLIT4 | CTRL_LEVEL12_3

    POKE8 SCI1_SMR, 0                   ! asynchronous, 8 bits, clock / 1
    POKE8 SCI1_BRR, BRR_31250
    mov.l .Ldma1, r1
    mov.l .Ltdr1, r0
    mov.l r0, @(DMA1_DAR - DMA1_SAR, r1)    ! channel 1 always writes the transmit register
    POKE8 SCI1_SCR, SCR_TE              ! transmitter on: request line 7 rises

    mov.l .Lbuf_a, r0
    mov.l r0, @(V_MIDI_BUF,gbr)

    ! One program change per part.
    mova programs, r0
    mov r0, r2
    mov #0, r3
1:  mov r3, r4
    mov.w .Lprogram_change, r0
    or r0, r4
    PUSH r2
    PUSH r3
    bsr midi_put
    nop
    POP r3
    POP r2
    mov r2, r0
    mov.b @(r0,r3), r4
    PUSH r2
    PUSH r3
    bsr midi_put
    nop
    POP r3
    POP r2
    add #1, r3
    mov #4, r0
    cmp/eq r0, r3
    bf 1b

    bsr midi_flush
    nop
    lds.l @r15+, pr
    rts
    nop

    .balign 2
.Lprogram_change: .word 0xC0
    .balign 4
.Ldma1:  .long DMA1_SAR
.Ltdr1:  .long SCI1_TDR
.Lbuf_a: .long MIDI_BUF_A

! Instruments of the four parts, from Tavo's own sound firmware: melody on the square wave,
! bass on the saw, drums on the noise, effects on the sine.
    .equ PROGRAM_SINE,   0
    .equ PROGRAM_SQUARE, 1
    .equ PROGRAM_SAW,    2
    .equ PROGRAM_NOISE,  3
    .balign 4
programs:
    .byte PROGRAM_SQUARE, PROGRAM_SAW, PROGRAM_NOISE, PROGRAM_SINE

! ---------------------------------------------------------------------------------------------
! midi_put: r4 one MIDI byte into the buffer being filled (dropped when it is full).
! Clobbers r0-r2.
! ---------------------------------------------------------------------------------------------
midi_put:
    mov.l @(V_MIDI_FILL,gbr), r0
    mov.w .Lbuf_size, r1
    cmp/hs r1, r0
    bt 1f
    mov r0, r2
    mov.l @(V_MIDI_BUF,gbr), r0
    add r2, r0
    mov.b r4, @r0
    add #1, r2
    mov r2, r0
    mov.l r0, @(V_MIDI_FILL,gbr)
1:  rts
    nop

    .balign 2
.Lbuf_size: .word MIDI_BUF_SIZE

! note_on: r4 channel, r5 key. note_off: the same. Clobber r0-r7.
note_on:
    mov.w .Lnote_on, r0
    bra send3
    mov #100, r6                        ! velocity
note_off:
    mov.w .Lnote_off, r0
    mov #0, r6
send3:                                  ! r0 status, r4 channel, r5 and r6 the data bytes
    sts.l pr, @-r15
    or r0, r4
    mov r5, r7
    bsr midi_put
    nop
    mov r7, r4
    bsr midi_put
    nop
    mov r6, r4
    bsr midi_put
    nop
    lds.l @r15+, pr
    rts
    nop

    .balign 2
.Lnote_on:  .word 0x90
.Lnote_off: .word 0x80

! ---------------------------------------------------------------------------------------------
! midi_flush: hand the filled buffer to DMA channel 1 when the channel has finished the last one
! (or never ran), then fill the other buffer.
! ---------------------------------------------------------------------------------------------
midi_flush:
    mov.l @(V_MIDI_FILL,gbr), r0
    tst r0, r0
    bt 9f
    mov r0, r3
    mov.l .Ldma1b, r1
    mov.w @(DMA1_CHCR - DMA1_SAR, r1), r0
    tst #CHCR_DE, r0
    bt 1f                               ! never started
    tst #CHCR_TE, r0
    bt 9f                               ! still sending
1:  mov #0, r0
    mov.w r0, @(DMA1_CHCR - DMA1_SAR, r1)   ! stop, clear the transfer end flag
    mov.l @(V_MIDI_BUF,gbr), r0
    mov.l r0, @r1                       ! SAR1: the filled buffer
    mov r3, r0
    mov.w r0, @(DMA1_TCR - DMA1_SAR, r1)
    mov.l .Lbuf_a2, r2                  ! fill the other buffer from now on
    mov.l @(V_MIDI_BUF,gbr), r0
    cmp/eq r2, r0
    bf 2f
    mov.l .Lbuf_b, r2
2:  mov r2, r0
    mov.l r0, @(V_MIDI_BUF,gbr)
    mov #0, r0
    mov.l r0, @(V_MIDI_FILL,gbr)
    mov.w .Lto_sci1, r0
    mov.w r0, @(DMA1_CHCR - DMA1_SAR, r1)   ! go: the first bytes leave at once
9:  rts
    nop

    .balign 2
.Lto_sci1: .word CHCR_TO_SCI1
    .balign 4
.Ldma1b:   .long DMA1_SAR
.Lbuf_a2:  .long MIDI_BUF_A
.Lbuf_b:   .long MIDI_BUF_B

! ---------------------------------------------------------------------------------------------
! music_update: play the song's next step when the timer says it is due.
! Song steps are eighth notes of two bytes: melody (0 rest, 1 hold, else a new key) and bass
! (0 hold, 1 rest, else a new key). Drums follow the beat by themselves.
! ---------------------------------------------------------------------------------------------
music_update:
    mov.l @(V_TICKS,gbr), r0
    mov r0, r1
    mov.l @(V_NEXT_STEP,gbr), r0
    sub r0, r1
    cmp/pz r1
    bt 1f
    rts                                 ! not yet
    nop
1:  add #TICKS_PER_STEP, r0
    mov.l r0, @(V_NEXT_STEP,gbr)
    sts.l pr, @-r15
    PUSH r8
    PUSH r9
    mov.l @(V_STEP,gbr), r0
    add r0, r0
    mov.l .Lsong, r1
    add r0, r1
    mov.b @r1+, r8                      ! melody
    extu.b r8, r8
    mov.b @r1, r9                       ! bass
    extu.b r9, r9

    ! Melody part.
    mov r8, r0
    cmp/eq #1, r0
    bt 3f                               ! hold
    mov.l @(V_MELODY_KEY,gbr), r0
    tst r0, r0
    bt 2f
    mov r0, r5
    mov #CH_MELODY, r4
    bsr note_off
    nop
    mov #0, r0
    mov.l r0, @(V_MELODY_KEY,gbr)
2:  mov r8, r0
    tst r0, r0
    bt 3f                               ! rest
    mov.l r0, @(V_MELODY_KEY,gbr)
    mov r8, r5
    mov #CH_MELODY, r4
    bsr note_on
    nop
3:
    ! Bass part.
    mov r9, r0
    tst r0, r0
    bt 5f                               ! hold
    mov.l @(V_BASS_KEY,gbr), r0
    tst r0, r0
    bt 4f
    mov r0, r5
    mov #CH_BASS, r4
    bsr note_off
    nop
    mov #0, r0
    mov.l r0, @(V_BASS_KEY,gbr)
4:  mov r9, r0
    cmp/eq #1, r0
    bt 5f                               ! rest
    mov.l r0, @(V_BASS_KEY,gbr)
    mov r9, r5
    mov #CH_BASS, r4
    bsr note_on
    nop
5:
    ! Drums: a low hit on beats 1 and 3, a high one on beats 2 and 4.
    mov.l @(V_STEP,gbr), r0
    tst #1, r0
    bf 7f                               ! off-beat eighth
    mov r0, r9
    mov.l @(V_DRUM_KEY,gbr), r0
    tst r0, r0
    bt 6f
    mov r0, r5
    mov #CH_DRUMS, r4
    bsr note_off
    nop
6:  mov #DRUM_LOW, r5
    mov r9, r0
    tst #2, r0
    bt 6f
    mov #DRUM_HIGH, r5
6:  mov r5, r0
    mov.l r0, @(V_DRUM_KEY,gbr)
    mov #CH_DRUMS, r4
    bsr note_on
    nop
7:  mov.l @(V_STEP,gbr), r0
    add #1, r0
    mov.l .Lsong_steps, r1
    cmp/eq r1, r0
    bf 8f
    mov #0, r0
8:  mov.l r0, @(V_STEP,gbr)
    POP r9
    POP r8
    lds.l @r15+, pr
    rts
    nop

    .balign 4
.Lsong:       .long song
.Lsong_steps: .long (song_end - song) / 2

! ---------------------------------------------------------------------------------------------
! play_sfx: r4 key, a short note on the effects part. sfx_update releases it after SFX_FRAMES.
! ---------------------------------------------------------------------------------------------
play_sfx:
    sts.l pr, @-r15
    PUSH r8
    mov r4, r8
    mov.l @(V_SFX_KEY,gbr), r0
    tst r0, r0
    bt 1f
    mov r0, r5                          ! cut the previous effect short
    mov #CH_SFX, r4
    bsr note_off
    nop
1:  mov r8, r5
    mov #CH_SFX, r4
    bsr note_on
    nop
    mov r8, r0
    mov.l r0, @(V_SFX_KEY,gbr)
    mov #SFX_FRAMES, r0
    mov.l r0, @(V_SFX_FRAMES,gbr)
    POP r8
    lds.l @r15+, pr
    rts
    nop

sfx_update:
    mov.l @(V_SFX_FRAMES,gbr), r0
    tst r0, r0
    bt 1f
    add #-1, r0
    mov.l r0, @(V_SFX_FRAMES,gbr)
    tst r0, r0
    bf 1f
    mov.l @(V_SFX_KEY,gbr), r0
    mov r0, r5
    mov #0, r0
    mov.l r0, @(V_SFX_KEY,gbr)
    bra note_off
    mov #CH_SFX, r4
1:  rts
    nop

! ---------------------------------------------------------------------------------------------
! The song: eight bars in C major, an eighth note a step (C F G C, A minor F G C).
! ---------------------------------------------------------------------------------------------
    .equ DRUM_LOW, 40
    .equ DRUM_HIGH, 64
    .equ HOLD, 1                        ! melody: keep the note; bass: (0) keep the note
    .equ REST, 0                        ! melody: release; bass: (1) release
    .equ C3, 48
    .equ D3, 50
    .equ E3, 52
    .equ F2, 41
    .equ G2, 43
    .equ A2, 45
    .equ B2, 47
    .equ C4, 60
    .equ E4, 64
    .equ F4, 65
    .equ G4, 67
    .equ A4, 69
    .equ B4, 71
    .equ C5, 72
    .equ D5, 74
    .equ E5, 76
    .equ F5, 77

    .macro BAR m1, m2, m3, m4, m5, m6, m7, m8, b1, b5, b7=0
    .byte \m1, \b1, \m2, 0, \m3, 0, \m4, 0, \m5, \b5, \m6, 0, \m7, \b7, \m8, 0
    .endm

song:
    BAR E4, G4, C5, G4,   E4, G4, C5, HOLD,   C3, G2
    BAR F4, A4, C5, A4,   F4, A4, C5, HOLD,   F2, C3
    BAR D5, B4, G4, B4,   D5, HOLD, E5, D5,   G2, D3
    BAR C5, HOLD, G4, E4, C4, HOLD, REST, REST, C3, G2, 1
    BAR A4, C5, E5, C5,   A4, C5, E5, HOLD,   A2, E3
    BAR F5, E5, D5, C5,   A4, HOLD, C5, HOLD, F2, C3
    BAR B4, C5, D5, E5,   D5, C5, B4, G4,     G2, B2
    BAR C5, HOLD, HOLD, HOLD, REST, REST, REST, REST, C3, G2, C3
song_end:
