@ A broad ARM and Thumb instruction mix for checking the interpreters against a
@ reference CPU: every block stores its results (values and masked flags) to
@ `results` in IWRAM through r11, then the program stops in `done`.
@ Only behaviour that ARMv4T shares with later cores is used: no stores of
@ r15, no misaligned loads, no loads into r15 with bit 0 set, no SWI.

    .syntax unified
    .section .text
    .arm
    .global main
    .type   main, %function
main:
    ldr     r11, =results

@ ---- data processing and flags
    ldr     r0, =0x7FFFFFFF
    mov     r1, #1
    adds    r2, r0, r1              @ overflow into the sign bit
    bl      save_r2_flags
    adcs    r2, r0, r0              @ with the carry of the last operation
    bl      save_r2_flags
    subs    r2, r1, r0
    bl      save_r2_flags
    sbcs    r2, r1, #2
    bl      save_r2_flags
    rscs    r2, r1, #0x100
    bl      save_r2_flags
    rsbs    r2, r0, #0
    bl      save_r2_flags
    mvns    r2, r0, lsl #1
    bl      save_r2_flags
    ands    r2, r0, #0xF000000F
    bl      save_r2_flags
    eors    r2, r0, r0, ror #16
    bl      save_r2_flags
    orrs    r2, r1, r0, asr #31
    bl      save_r2_flags
    bics    r2, r0, #0xFF00
    bl      save_r2_flags
    cmp     r0, r1
    movgt   r2, #0x11
    movle   r2, #0x22
    bl      save_r2_flags
    cmn     r0, r1
    movvs   r2, #0x33
    movvc   r2, #0x44
    bl      save_r2_flags
    tst     r0, #0x80000000
    moveq   r2, #0x55
    bl      save_r2_flags
    teq     r1, #1
    addeq   r2, r2, #1
    bl      save_r2_flags

@ ---- shifts by registers (0, 31, 32, 33) and RRX
    ldr     r0, =0x80000001
    mov     r3, #0
1:  movs    r2, r0, lsl r3
    bl      save_r2_flags
    movs    r2, r0, lsr r3
    bl      save_r2_flags
    movs    r2, r0, asr r3
    bl      save_r2_flags
    movs    r2, r0, ror r3
    bl      save_r2_flags
    add     r3, r3, #31
    cmp     r3, #62
    movhi   r3, #33
    cmp     r3, #33
    bls     1b
    movs    r2, r0, rrx
    bl      save_r2_flags
    movs    r2, r0, lsr #32
    bl      save_r2_flags

@ ---- multiplies
    ldr     r0, =0xFFFFFFF9             @ -7
    ldr     r1, =0x12345
    mul     r2, r0, r1
    str     r2, [r11], #4
    mla     r2, r0, r1, r0
    str     r2, [r11], #4
    umull   r2, r3, r0, r1
    stmia   r11!, {r2, r3}
    smull   r2, r3, r0, r1
    stmia   r11!, {r2, r3}
    mov     r2, #5
    mov     r3, #0
    umlal   r2, r3, r0, r0
    stmia   r11!, {r2, r3}
    smlals  r2, r3, r0, r1
    bl      save_r2_flags
    muls    r2, r3, r3
    bl      save_r2_flags

@ ---- loads and stores of every width
    ldr     r4, =scratch
    ldr     r0, =0x8081F2F3
    str     r0, [r4]
    strb    r0, [r4, #5]
    strh    r0, [r4, #6]
    ldrb    r2, [r4, #3]
    str     r2, [r11], #4
    ldrsb   r2, [r4, #3]
    str     r2, [r11], #4
    ldrh    r2, [r4, #2]
    str     r2, [r11], #4
    ldrsh   r2, [r4, #2]
    str     r2, [r11], #4
    ldr     r2, [r4, #4]
    str     r2, [r11], #4
    mov     r5, #2
    ldr     r2, [r4, r5, lsl #1]!       @ pre-indexed with write-back
    sub     r6, r4, #0
    str     r6, [r11], #4
    ldr     r2, [r4], #-4               @ post-indexed
    str     r4, [r11], #4
    ldrh    r2, [r4, #6]!
    str     r4, [r11], #4
    ldrsh   r2, [r4], #-6
    stmia   r11!, {r2, r4}

@ ---- block transfers in all four modes, and SWP
    ldr     r4, =scratch + 0x40
    mov     r0, #10
    mov     r1, #11
    mov     r2, #12
    mov     r3, #13
    stmia   r4!, {r0-r3}
    stmdb   r4!, {r0, r2}
    stmib   r4, {r1, r3}
    stmda   r4, {r0-r1}
    ldmia   r4, {r5-r8}
    stmia   r11!, {r4-r8}
    ldmdb   r4!, {r5, r6}
    ldmib   r4!, {r7, r8}
    ldmda   r4, {r9, r10}
    stmia   r11!, {r4-r10}
    ldr     r4, =scratch + 0x80
    ldr     r0, =0xCAFEF00D
    str     r0, [r4]
    mov     r1, #0x5A
    swp     r2, r1, [r4]
    swpb    r3, r1, [r4]
    ldr     r5, [r4]
    stmia   r11!, {r2, r3, r5}

@ ---- status register transfers and a loop with conditional execution
    mrs     r0, cpsr
    orr     r0, r0, #0xF0000000
    msr     cpsr_f, r0
    mrs     r2, cpsr
    bl      save_r2_flags
    msr     cpsr_f, #0x40000000
    mov     r2, #0
    mov     r3, #10
2:  add     r2, r2, r3, lsl #2
    subs    r3, r3, #1
    bne     2b
    bl      save_r2_flags

@ ---- Thumb part, entered and left through BX
    adr     r0, thumb_part + 1
    mov     lr, pc
    bx      r0
    str     r0, [r11], #4               @ value returned from Thumb code
    mov     r2, #0x77
    bl      save_r2_flags

done:
    b       done

@ Stores r2 and the condition flags (masked cpsr) at r11.
save_r2_flags:
    mrs     r12, cpsr
    and     r12, r12, #0xF0000000
    stmia   r11!, {r2, r12}
    bx      lr

    .ltorg

    .thumb
    .type   thumb_part, %function
thumb_part:
    push    {r4-r7, lr}
    movs    r0, #200
    movs    r1, #0x37
    adds    r2, r0, r1
    subs    r3, r0, #7
    lsls    r4, r0, #24
    lsrs    r5, r4, #3
    asrs    r6, r4, #5
    mov     r7, r11
    stmia   r7!, {r2-r6}
    movs    r2, #3
    rors    r4, r2
    adcs    r4, r1
    sbcs    r4, r0
    muls    r4, r0
    negs    r5, r4
    bics    r5, r1
    mvns    r6, r5
    orrs    r6, r0
    eors    r6, r1
    ands    r6, r0
    stmia   r7!, {r4-r6}

    ldr     r3, =scratch + 0xC0
    str     r0, [r3, #4]
    strh    r1, [r3, #10]
    strb    r1, [r3, #13]
    ldr     r4, [r3, #4]
    ldrh    r5, [r3, #10]
    ldrb    r6, [r3, #13]
    stmia   r7!, {r4-r6}
    movs    r4, #12
    ldrsh   r5, [r3, r4]
    movs    r4, #8
    ldr     r6, [r3, r4]
    stmia   r7!, {r5, r6}
    ldr     r5, =0xFFFF8001
    str     r5, [r3]
    movs    r4, #0
    ldrsh   r6, [r3, r4]
    ldrsb   r5, [r3, r4]
    stmia   r7!, {r5, r6}
    add     r4, sp, #8
    ldr     r5, [sp, #4]
    mov     r8, r5
    movs    r6, r4
    add     r6, r8                  @ high-register ADD, no flags
    add     r8, pc
    cmp     r6, r4
    stmia   r7!, {r4-r6}
    movs    r0, #0
    movs    r1, #9
3:  adds    r0, r0, r1
    subs    r1, #1
    bgt     3b
    bl      thumb_leaf
    str     r0, [r7]
    adds    r7, #4
    mov     r11, r7
    pop     {r4-r7}
    pop     {r1}
    bx      r1

thumb_leaf:
    lsls    r0, r0, #2
    bcs     4f
    adds    r0, #1
4:  bx      lr

    .ltorg

    .section .bss
    .align  2
results:
    .space  1024
scratch:
    .space  256
