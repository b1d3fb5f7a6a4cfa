/* The minimal processor firmware image: 32 KiB at address 0. */
OUTPUT_FORMAT("elf32-shbig-linux")
OUTPUT_ARCH(sh)
ENTRY(reset)
SECTIONS
{
    . = 0;
    .text : { *(.text) }
    /DISCARD/ : { *(.comment) *(.note*) }
}
