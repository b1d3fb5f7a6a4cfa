! A game's way of playing a note: the sound chip is started through its control word, and MIDI
! bytes are streamed to serial port 1 at 31250 bit/s by DMA channel 0, whose request line is the
! port's transmit-data-empty line. Plays A4 (key 69) on channel 0 with program 0 after about
! 0.2 s of silence, releases it about 0.5 s later and then stays silent.
    .include "cart.inc"
    CART_HEADER 0x1FFF

    .equ SOUND_CTRL, 0x04080000
    .equ SMR1,  0x05FFFEC8      ! serial port 1: mode
    .equ BRR1,  0x05FFFEC9      !   bitrate factor
    .equ SCR1,  0x05FFFECA      !   ctrl
    .equ TDR1,  0x05FFFECB      !   transmit data
    .equ SAR0,  0x05FFFF40      ! DMA channel 0
    .equ DAR0,  0x05FFFF44
    .equ DMAOR, 0x05FFFF48
    .equ TCR0,  0x05FFFF4A
    .equ CHCR0, 0x05FFFF4E
    ! Destination fixed, source incremented, request line 7 (port 1 transmit empty), bytes, enable.
    .equ CHCR_MIDI, 0x1701

    ! Start the sound chip: the rising edge of bit 5 leaves the reset state.
    mov.l sound_ctrl, r1
    mov #0x20, r0
    mov.w r0, @r1

    ! Serial port 1: clock select 0, bitrate factor 15 (512 cycles per bit, the MIDI rate).
    mov.l smr1, r1
    mov #0, r0
    mov.b r0, @r1
    mov.l brr1, r1
    mov #15, r0
    mov.b r0, @r1

    ! DMA channel 0 writes every byte to the port's transmit data register.
    mov.l dmaor, r1
    mov #1, r0
    mov.w r0, @r1
    mov.l dar0, r1
    mov.l tdr1, r0
    mov.l r0, @r1

    mov.l delay_before, r0
    bsr wait
    nop

    mov.l note_on, r4
    bsr send_midi
    mov #3, r5

    ! The port's transmitter goes on now; the request line rises and the DMA channel starts.
    mov.l scr1, r1
    mov #0x20, r0
    mov.b r0, @r1

    mov.l delay_held, r0
    bsr wait
    nop

    mov.l note_off, r4
    bsr send_midi
    mov #3, r5

    mov #1, r0
    REPORT 1, r0
    DONE

! send_midi: r4 = bytes, r5 = count. Re-arms DMA channel 0 (clearing its transfer-end flag).
send_midi:
    mov.l chcr0, r1
    mov #0, r0
    mov.w r0, @r1           ! disable, clear transfer end
    mov.l sar0, r2
    mov.l r4, @r2
    mov.l tcr0, r2
    mov.w r5, @r2
    mov.l chcr_midi, r0
    rts
    mov.w r0, @r1           ! enable: runs at once if the port can take a byte

! wait: r0 = loop count (three instructions per pass).
wait:
    add #-1, r0
    tst r0, r0
    bf wait
    rts
    nop

    .balign 4
sound_ctrl:   .long SOUND_CTRL
smr1:         .long SMR1
brr1:         .long BRR1
scr1:         .long SCR1
tdr1:         .long TDR1
sar0:         .long SAR0
dar0:         .long DAR0
dmaor:        .long DMAOR
tcr0:         .long TCR0
chcr0:        .long CHCR0
chcr_midi:    .long CHCR_MIDI
delay_before: .long 1066667     ! 3.2 million cycles: 0.2 s
delay_held:   .long 2666667     ! 0.5 s
note_on:      .long midi_note_on
note_off:     .long midi_note_off

midi_note_on:  .byte 0x90, 69, 0x64
midi_note_off: .byte 0x80, 69, 0x40
