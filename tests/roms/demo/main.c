// Entry of the demo: the set-up steps in order, then one pass of the frame
// tasks per vertical blank.
#include "demo.h"

// Writable data (copied to IWRAM by crt0), so the calls stay indirect.
SetupStep gSetupSteps[] = {
    CountBoot,     // Thumb: save memory
    LoadGraphics,  // Thumb: firmware LZ77 calls and DMA 3
    SetupText,     // Thumb
    SetupSound,    // Thumb, runs the ARM synthesizer in IWRAM
    SetupDisplay,  // Thumb
};

#define SETUP_STEP_COUNT (sizeof(gSetupSteps) / sizeof(gSetupSteps[0]))

int main(void) {
  REG_DISPCNT = 0x0080; // forced blank while VRAM is filled
  for (uint32_t i = 0; i < SETUP_STEP_COUNT; ++i) gSetupSteps[i]();
  RunFrameTasks(0);
  EnableVBlankInterrupt();
  for (;;) {
    VBlankIntrWait();
    CommitFrame();
    RunFrameTasks(gVBlankCount);
  }
}
