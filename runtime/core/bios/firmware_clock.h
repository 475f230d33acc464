// The time the firmware's own code takes, counted the way the ARM7TDMI
// spends it (GBATEK "ARM CPU Instruction Cycle Times"). The firmware runs
// from BIOS, whose 32-bit bus answers every fetch in one cycle, so an
// instruction costs its fetch plus its internal cycles plus its data
// accesses, which cost their regions' timing from WAITCNT. Each firmware
// function counts the instructions its documented algorithm runs, by kind,
// as it goes; ExecSwi charges the total to the CPU (under the hardware time
// model: under the flat one firmware calls are free).
#pragma once


#include "common/gba_types.h"
#include "common/memory_timing.h"
#include "runtime/hw/bus/gba_bus.h"

namespace gba::bios {

// Where the firmware's own tables (the SWI function table, the sine table)
// are read from: BIOS. Only the region matters for the timing.
constexpr u32 kFirmwareTableAddress = 0x00000000;

class FirmwareClock {
 public:
  explicit FirmwareClock(const timing::MemoryTiming& timing) : timing_(timing) {}
  // For code that reaches no memory beside its own.
  FirmwareClock() : FirmwareClock(timing::TimingFromWaitcnt(0)) {}
  explicit FirmwareClock(const GbaBus& bus) : timing_(bus.Timing()) {}

  // `count` data-processing instructions: one fetch each.
  void Ops(u32 count) { cycles_ += count; }
  // A taken branch or a write to r15: 2S + 1N, all from BIOS.
  void Branch() { cycles_ += kBranchCycles; }
  // A multiply: 1S + mI, m = 1-4 by how many of the multiplier's top bytes
  // are not all zeros or all ones.
  void Multiply(u32 multiplier) { cycles_ += 1 + MultiplySteps(multiplier); }
  // One load (1S + 1N + 1I) or store (2N); the N is the data access.
  void Load(u32 addr, bool wide) { cycles_ += 2 + timing_.Access(addr, wide, false); }
  void Store(u32 addr, bool wide) { cycles_ += 1 + timing_.Access(addr, wide, false); }
  // A block load (nS + 1N + 1I) or store ((n-1)S + 2N) of `words` words.
  void LoadBlock(u32 addr, u32 words) { cycles_ += 2 + Burst(addr, words); }
  void StoreBlock(u32 addr, u32 words) { cycles_ += 1 + Burst(addr, words); }
  // Cycles counted elsewhere (another function the firmware calls).
  void Add(u64 cycles) { cycles_ += cycles; }

  u64 Cycles() const { return cycles_; }
  const timing::MemoryTiming& Timing() const { return timing_; }

  static constexpr u32 kBranchCycles = 3;

  static constexpr u32 MultiplySteps(u32 multiplier) {
    u32 steps = 1;
    for (u32 shift = 8; shift < 32; shift += 8, ++steps) {
      const u32 top = multiplier >> shift;
      if (top == 0 || top == (~0u >> shift)) break;
    }
    return steps;
  }

 private:
  u32 Burst(u32 addr, u32 words) const {
    return words == 0 ? 0 : timing_.Access(addr, true, false) + (words - 1) * timing_.Access(addr, true, true);
  }

  timing::MemoryTiming timing_;
  u64 cycles_ = 0;
};

}  // namespace gba::bios
