// A comparable copy of the CPU's architectural state (registers, status
// words, banks and wait state), to show what a call changed.
#pragma once

#include <array>
#include <ostream>

#include "runtime/core/gba_cpu.h"

namespace gba::test {

struct CpuState {
  std::array<u32, 16> r{};
  u32 cpsr = 0;
  std::array<u32, 6> spsr{};
  std::array<u32, 5> bankUsr{}, bankFiq{};
  std::array<u32, 12> pairs{};  // r13/r14 of Usr, Fiq, Irq, Svc, Abt, Und
  u8 halted = 0, intrWaitActive = 0;
  u16 intrWaitMask = 0;

  bool operator==(const CpuState&) const = default;
};

inline CpuState Capture(const GbaCpu& cpu) {
  CpuState s;
  for (int i = 0; i < 16; ++i) s.r[i] = cpu.r[i];
  s.cpsr = cpu.cpsr;
  for (int i = 0; i < 6; ++i) s.spsr[i] = cpu.spsr[i];
  for (int i = 0; i < 5; ++i) s.bankUsr[i] = cpu.bankUsr[i], s.bankFiq[i] = cpu.bankFiq[i];
  s.pairs = {cpu.r13Usr, cpu.r14Usr, cpu.r13Fiq, cpu.r14Fiq, cpu.r13Irq, cpu.r14Irq,
             cpu.r13Svc, cpu.r14Svc, cpu.r13Abt, cpu.r14Abt, cpu.r13Und, cpu.r14Und};
  // The bank fields of the current mode are stale copies (its registers live
  // in r), so they do not count.
  const u32 mode = cpu.cpsr & kModeMask;
  (mode == kModeFiq ? s.bankFiq : s.bankUsr).fill(0);
  int pair = 0;  // User, System and unknown modes
  switch (mode) {
    case kModeFiq: pair = 1; break;
    case kModeIrq: pair = 2; break;
    case kModeSupervisor: pair = 3; break;
    case kModeAbort: pair = 4; break;
    case kModeUndefined: pair = 5; break;
  }
  s.pairs[2 * pair] = s.pairs[2 * pair + 1] = 0;
  s.halted = cpu.halted;
  s.intrWaitActive = cpu.intrWaitActive;
  s.intrWaitMask = cpu.intrWaitMask;
  return s;
}

// The state after an interrupt entry and its return: the IRQ bank keeps
// the saved status and the return link (the interrupted pc + 4), as after
// any exception; nothing the interrupted code can see changes.
inline CpuState AfterIrqRound(CpuState s) {
  s.spsr[2] = s.cpsr;
  s.pairs[5] = s.r[15] + 4;
  return s;
}

inline std::ostream& operator<<(std::ostream& os, const CpuState& s) {
  os << std::hex << "cpsr=" << s.cpsr;
  for (int i = 0; i < 16; ++i) os << " r" << std::dec << i << "=" << std::hex << s.r[i];
  os << " spsr_irq=" << s.spsr[2] << " r13irq=" << s.pairs[4] << " r14irq=" << s.pairs[5]
     << " halted=" << int{s.halted} << " wait=" << int{s.intrWaitActive} << " mask=" << s.intrWaitMask;
  return os << std::dec;
}

}  // namespace gba::test
