// DMA checks run from inside the machine: immediate transfers with every
// address control and both unit sizes, the maximum count, VBlank and HBlank
// starts (one-shot and repeating, with and without destination reload), the
// end-of-transfer interrupt, channel 3's unused special timing, and sound
// FIFO refills driven by timer overflows. Timed starts are observed across
// whole frames, so the results do not depend on where interrupts are taken.
#include "../timers/hw_check.h"

enum {
  kCheckImmediate16,
  kCheckImmediate32Fill,
  kCheckDecrement,
  kCheckCountZero,
  kCheckVBlankOnce,
  kCheckVBlankRepeat,
  kCheckHBlankReload,
  kCheckHBlankContinue,
  kCheckInterrupts,
  kCheckChannel3Special,
  kCheckFifoA,
  kCheckFifoB,
  kCheckCount
};

#define DMA_BASE(n) (0x040000B0u + 12u * (n))
#define REG_DMA_CNT_H(n) REG16(DMA_BASE(n) + 10)
#define DMA_DEST_INC 0x0000u
#define DMA_DEST_DEC 0x0020u
#define DMA_DEST_FIXED 0x0040u
#define DMA_DEST_RELOAD 0x0060u
#define DMA_SRC_INC 0x0000u
#define DMA_SRC_DEC 0x0080u
#define DMA_SRC_FIXED 0x0100u
#define DMA_REPEAT 0x0200u
#define DMA_32 0x0400u
#define DMA_AT_VBLANK 0x1000u
#define DMA_AT_HBLANK 0x2000u
#define DMA_SPECIAL 0x3000u
#define DMA_IRQ 0x4000u
#define DMA_ENABLE 0x8000u

#define REG_SOUNDCNT_H REG16(0x04000082)
#define SOUND_A_RESET 0x0800u
#define SOUND_B_TIMER1 0x4000u
#define SOUND_B_RESET 0x8000u
#define FIFO_A 0x040000A0u
#define FIFO_B 0x040000A4u

// Work areas in EWRAM (the first 256 bytes hold the results).
#define BUF_A ((volatile uint16_t *)0x02001000)
#define BUF_B ((volatile uint16_t *)0x02002000)
#define BUF_WORDS ((volatile uint32_t *)0x02003000)
#define SAMPLES ((volatile uint8_t *)0x02004000)
#define SAMPLE_BYTES 2048
#define COUNT0_AREA ((volatile uint16_t *)0x02008000)

#define RAMP_LENGTH 256
static uint16_t sRamp[RAMP_LENGTH] __attribute__((aligned(4)));  // 0x100 + i, in IWRAM
static uint32_t sFillWord;

static void Dma(int n, const volatile void *source, volatile void *dest, uint16_t count, uint16_t control) {
  REG32(DMA_BASE(n)) = (uint32_t)source;
  REG32(DMA_BASE(n) + 4) = (uint32_t)dest;
  REG16(DMA_BASE(n) + 8) = count;
  REG_DMA_CNT_H(n) = control;
}

static void StopDmas(void) {
  for (int n = 0; n < 4; ++n) REG_DMA_CNT_H(n) = 0;
}

static void Clear16(volatile uint16_t *p, int n) {
  for (int i = 0; i < n; ++i) p[i] = 0;
}

// Ramp halfwords copied in order by DMA3, which then reads back disabled.
static int CheckImmediate16(void) {
  Clear16(BUF_A, 80);
  Dma(3, sRamp, BUF_A, 64, DMA_ENABLE | DMA_SRC_INC | DMA_DEST_INC);
  int ok = REG_DMA_CNT_H(3) == 0 && BUF_A[64] == 0;
  for (int i = 0; i < 64; ++i) ok &= BUF_A[i] == sRamp[i];
  return ok;
}

// A fixed 32-bit source fills 16 words; the word after them is untouched.
static int CheckImmediate32Fill(void) {
  for (int i = 0; i < 17; ++i) BUF_WORDS[i] = 0;
  sFillWord = 0x12345678;
  Dma(3, &sFillWord, BUF_WORDS, 16, DMA_ENABLE | DMA_32 | DMA_SRC_FIXED);
  int ok = BUF_WORDS[16] == 0;
  for (int i = 0; i < 16; ++i) ok &= BUF_WORDS[i] == 0x12345678;
  return ok;
}

// Reversed copies: a decrementing source (DMA0), a decrementing destination
// (DMA1, 32-bit units).
static int CheckDecrement(void) {
  Clear16(BUF_A, 16);
  Dma(0, &sRamp[7], BUF_A, 8, DMA_ENABLE | DMA_SRC_DEC | DMA_DEST_INC);
  for (int i = 0; i < 17; ++i) BUF_WORDS[i] = 0;
  Dma(1, sRamp, &BUF_WORDS[3], 4, DMA_ENABLE | DMA_32 | DMA_DEST_DEC);
  const volatile uint32_t *ramp32 = (const volatile uint32_t *)sRamp;
  int ok = BUF_A[8] == 0 && BUF_WORDS[4] == 0;
  for (int i = 0; i < 8; ++i) ok &= BUF_A[i] == sRamp[7 - i];
  for (int i = 0; i < 4; ++i) ok &= BUF_WORDS[i] == ramp32[3 - i];
  return ok;
}

// Count 0 moves 0x4000 units on channels 0-2 and 0x10000 on channel 3.
static int CheckCountZero(void) {
  int ok = 1;
  volatile uint16_t *guard3 = COUNT0_AREA + 0x10000;
  for (int n = 0; n < 3; ++n) {
    COUNT0_AREA[0x3FFF] = 0;
    COUNT0_AREA[0x4000] = 0;
    Dma(n, &sRamp[n], COUNT0_AREA, 0, DMA_ENABLE | DMA_SRC_FIXED);
    ok &= COUNT0_AREA[0x3FFF] == sRamp[n] && COUNT0_AREA[0x4000] == 0;
  }
  COUNT0_AREA[0xFFFF] = 0;
  *guard3 = 0;
  Dma(3, &sRamp[5], COUNT0_AREA, 0, DMA_ENABLE | DMA_SRC_FIXED);
  ok &= COUNT0_AREA[0x4000] == sRamp[5] && COUNT0_AREA[0xFFFF] == sRamp[5] && *guard3 == 0;
  return ok;
}

// A one-shot VBlank transfer waits for the VBlank, runs once and turns off.
static int CheckVBlankOnce(void) {
  StopDmas();
  Clear16(BUF_A, 8);
  WaitFrames(1);
  Dma(0, sRamp, BUF_A, 2, DMA_ENABLE | DMA_32 | DMA_AT_VBLANK);
  int ok = BUF_A[0] == 0 && (REG_DMA_CNT_H(0) & DMA_ENABLE) != 0;
  WaitFrames(1);
  ok &= BUF_A[0] == sRamp[0] && BUF_A[3] == sRamp[3] && BUF_A[4] == 0;
  ok &= REG_DMA_CNT_H(0) == (DMA_32 | DMA_AT_VBLANK);
  BUF_A[0] = 0;
  WaitFrames(1);
  return ok && BUF_A[0] == 0;
}

// A repeating VBlank transfer of one halfword, destination incrementing:
// after three VBlanks three halfwords are written and the channel is armed.
static int CheckVBlankRepeat(void) {
  StopDmas();
  Clear16(BUF_A, 8);
  WaitFrames(1);
  Dma(1, &sRamp[9], BUF_A, 1, DMA_ENABLE | DMA_REPEAT | DMA_AT_VBLANK | DMA_SRC_FIXED);
  WaitFrames(3);
  const uint16_t control = REG_DMA_CNT_H(1);
  REG_DMA_CNT_H(1) = 0;
  return BUF_A[0] == sRamp[9] && BUF_A[2] == sRamp[9] && BUF_A[3] == 0 && (control & DMA_ENABLE);
}

// Two repeating HBlank channels armed during VBlank, one halfword per line
// from the ramp: DMA2 reloads its destination every line, so it ends with
// the ramp value of line 159; DMA1 continues and writes the 160 lines in a
// row. Neither runs on the VBlank lines.
static int sHBlankReload;
static int sHBlankContinue;

static void RunHBlankTransfers(void) {
  StopDmas();
  Clear16(BUF_A, 4);
  Clear16(BUF_B, 200);
  WaitFrames(1);
  Dma(2, sRamp, BUF_A, 1, DMA_ENABLE | DMA_REPEAT | DMA_AT_HBLANK | DMA_DEST_RELOAD);
  Dma(1, sRamp, BUF_B, 1, DMA_ENABLE | DMA_REPEAT | DMA_AT_HBLANK | DMA_DEST_INC);
  WaitFrames(1);
  StopDmas();
  sHBlankReload = BUF_A[0] == sRamp[159] && BUF_A[1] == 0;
  int ok = BUF_B[160] == 0;
  for (int i = 0; i < 160; ++i) ok &= BUF_B[i] == sRamp[i];
  sHBlankContinue = ok;
}

// The end-of-transfer interrupt (IF bit 8 + channel) of an immediate DMA3
// and of a VBlank DMA0; channel 2 without its interrupt bit requests none.
static int CheckInterrupts(void) {
  StopDmas();
  WaitFrames(1);
  ClearIrqCounts();
  REG_IE = IRQ_VBLANK | IRQ_DMA(0) | IRQ_DMA(2) | IRQ_DMA(3);
  Dma(3, sRamp, BUF_A, 4, DMA_ENABLE | DMA_IRQ);
  Dma(2, sRamp, BUF_A, 4, DMA_ENABLE);
  Dma(0, sRamp, BUF_A, 4, DMA_ENABLE | DMA_IRQ | DMA_AT_VBLANK);
  WaitFrames(2);
  REG_IE = IRQ_VBLANK;
  return gIrqCounts[11] == 1 && gIrqCounts[8] == 1 && gIrqCounts[10] == 0 && gIrqCounts[9] == 0;
}

// Channel 3 with special timing stays armed and moves nothing.
static int CheckChannel3Special(void) {
  StopDmas();
  Clear16(BUF_A, 4);
  Dma(3, sRamp, BUF_A, 4, DMA_ENABLE | DMA_REPEAT | DMA_SPECIAL);
  WaitFrames(2);
  const uint16_t control = REG_DMA_CNT_H(3);
  StopDmas();
  return BUF_A[0] == 0 && (control & DMA_ENABLE);
}

// A sound FIFO fed by DMA channel `dma` (1: FIFO A, stepped by timer 0;
// 2: FIFO B, stepped by timer 1) while its timer overflows every 2048
// cycles and takes one byte each time; the count-up timer after it counts
// the overflows. Each refill moves 16 bytes and requests the DMA interrupt,
// so the refills keep pace with the bytes taken. The control asks for 16-bit
// units and an incrementing destination: FIFO mode ignores both (the FIFO
// registers are write-only, so what they hold cannot be read back; the pace
// shows whole words arriving). The other channel is armed at the other FIFO,
// whose timer stays stopped, and never runs. The FIFOs are not mixed into the
// output.
static int RunFifo(int dma) {
  const int timer = dma - 1;
  const int other = 3 - dma;
  StopDmas();
  WaitFrames(1);
  ClearIrqCounts();
  REG_SOUNDCNT_H = SOUND_A_RESET | SOUND_B_RESET;
  REG_SOUNDCNT_H = SOUND_B_TIMER1;
  REG_IE = IRQ_VBLANK | IRQ_DMA(1) | IRQ_DMA(2);
  Dma(other, SAMPLES, (volatile void *)(other == 1 ? FIFO_A : FIFO_B), 4,
      DMA_ENABLE | DMA_REPEAT | DMA_SPECIAL | DMA_32 | DMA_DEST_FIXED | DMA_IRQ);
  Dma(dma, SAMPLES, (volatile void *)(dma == 1 ? FIFO_A : FIFO_B), 1,
      DMA_ENABLE | DMA_REPEAT | DMA_SPECIAL | DMA_IRQ | DMA_DEST_INC);
  REG_TMCNT_L(timer + 1) = 0;
  REG_TMCNT_H(timer + 1) = TM_ENABLE | TM_COUNT_UP;
  REG_TMCNT_L(timer) = (uint16_t)(0x10000 - 2048);
  REG_TMCNT_H(timer) = TM_ENABLE | TM_PRESCALE_1;
  WaitFrames(4);
  REG_TMCNT_H(timer) = 0;
  WaitFrames(1);
  const uint32_t taken = REG_TMCNT_L(timer + 1);
  REG_TMCNT_H(timer + 1) = 0;
  const uint32_t refills = gIrqCounts[8 + dma];
  const uint32_t otherRefills = gIrqCounts[8 + other];
  StopDmas();
  REG_SOUNDCNT_H = SOUND_A_RESET | SOUND_B_RESET;
  REG_IE = IRQ_VBLANK;
  const int paced = taken > 500 && refills * 16 + 64 >= taken && refills * 16 <= taken + 48;
  return paced && otherRefills == 0;
}

static void MakeData(void) {
  for (int i = 0; i < RAMP_LENGTH; ++i) sRamp[i] = (uint16_t)(0x100 + i);
  for (int i = 0; i < SAMPLE_BYTES; ++i) SAMPLES[i] = (uint8_t)(0x11 + (i & 0x3F));
}

int main(void) {
  CheckInit();
  MakeData();
  Check(kCheckImmediate16, CheckImmediate16());
  Check(kCheckImmediate32Fill, CheckImmediate32Fill());
  Check(kCheckDecrement, CheckDecrement());
  Check(kCheckCountZero, CheckCountZero());
  Check(kCheckVBlankOnce, CheckVBlankOnce());
  Check(kCheckVBlankRepeat, CheckVBlankRepeat());
  RunHBlankTransfers();
  Check(kCheckHBlankReload, sHBlankReload);
  Check(kCheckHBlankContinue, sHBlankContinue);
  Check(kCheckInterrupts, CheckInterrupts());
  Check(kCheckChannel3Special, CheckChannel3Special());
  Check(kCheckFifoA, RunFifo(1));
  Check(kCheckFifoB, RunFifo(2));
  ShowVerdict(kCheckCount);
  for (;;) WaitFrames(1);
}
