/* A cartridge image: mapped at 0x0E000000 (the ROM at 0x06000000 seen through the mirror the
   processor starts from), header words at offsets 16 and 20, entry at offset 0x480. */
OUTPUT_FORMAT("elf32-shbig-linux")
OUTPUT_ARCH(sh)
ENTRY(_start)
SECTIONS
{
    . = 0x0E000000;
    .text : { KEEP(*(.header)) *(.text) *(.text.*) *(.rodata) *(.rodata.*) *(.data) *(.data.*) }
    /DISCARD/ : { *(.comment) *(.note*) }
}
