// The interrupt handler (ARM, as the firmware calls it): records the line
// of the VCount interrupt, counts HBlank interrupts per frame and sets the
// firmware's check flags for VBlankIntrWait and IntrWait.
#include "timing.h"

volatile uint32_t gVCountAtIrq;
volatile uint32_t gHBlankCount;
volatile uint32_t gHBlanksPerFrame;

void IrqHandler(void) {
  const uint16_t pending = REG_IF & REG_IE;
  if (pending & IRQ_VCOUNT) gVCountAtIrq = REG_VCOUNT;
  if (pending & IRQ_HBLANK) ++gHBlankCount;
  if (pending & IRQ_VBLANK) {
    gHBlanksPerFrame = gHBlankCount;
    gHBlankCount = 0;
  }
  REG_IF = pending;
  IRQ_CHECK_FLAGS |= pending;
}
