// Registers and shared state of the frame schedule check.
#ifndef VIDEO_TIMING_H
#define VIDEO_TIMING_H

#include "gba_hw.h"

#define REG_DISPSTAT REG16(0x04000004)
#define REG_IE REG16(0x04000200)
#define REG_IF REG16(0x04000202)
#define REG_IME REG16(0x04000208)
#define IRQ_CHECK_FLAGS REG16(0x03007FF8)
#define IRQ_HANDLER_SLOT (*(void (**)(void))0x03007FFC)

#define STAT_VBLANK 0x0001u
#define STAT_HBLANK 0x0002u
#define STAT_VCOUNT 0x0004u
#define STAT_VBLANK_IRQ 0x0008u
#define STAT_HBLANK_IRQ 0x0010u
#define STAT_VCOUNT_IRQ 0x0020u
#define STAT_LYC(line) ((uint16_t)((line) << 8))

#define IRQ_VBLANK 0x0001u
#define IRQ_HBLANK 0x0002u
#define IRQ_VCOUNT 0x0004u

// Written by the interrupt handler (irq_arm.c).
extern volatile uint32_t gVCountAtIrq;       // VCOUNT when the VCount interrupt came
extern volatile uint32_t gHBlankCount;       // HBlank interrupts since the last VBlank
extern volatile uint32_t gHBlanksPerFrame;   // the count at the last VBlank
void IrqHandler(void);

#endif
