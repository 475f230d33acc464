// After drawing, the demo waits for each vertical blank by polling VCOUNT and
// counts the frames (no interrupts or firmware calls).
#include "demo.h"

volatile uint32_t gFrameCount;

static void WaitForVBlank(void) {
  while (REG_VCOUNT >= VBLANK_FIRST_LINE) {
  }
  while (REG_VCOUNT < VBLANK_FIRST_LINE) {
  }
}

void IdleForever(void) {
  for (;;) {
    WaitForVBlank();
    ++gFrameCount;
  }
}
