// Shared by the timer and DMA check ROMs: registers, the interrupt handler's
// per-source counts, frame waits through the firmware, and the verdict
// picture (green screen when every check passed, red otherwise, with one
// marker per check along the top).
#ifndef VELMORA_HW_CHECK_H
#define VELMORA_HW_CHECK_H

#include "gba_hw.h"

#define REG32(addr) (*(volatile uint32_t *)(addr))

#define REG_DISPSTAT REG16(0x04000004)
#define DISPSTAT_VBLANK_IRQ 0x0008u

#define REG_IE REG16(0x04000200)
#define REG_IF REG16(0x04000202)
#define REG_IME REG16(0x04000208)
#define IRQ_VBLANK 0x0001u
#define IRQ_TIMER(n) (0x0008u << (n))
#define IRQ_DMA(n) (0x0100u << (n))
#define IRQ_SOURCES 14

// Timers.
#define REG_TMCNT_L(n) REG16(0x04000100 + 4 * (n))
#define REG_TMCNT_H(n) REG16(0x04000102 + 4 * (n))
#define TM_PRESCALE_1 0x0000u
#define TM_PRESCALE_64 0x0001u
#define TM_PRESCALE_256 0x0002u
#define TM_PRESCALE_1024 0x0003u
#define TM_COUNT_UP 0x0004u
#define TM_IRQ 0x0040u
#define TM_ENABLE 0x0080u

// Verdict colours.
#define COLOR_PASS RGB15(0, 31, 0)
#define COLOR_FAIL RGB15(31, 0, 0)
#define COLOR_FRAME RGB15(0, 0, 0)

// Results for the host-side test, at the start of EWRAM.
#define RESULTS ((volatile uint32_t *)0x02000000)
#define RESULTS_MAGIC 0x4B484356u  // "VCHK"
enum { kResultMagic, kResultCount, kResultFailMask, kResultDone };

// Interrupts taken per IE/IF bit, counted by the handler.
extern volatile uint32_t gIrqCounts[IRQ_SOURCES];

// Installs the handler, enables the VBlank interrupt and IME, mode 3.
void CheckInit(void);
void ClearIrqCounts(void);
// Waits for `frames` VBlank interrupts with the firmware's VBlankIntrWait.
void WaitFrames(int frames);
// The firmware's IntrWait: returns once one of `mask` has been flagged by
// the handler (flags already set count when discardOld is 0).
void IntrWait(int discardOld, uint16_t mask);
// Records check `index` (0-31).
void Check(int index, int ok);
// Publishes the results and draws the verdict for `count` checks.
void ShowVerdict(int count);

#endif
