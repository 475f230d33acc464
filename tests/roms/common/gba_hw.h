// Hardware registers, memory areas and section attributes shared by the guest programs.
#ifndef VELMORA_GBA_HW_H
#define VELMORA_GBA_HW_H

#include <stdint.h>

#define REG16(addr) (*(volatile uint16_t *)(addr))

// Display.
#define REG_DISPCNT REG16(0x04000000)
#define REG_VCOUNT REG16(0x04000006)
#define DISPCNT_MODE3 0x0003u // 240x160 bitmap, 15-bit colour
#define DISPCNT_BG2 0x0400u   // the bitmap is shown through background 2

#define VRAM ((volatile uint16_t *)0x06000000)
#define SCREEN_WIDTH 240
#define SCREEN_HEIGHT 160
#define VBLANK_FIRST_LINE 160

// 15-bit colour from 5-bit channels.
#define RGB15(r, g, b) ((uint16_t)((r) | ((g) << 5) | ((b) << 10)))
#define RGB15_RED(c) ((c) & 31u)
#define RGB15_GREEN(c) (((c) >> 5) & 31u)
#define RGB15_BLUE(c) (((c) >> 10) & 31u)

// Code copied to IWRAM by crt0. Calls from ROM must go through a pointer (or the
// long call this attribute requests): ROM and IWRAM are too far apart for BL.
#define IWRAM_CODE __attribute__((section(".iwram"), long_call, noinline))
// Initialised data copied to EWRAM by crt0.
#define EWRAM_DATA __attribute__((section(".ewram")))

#endif
