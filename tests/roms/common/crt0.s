@ Cartridge entry and start-up code.
@ The first word branches over the 192-byte cartridge header; the start-up code sets
@ the IRQ and SYS stacks, copies the ROM images of .iwram, .data and .ewram to work
@ RAM, clears .bss and enters main through BX, so main may be ARM or Thumb code.
@ The title, game code and check byte are filled in by gba_header_fix after linking.

    .syntax unified
    .arm
    .section .header, "ax", %progbits
    .global _start
    .type   _start, %function
_start:
    b       reset                   @ 0x00: entry point

    .fill   156, 1, 0               @ 0x04: logo (not checked by anything here)
header_title:
    .ascii  "VELMORA"               @ 0xA0: title, 12 bytes
    .fill   5, 1, 0
    .ascii  "VXXX"                  @ 0xAC: game code
    .ascii  "VM"                    @ 0xB0: maker code
    .byte   0x96                    @ 0xB2: fixed value
    .byte   0x00                    @ 0xB3: main unit code
    .byte   0x00                    @ 0xB4: device type
    .fill   7, 1, 0                 @ 0xB5: reserved
    .byte   0x00                    @ 0xBC: software version
    .byte   0x00                    @ 0xBD: complement check (set by gba_header_fix)
    .fill   2, 1, 0                 @ 0xBE: reserved

    .equ    MODE_IRQ, 0x12
    .equ    MODE_SYS, 0x1F

@ 0xC0: start-up code.
reset:
    msr     cpsr_c, #MODE_IRQ
    ldr     sp, =__irq_stack_top
    msr     cpsr_c, #MODE_SYS
    ldr     sp, =__sys_stack_top

    ldr     r0, =__iwram_load
    ldr     r1, =__iwram_start
    ldr     r2, =__iwram_end
    bl      copy_words

    ldr     r0, =__data_load
    ldr     r1, =__data_start
    ldr     r2, =__data_end
    bl      copy_words

    ldr     r0, =__ewram_load
    ldr     r1, =__ewram_start
    ldr     r2, =__ewram_end
    bl      copy_words

    ldr     r0, =__bss_start
    ldr     r1, =__bss_end
    mov     r2, #0
clear_bss:
    cmp     r0, r1
    strlo   r2, [r0], #4
    blo     clear_bss

    ldr     r0, =main               @ bit 0 set when main is Thumb code
    mov     lr, pc                  @ returns to the instruction after the BX
    bx      r0
halt:
    b       halt

@ Copies words from r0 to [r1, r2); r1 and r2 are word-aligned.
    .type   copy_words, %function
copy_words:
    cmp     r1, r2
    ldrlo   r3, [r0], #4
    strlo   r3, [r1], #4
    blo     copy_words
    bx      lr

    .ltorg
