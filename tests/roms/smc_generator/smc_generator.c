// Work-RAM code generated afresh every frame, the way a sound mixer builds
// its mixing loop: each frame an ARM routine of additions is written into
// IWRAM (every word stored again, whether it changed or not) and then
// called many times. Its immediates change every eighth frame at first,
// then stay the same for a long stretch, then change every frame. Every
// call must return the sum of the routine written last, whichever executor
// runs it and however it copes with the rewrites.
#include "../timers/hw_check.h"

enum { kCheckEveryEighthFrame, kCheckSettled, kCheckEveryFrame, kCheckCount };

#define ROUTINE 0x03004000u
#define ADDS 24
#define CALLS 100
#define PHASE_FRAMES 80

#define ARM_ADD_R0_R0(imm) (0xE2800000u | (imm))  // add r0, r0, #imm
#define ARM_BX_LR 0xE12FFF1Eu

uint32_t CallAt(uint32_t address, uint32_t a, uint32_t b);  // smc_workram/call_routine.s

// Writes the routine for `variant` and returns the sum it adds to r0.
static uint32_t Generate(uint32_t variant) {
  volatile uint32_t *code = (volatile uint32_t *)ROUTINE;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < ADDS; ++i) {
    const uint32_t imm = (variant * 37u + i * 11u) & 0xFFu;
    code[i] = ARM_ADD_R0_R0(imm);
    sum += imm;
  }
  code[ADDS] = ARM_BX_LR;
  return sum;
}

// Runs one phase: `variantOf` gives each frame's routine.
static int RunPhase(uint32_t first, uint32_t (*variantOf)(uint32_t frame)) {
  int ok = 1;
  for (uint32_t frame = first; frame < first + PHASE_FRAMES; ++frame) {
    const uint32_t sum = Generate(variantOf(frame));
    for (uint32_t call = 0; call < CALLS; ++call) ok &= CallAt(ROUTINE, call, 0) == call + sum;
    WaitFrames(1);
  }
  return ok;
}

static uint32_t EveryEighth(uint32_t frame) { return frame >> 3; }
static uint32_t Settled(uint32_t frame) { (void)frame; return 1000u; }
static uint32_t EveryFrame(uint32_t frame) { return frame; }

int main(void) {
  CheckInit();
  Check(kCheckEveryEighthFrame, RunPhase(0, EveryEighth));
  Check(kCheckSettled, RunPhase(PHASE_FRAMES, Settled));
  Check(kCheckEveryFrame, RunPhase(2 * PHASE_FRAMES, EveryFrame));
  ShowVerdict(kCheckCount);
  for (;;) WaitFrames(1);
}
