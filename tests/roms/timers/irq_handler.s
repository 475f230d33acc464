@ Interrupt handler for the check ROMs, entered in ARM state through the
@ pointer at 0x03007FFC with r0 = 0x04000000. It acknowledges every enabled
@ request, sets the same bits in the firmware's wait flags at 0x03007FF8
@ (for IntrWait / VBlankIntrWait) and counts each source in gIrqCounts.

    .syntax unified
    .arm
    .text
    .global IrqHandler
    .type   IrqHandler, %function
IrqHandler:
    mov     r0, #0x04000000
    add     r0, r0, #0x200
    ldr     r1, [r0]                @ IE in the low half, IF in the high half
    and     r1, r1, r1, lsr #16     @ enabled requests
    strh    r1, [r0, #2]            @ acknowledge them in IF

    ldr     r2, =0x03007FF8
    ldrh    r3, [r2]
    orr     r3, r3, r1
    strh    r3, [r2]

    ldr     r2, =gIrqCounts
count_sources:
    movs    r1, r1, lsr #1          @ carry = this source's bit
    ldrcs   r3, [r2]
    addcs   r3, r3, #1
    strcs   r3, [r2]
    add     r2, r2, #4
    bne     count_sources
    bx      lr

    .ltorg
