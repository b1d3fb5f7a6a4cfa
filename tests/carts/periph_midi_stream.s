! A MIDI-style stream: serial port 1 at bitrate factor 15 (31250 bit/s), fed by DMA channel 1 on
! the port's transmit request line 7, one byte per request. The program starts the stream by
! enabling the transmitter, waits for the channel's transfer end and reports CHCR.
    .include "cart.inc"
    .include "periph_regs.inc"
    CART_HEADER 0x1FFF

    WRITE8 SMR1, 0x00
    WRITE8 BRR1, 15
    WRITE16 DMAOR, 1
    WRITE32 SAR1, midi
    WRITE32 DAR1, TDR1
    WRITE16 TCRD1, midi_end - midi
    WRITE16 CHCR1, 0x1701   ! fixed destination, incrementing source, line 7, bytes, enable
    WRITE8 SCR1, 0x20       ! transmitter on: the port asks for its first byte
    WAIT_BIT16 CHCR1, 2
    LOAD r1, CHCR1
    mov.w @r1, r0
    extu.w r0, r0
    REPORT 1, r0
    DONE

midi:
    .byte 0x90, 0x3C, 0x64  ! note on C4
    .byte 0x90, 0x40, 0x64  ! note on E4
    .byte 0x80, 0x3C, 0x00  ! note off C4
    .byte 0x80, 0x40, 0x00  ! note off E4
midi_end:
