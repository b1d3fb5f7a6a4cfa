/* The demo cartridge: the ROM seen at 0x0E000000 (the mirror of 0x06000000 the processor starts
   from), with the header and start-up code first (entry at offset 0x480). Variables live in work
   RAM and are addressed through GBR, so the image holds code and constant data only. */
OUTPUT_FORMAT("elf32-shbig-linux")
OUTPUT_ARCH(sh)
ENTRY(_start)
SECTIONS
{
    . = 0x0E000000;
    .text : { KEEP(*(.header)) *(.text) *(.text.*) *(.rodata) *(.rodata.*) *(.data) *(.data.*) }
    .bss (NOLOAD) : { *(.bss) *(COMMON) }
    ASSERT(SIZEOF(.bss) == 0, "the demo keeps its variables in the GBR block, not in .bss")
    /DISCARD/ : { *(.comment) *(.note*) }
}
