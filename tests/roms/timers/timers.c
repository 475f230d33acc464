// Timer checks run from inside the machine: tick rates of the prescalers over
// one frame (280,896 cycles), overflow reload, interrupts per timer, count-up
// chains, interrupt waits on a timer, and the register rules for reloads.
// Every measurement spans whole frames or polls, so it does not depend on
// where interrupts are taken. The verdict is shown by ShowVerdict.
#include "hw_check.h"

enum {
  kCheckFrameTicks,
  kCheckPrescalers,
  kCheckPrescalerOne,
  kCheckOverflowReload,
  kCheckOverflowIrqs,
  kCheckCountUp,
  kCheckIrqBits,
  kCheckIntrWait,
  kCheckReloadWrite,
  kCheckTimerZeroCountUp,
  kCheckCount
};

// Ticks of each prescaler in one frame.
#define FRAME_TICKS_1024 274  // 280896 / 1024
#define FRAME_TICKS_256 1097
#define FRAME_TICKS_64 4389

static void StopTimers(void) {
  for (int n = 0; n < 4; ++n) REG_TMCNT_H(n) = 0;
  REG_IE = IRQ_VBLANK;
  REG_IF = 0xFFFF & ~IRQ_VBLANK;
}

// Starts timer n at `start`, then sets `reload` for its overflows.
static void StartTimer(int n, uint16_t control, uint16_t start, uint16_t reload) {
  REG_TMCNT_L(n) = start;
  REG_TMCNT_H(n) = control | TM_ENABLE;
  REG_TMCNT_L(n) = reload;
}

static int Within(uint32_t value, uint32_t low, uint32_t high) { return value >= low && value <= high; }

// A 1024-cycle timer advances 274 ticks from one VBlank to the next.
static int CheckFrameTicks(void) {
  StopTimers();
  WaitFrames(1);
  StartTimer(3, TM_PRESCALE_1024, 0, 0);
  const uint16_t before = REG_TMCNT_L(3);
  WaitFrames(1);
  const uint16_t ticks = (uint16_t)(REG_TMCNT_L(3) - before);
  return Within(ticks, FRAME_TICKS_1024 - 4, FRAME_TICKS_1024 + 1);
}

// Timers 1 and 2 with prescalers 64 and 256 over the same frame.
static int CheckPrescalers(void) {
  StopTimers();
  WaitFrames(1);
  StartTimer(1, TM_PRESCALE_64, 0, 0);
  StartTimer(2, TM_PRESCALE_256, 0, 0);
  WaitFrames(1);
  const uint16_t ticks64 = REG_TMCNT_L(1);
  const uint16_t ticks256 = REG_TMCNT_L(2);
  return Within(ticks64, FRAME_TICKS_64 - 60, FRAME_TICKS_64 + 4) &&
         Within(ticks256, FRAME_TICKS_256 - 15, FRAME_TICKS_256 + 1);
}

// Prescaler 1 against prescaler 64, started together: 64 ticks per tick.
static int CheckPrescalerOne(void) {
  StopTimers();
  WaitFrames(1);
  REG_TMCNT_L(0) = 0;
  REG_TMCNT_L(1) = 0;
  REG_TMCNT_H(1) = TM_ENABLE | TM_PRESCALE_64;
  REG_TMCNT_H(0) = TM_ENABLE | TM_PRESCALE_1;
  while (REG_TMCNT_L(1) < 100) {
  }
  const uint32_t fast = REG_TMCNT_L(0);
  const uint32_t slow = REG_TMCNT_L(1);
  return slow < 300 && Within(fast + 256, slow * 64, slow * 64 + 64 + 512);
}

// Timer 2 (1024 cycles per tick) overflows 16 ticks after its start and
// then counts from its reload value: 274 - 16 = 258 ticks past 0xF000.
static int CheckOverflowReload(void) {
  StopTimers();
  WaitFrames(1);
  StartTimer(2, TM_PRESCALE_1024, 0xFFF0, 0xF000);
  WaitFrames(1);
  return Within(REG_TMCNT_L(2), 0xF000 + 258 - 4, 0xF000 + 258 + 1);
}

// Timer 0 overflows every 399 ticks of 64 cycles, 11 times per frame; timer 1
// counts its overflows. After 6 frames the handler has seen about 66; with
// timer 0 stopped, timer 1 holds exactly the number of interrupts.
static uint32_t sOverflowIrqs;
static uint32_t sCountedOverflows;

static void RunOverflowChain(void) {
  StopTimers();
  WaitFrames(1);
  ClearIrqCounts();
  REG_IE = IRQ_VBLANK | IRQ_TIMER(0);
  StartTimer(1, TM_COUNT_UP, 0, 0);
  StartTimer(2, TM_COUNT_UP, 0, 0);  // behind timer 1, which never overflows
  StartTimer(0, TM_PRESCALE_64 | TM_IRQ, (uint16_t)(0x10000 - 399), (uint16_t)(0x10000 - 399));
  WaitFrames(6);
  REG_TMCNT_H(0) = 0;
  WaitFrames(1);
  sOverflowIrqs = gIrqCounts[3];
  sCountedOverflows = REG_TMCNT_L(1) | (uint32_t)REG_TMCNT_L(2) << 16;
}

static int CheckOverflowIrqs(void) { return Within(sOverflowIrqs, 66 - 2, 66 + 1); }

static int CheckCountUp(void) { return sCountedOverflows == sOverflowIrqs && sOverflowIrqs != 0; }

// Each timer with its interrupt enabled requests only its own bit (3 + n);
// timer 3 overflowing without its interrupt bit leaves IF bit 6 alone.
static int CheckIrqBits(void) {
  int ok = 1;
  for (int n = 0; n < 4; ++n) {
    StopTimers();
    WaitFrames(1);
    ClearIrqCounts();
    REG_IE = IRQ_VBLANK | IRQ_TIMER(n);
    StartTimer(n, TM_PRESCALE_1 | TM_IRQ, 0xF000, 0xF000);  // every 4096 cycles
    WaitFrames(1);
    REG_TMCNT_H(n) = 0;
    WaitFrames(1);
    for (int m = 0; m < 4; ++m) {
      const uint32_t count = gIrqCounts[3 + m];
      if (m == n ? !Within(count, 60, 70) : count != 0) ok = 0;
    }
  }
  StopTimers();
  ClearIrqCounts();
  StartTimer(3, TM_PRESCALE_1, 0xFF00, 0xFF00);
  WaitFrames(1);
  REG_TMCNT_H(3) = 0;
  if ((REG_IF & IRQ_TIMER(3)) != 0) ok = 0;
  StartTimer(3, TM_PRESCALE_1 | TM_IRQ, 0xFF00, 0xFF00);  // requested, not enabled in IE
  WaitFrames(1);
  REG_TMCNT_H(3) = 0;
  if ((REG_IF & IRQ_TIMER(3)) == 0 || gIrqCounts[6] != 0) ok = 0;
  REG_IF = IRQ_TIMER(3);
  if ((REG_IF & IRQ_TIMER(3)) != 0) ok = 0;
  return ok;
}

// IntrWait on timer 3's interrupt returns after its first overflow, 100
// ticks of 1024 cycles after the start, while VBlank interrupts go on.
static int CheckIntrWait(void) {
  StopTimers();
  WaitFrames(1);
  ClearIrqCounts();
  REG_IE = IRQ_VBLANK | IRQ_TIMER(3);
  StartTimer(3, TM_PRESCALE_1024 | TM_IRQ, (uint16_t)(0x10000 - 100), (uint16_t)(0x10000 - 100));
  IntrWait(1, IRQ_TIMER(3));
  const uint16_t counter = REG_TMCNT_L(3);
  REG_TMCNT_H(3) = 0;
  const uint32_t timerIrqs = gIrqCounts[6];
  const uint32_t vblanks = gIrqCounts[0];
  return timerIrqs == 1 && counter >= 0x10000 - 100 && counter < 0x10000 - 90 && vblanks == 0;
}

// Writing CNT_L while the timer runs changes only the next reload; enabling
// again while enabled does not reload; stopping and starting does.
static int CheckReloadWrite(void) {
  StopTimers();
  WaitFrames(1);
  StartTimer(3, TM_PRESCALE_1024, 0x1000, 0x1000);
  WaitFrames(1);
  const uint16_t before = REG_TMCNT_L(3);
  REG_TMCNT_L(3) = 0x8000;
  const uint16_t after = REG_TMCNT_L(3);
  int ok = before > 0x1000 + 100 && before < 0x2000 && (uint16_t)(after - before) <= 1;
  REG_TMCNT_H(3) = TM_ENABLE | TM_PRESCALE_1024;  // already running
  if ((uint16_t)(REG_TMCNT_L(3) - before) > 2) ok = 0;
  REG_TMCNT_H(3) = 0;
  REG_TMCNT_H(3) = TM_ENABLE | TM_PRESCALE_1024;
  if (REG_TMCNT_L(3) > 0x8001 || REG_TMCNT_L(3) < 0x8000) ok = 0;
  REG_TMCNT_H(3) = 0;
  return ok;
}

// Timer 0 has no timer before it: with the count-up bit it still ticks.
static int CheckTimerZeroCountUp(void) {
  StopTimers();
  WaitFrames(1);
  StartTimer(0, TM_PRESCALE_1024 | TM_COUNT_UP, 0, 0);
  WaitFrames(1);
  return Within(REG_TMCNT_L(0), FRAME_TICKS_1024 - 4, FRAME_TICKS_1024 + 1);
}

int main(void) {
  CheckInit();
  Check(kCheckFrameTicks, CheckFrameTicks());
  Check(kCheckPrescalers, CheckPrescalers());
  Check(kCheckPrescalerOne, CheckPrescalerOne());
  Check(kCheckOverflowReload, CheckOverflowReload());
  RunOverflowChain();
  Check(kCheckOverflowIrqs, CheckOverflowIrqs());
  Check(kCheckCountUp, CheckCountUp());
  Check(kCheckIrqBits, CheckIrqBits());
  Check(kCheckIntrWait, CheckIntrWait());
  Check(kCheckReloadWrite, CheckReloadWrite());
  Check(kCheckTimerZeroCountUp, CheckTimerZeroCountUp());
  StopTimers();
  ShowVerdict(kCheckCount);
  for (;;) WaitFrames(1);
}
