// Direct sound: FIFO A on both speakers at full volume, stepped by timer 0
// once per scanline and refilled by DMA 1 in FIFO mode from the tune buffer.
// The VBlank handler starts the timer and restarts the DMA at the buffer start
// every TUNE_FRAMES frames, which is exactly one pass over the tune. Starting
// the timer there, at the first VBlank, puts its overflows on scanline
// boundaries whichever way the set-up code ran, so the sound is the same
// whether the code was translated or interpreted.
#include "demo.h"

#define TIMER_PERIOD 1232u // cycles per sample: one scanline

void SetupSound(void) {
  gSynthesize(TUNE_BUFFER);
  REG_SOUNDCNT_X = SOUNDCNT_X_ENABLE; // master enable first: the other registers need it
  REG_SOUNDCNT_L = 0;
  REG_SOUNDCNT_H = SOUNDCNT_H_A_FULL | SOUNDCNT_H_A_RIGHT | SOUNDCNT_H_A_LEFT | SOUNDCNT_H_A_RESET;
  REG_DMADAD(1) = FIFO_A_ADDR;
  REG_TMCNT_H(0) = 0;
  REG_TMCNT_L(0) = (uint16_t)(0x10000u - TIMER_PERIOD);
}

void RestartTune(void) {
  REG_DMACNT_H(1) = 0;
  REG_DMASAD(1) = (uint32_t)TUNE_BUFFER;
  REG_DMACNT_H(1) = DMA_ENABLE | DMA_START_SPECIAL | DMA_REPEAT | DMA_32BIT | DMA_DEST_FIXED;
  REG_TMCNT_H(0) = TIMER_ENABLE; // starts the timer the first time; no effect once it runs
}
