// The interrupt handler (ARM, as the firmware calls it) and its installation.
// It counts VBlanks, starts each pass of the tune and sets the firmware's check
// flags so VBlankIntrWait returns.
#include "demo.h"

volatile uint32_t gVBlankCount;
static uint32_t sTuneFrame;

void IrqHandler(void) {
  const uint16_t pending = REG_IF & REG_IE;
  if (pending & IRQ_VBLANK) {
    if (sTuneFrame == 0) RestartTune();
    if (++sTuneFrame == TUNE_FRAMES) sTuneFrame = 0;
    ++gVBlankCount;
  }
  REG_IF = pending;
  IRQ_CHECK_FLAGS |= pending;
}

void EnableVBlankInterrupt(void) {
  REG_IME = 0;
  IRQ_HANDLER_SLOT = IrqHandler;
  REG_DISPSTAT = DISPSTAT_VBLANK_IRQ;
  REG_IE = IRQ_VBLANK;
  REG_IF = 0xFFFF; // drop anything requested before
  REG_IME = 1;
}
