// The four hardware timers: started by their control register, advanced by
// the cycles the CPU reports, in slices of at most 64 cycles. A timer ticks
// from its prescaler, or (timers 1-3 in count-up mode) once per slice in
// which the timer before it overflowed. Overflows reload the counter, may
// request an interrupt and, for timers 0 and 1, step the sound FIFOs.
#include "runtime/hw/bus/gba_bus.h"

#include <algorithm>

#include "runtime/hw/bus/io_registers.h"

namespace gba {
namespace {

constexpr u16 kTimerPrescalerMask = 0x0003;
constexpr u16 kTimerCountUp = 1u << 2;
constexpr u16 kTimerIrqEnable = 1u << 6;
constexpr u16 kTimerEnable = 1u << 7;

// Cycles per tick by control bits 1-0 (1, 64, 256 and 1024), as powers of two.
constexpr u32 kPrescalerShifts[4] = {0, 6, 8, 10};

constexpr u32 kCounterLimit = 0xFFFF;
constexpr u32 kCounterRange = 0x10000;
// With this reload every tick overflows again; the counter stays at the top.
constexpr u16 kReloadEveryTick = 0xFFFF;

// Timers whose overflows clock the sound FIFOs.
constexpr int kSoundTimers = 2;

}  // namespace

void GbaBus::OnTimerRegisterWrite(int timer, u32 field, u16 value) {
  if (field == io::kTimerCntL) {
    timers_[timer].reload = value;  // takes effect at the next reload
  } else {
    OnTimerControlWrite(timer, value);
  }
}

// Starting a timer loads its counter from the reload value.
void GbaBus::OnTimerControlWrite(int timer, u16 value) {
  Timer& t = timers_[timer];
  const bool starting = !(t.control & kTimerEnable) && (value & kTimerEnable);
  t.control = value;
  if (starting) {
    t.counter = t.reload;
    t.prescaleAccumulator = 0;
  }
}

// Timers are visited in order so that each count-up timer sees whether the
// one before it overflowed in this slice.
void GbaBus::StepTimers(u32 cycles) {
  bool carry = false;
  for (int timer = 0; timer < kTimerCount; ++timer) carry = StepTimer(timer, cycles, carry);
}

// Returns whether the timer overflowed (at least once) in this slice.
bool GbaBus::StepTimer(int timer, u32 cycles, bool carryIn) {
  Timer& t = timers_[timer];
  if (!(t.control & kTimerEnable)) return false;

  u32 ticks;
  if (timer > 0 && (t.control & kTimerCountUp)) {
    ticks = carryIn ? 1 : 0;
  } else {
    const u32 shift = kPrescalerShifts[t.control & kTimerPrescalerMask];
    t.prescaleAccumulator += cycles;
    ticks = t.prescaleAccumulator >> shift;
    t.prescaleAccumulator &= (1u << shift) - 1;
  }
  if (ticks == 0) return false;

  u32 value = t.counter + ticks;
  if (value <= kCounterLimit) {
    t.counter = static_cast<u16>(value);
    return false;
  }
  do {
    if (t.control & kTimerIrqEnable) RaiseIrq(static_cast<u16>(kIrqTimer0 << timer));
    value = value + t.reload - kCounterRange;
    if (timer < kSoundTimers) audio_.OnTimerOverflow(timer);
  } while (t.reload != kReloadEveryTick && value > kCounterLimit);
  t.counter = static_cast<u16>(std::min(value, kCounterLimit));
  return true;
}

}  // namespace gba
