// Check bookkeeping and the verdict picture for the timer and DMA ROMs.
#include "hw_check.h"

#define IRQ_HANDLER_SLOT REG32(0x03007FFC)

#define MARKER_SIZE 8
#define MARKER_PITCH 12
#define MARKER_TOP 8
#define MARKER_LEFT 8

void IrqHandler(void);  // irq_handler.s

volatile uint32_t gIrqCounts[IRQ_SOURCES];
static uint32_t sFailMask;
static uint32_t sCheckedMask;

void CheckInit(void) {
  REG_IME = 0;
  ClearIrqCounts();
  RESULTS[kResultMagic] = 0;
  RESULTS[kResultDone] = 0;
  IRQ_HANDLER_SLOT = (uint32_t)IrqHandler;
  REG_DISPCNT = DISPCNT_MODE3 | DISPCNT_BG2;
  REG_DISPSTAT = DISPSTAT_VBLANK_IRQ;
  REG_IE = IRQ_VBLANK;
  REG_IF = 0xFFFF;
  REG_IME = 1;
}

void ClearIrqCounts(void) {
  for (int i = 0; i < IRQ_SOURCES; ++i) gIrqCounts[i] = 0;
}

void WaitFrames(int frames) {
  for (int i = 0; i < frames; ++i) {
    __asm__ volatile("swi 0x05" ::: "r0", "r1", "r2", "r3", "memory");
  }
}

void IntrWait(int discardOld, uint16_t mask) {
  register uint32_t r0 __asm__("r0") = (uint32_t)discardOld;
  register uint32_t r1 __asm__("r1") = mask;
  __asm__ volatile("swi 0x04" : "+r"(r0), "+r"(r1) : : "r2", "r3", "memory");
}

void Check(int index, int ok) {
  const uint32_t bit = 1u << index;
  sCheckedMask |= bit;
  if (!ok) sFailMask |= bit;
}

static void FillRect(int x, int y, int w, int h, uint16_t color) {
  for (int row = y; row < y + h; ++row) {
    volatile uint16_t *line = VRAM + row * SCREEN_WIDTH;
    for (int col = x; col < x + w; ++col) line[col] = color;
  }
}

void ShowVerdict(int count) {
  const uint32_t all = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
  const int passed = sFailMask == 0 && (sCheckedMask & all) == all;
  RESULTS[kResultCount] = (uint32_t)count;
  RESULTS[kResultFailMask] = sFailMask | (all & ~sCheckedMask);
  RESULTS[kResultMagic] = RESULTS_MAGIC;

  FillRect(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, passed ? COLOR_PASS : COLOR_FAIL);
  for (int i = 0; i < count; ++i) {
    const int x = MARKER_LEFT + i * MARKER_PITCH;
    const int failed = (RESULTS[kResultFailMask] >> i) & 1;
    FillRect(x - 1, MARKER_TOP - 1, MARKER_SIZE + 2, MARKER_SIZE + 2, COLOR_FRAME);
    FillRect(x, MARKER_TOP, MARKER_SIZE, MARKER_SIZE, failed ? COLOR_FAIL : COLOR_PASS);
  }
  RESULTS[kResultDone] = 1;
}
