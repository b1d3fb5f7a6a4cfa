! The smallest cartridge: writes 42 to slot 1 of save RAM and reports done.
    .include "cart.inc"
    CART_HEADER 0x1FFF
    mov #42, r0
    REPORT 1, r0
    DONE
