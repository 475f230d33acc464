// The demo's picture: a sunset sky, a sun behind mountains and a checkered floor,
// drawn once into the mode 3 bitmap by a table of draw routines.
#ifndef VELMORA_DEMO_H
#define VELMORA_DEMO_H

#include "gba_hw.h"

#define HORIZON_Y 100 // first floor line; the sky covers the lines above

typedef void (*DrawRoutine)(void);
typedef void (*FillSpanRoutine)(volatile uint16_t *dst, uint32_t count, uint32_t colour);

// scene.c: the scene table and the loop that calls its routines in order.
extern DrawRoutine gSceneRoutines[];
void RunScene(void);

// sky.c, sun.c, mountains.c (Thumb) and floor_arm.c (ARM).
void DrawSky(void);
void DrawSun(void);
void DrawMountains(void);
void DrawFloor(void);

// fill_iwram_arm.c: an ARM routine that runs from IWRAM, reached through this pointer.
extern FillSpanRoutine gFillSpan;

// math_arm.c (ARM).
uint32_t UnsignedDivide(uint32_t numerator, uint32_t denominator);
uint32_t UnsignedSqrt(uint32_t value);
uint16_t ScaleColour(uint16_t colour, uint32_t factor); // factor in 1/32 steps

// frame.c: frame counting by polling VCOUNT, after the picture is done.
extern volatile uint32_t gFrameCount;
void IdleForever(void) __attribute__((noreturn));

#endif
