// Exact timing seen from inside the machine: a timer read a fixed number of
// instructions after its start (ARM and Thumb ROM code, work-RAM code), a
// count-up timer behind a timer that overflows on every cycle, and a halted
// CPU woken by a timer interrupt. The counts are exact, so
// they only hold when the hardware is brought up to the CPU's cycle at each
// register access and interrupts are taken where they fall due. The verdict
// is shown by ShowVerdict.
#include "../timers/hw_check.h"

enum {
  kCheckArmRead,
  kCheckThumbRead,
  kCheckIwramRead,
  kCheckCountUp,
  kCheckHaltWake,
  kCheckCount
};

uint32_t ArmTimerRead(void);
uint32_t ThumbTimerRead(void);
uint32_t ArmCountUpRead(void);
__attribute__((long_call)) uint32_t IwramTimerRead(void);
__attribute__((long_call)) uint32_t IwramHaltWake(void);

// WAITCNT keeps its reset value: a ROM halfword takes 4 wait states
// non-sequential, 2 sequential; IWRAM and I/O take none. A timer is started
// at its start's access and counts from TIMER_START_DELAY cycles later; from
// the start to the read: the rest of the strh (the fetch after a store,
// non-sequential), five nops (sequential fetches) and the ldrh's own access
// to the timer.
#define TIMER_START_DELAY 2u
#define ARM_ROM_DISTANCE (8u + 5u * 6u + 1u - TIMER_START_DELAY)
#define THUMB_ROM_DISTANCE (5u + 5u * 3u + 1u - TIMER_START_DELAY)
#define IWRAM_DISTANCE (1u + 5u * 1u + 1u - TIMER_START_DELAY)
// The overflow's request reaches the halted CPU 4 cycles after it (and wakes
// it); the firmware's interrupt entry takes 20 cycles from there (the vector
// and its branch, the six registers pushed to internal work RAM, the handler
// pointer loaded, the handler's first fetches); the handler's first
// instruction reads the counter at its access, one cycle after it starts.
#define IRQ_LATENCY 4u
#define WAKE_COUNTER (0xFF9Bu + IRQ_LATENCY + 20u + 1u)

// The reads run with interrupts off, so none lands between start and read.
static uint32_t Quiet(uint32_t (*read)(void)) {
  REG_IME = 0;
  const uint32_t value = read();
  REG_IME = 1;
  return value;
}

int main(void) {
  CheckInit();
  WaitFrames(1);
  Check(kCheckArmRead, Quiet(ArmTimerRead) == ARM_ROM_DISTANCE);
  Check(kCheckThumbRead, Quiet(ThumbTimerRead) == THUMB_ROM_DISTANCE);
  Check(kCheckIwramRead, Quiet(IwramTimerRead) == IWRAM_DISTANCE);
  Check(kCheckCountUp, Quiet(ArmCountUpRead) == ARM_ROM_DISTANCE);
  Check(kCheckHaltWake, (IwramHaltWake() & 0xFFFFu) == WAKE_COUNTER);
  ShowVerdict(kCheckCount);
  for (;;) WaitFrames(1);
}
