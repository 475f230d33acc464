// Memory timing: what one access to each region of the address space costs
// in CPU cycles, from the wait-state control register (WAITCNT) and the time
// model the game was converted for. Every executor and the DMA take access
// costs from here, so their timing agrees.
#pragma once

#include <array>

#include "common/gba_types.h"

namespace gba::timing {

// Address regions by bits 27-24 of an address.
constexpr u32 kRegionBios = 0x0;
constexpr u32 kRegionEwram = 0x2;
constexpr u32 kRegionIwram = 0x3;
constexpr u32 kRegionIo = 0x4;
constexpr u32 kRegionPalette = 0x5;
constexpr u32 kRegionVram = 0x6;
constexpr u32 kRegionOam = 0x7;
constexpr u32 kRegionRom0 = 0x8;  // wait state 0: 0x08-0x09, 1: 0x0A-0x0B, 2: 0x0C-0x0D
constexpr u32 kRegionSram = 0xE;  // save memory: 0x0E-0x0F
constexpr u32 kRegionCount = 16;

constexpr u32 RegionOf(u32 addr) { return (addr >> 24) & 0xF; }
constexpr bool IsRomRegion(u32 region) { return region >= kRegionRom0 && region < kRegionSram; }

// How guest time is counted, chosen once for a game when it is loaded.
// kHardware charges what the hardware takes: code fetches and data accesses
// at their wait states, internal cycles, DMA transfers and the firmware's
// code. kFlat charges 2 cycles for every instruction, whatever it does and
// wherever it runs; memory accesses, DMA transfers and firmware calls are
// free and there are no wait states or prefetch timing. The values are
// stored in bundles and exported sources.
enum class TimeModel : u8 { kHardware = 0, kFlat = 1 };
constexpr bool IsKnownTimeModel(u32 code) { return code <= static_cast<u32>(TimeModel::kFlat); }

// The wait-state control register and its prefetch-buffer bit.
constexpr u32 kWaitcntOffset = 0x204;  // from the I/O base
constexpr u16 kWaitcntPrefetch = 1u << 14;

// Cycles of one access of each kind to one region: non-sequential and
// sequential, 16-bit (or 8-bit) and 32-bit. A 32-bit access on a 16-bit bus
// is two accesses, the second sequential.
struct RegionTiming {
  u8 n16;
  u8 s16;
  u8 n32;
  u8 s32;
};

struct MemoryTiming {
  std::array<RegionTiming, kRegionCount> region;
  bool prefetch;  // the cartridge prefetch buffer is on
  TimeModel model;

  constexpr u32 Access(u32 addr, bool wide, bool sequential) const {
    const RegionTiming& t = region[RegionOf(addr)];
    return wide ? (sequential ? t.s32 : t.n32) : (sequential ? t.s16 : t.n16);
  }
};

namespace detail {
constexpr u8 kRomFirstWaits[4] = {4, 3, 2, 8};  // WAITCNT 2-bit non-sequential field, also SRAM
constexpr RegionTiming Bus16(u32 waitsN, u32 waitsS) {
  return {static_cast<u8>(1 + waitsN), static_cast<u8>(1 + waitsS), static_cast<u8>(2 + waitsN + waitsS),
          static_cast<u8>(2 + 2 * waitsS)};
}
constexpr RegionTiming Bus32(u32 waits) {
  return {static_cast<u8>(1 + waits), static_cast<u8>(1 + waits), static_cast<u8>(1 + waits), static_cast<u8>(1 + waits)};
}
}  // namespace detail

// The timing that WAITCNT selects. EWRAM keeps its reset timing of two wait
// states on a 16-bit bus; BIOS, IWRAM, I/O and OAM are 32-bit without waits;
// palette and VRAM are 16-bit without waits; save memory is 8-bit, so every
// access width costs one access. Under the flat model every access costs
// nothing, whatever WAITCNT says.
constexpr MemoryTiming TimingFromWaitcnt(u16 waitcnt, TimeModel model = TimeModel::kHardware) {
  using detail::Bus16;
  using detail::Bus32;
  using detail::kRomFirstWaits;
  MemoryTiming m{};
  m.model = model;
  if (model == TimeModel::kFlat) return m;
  for (auto& r : m.region) r = Bus32(0);  // unmapped areas answer at once
  m.region[kRegionEwram] = Bus16(2, 2);
  m.region[kRegionPalette] = Bus16(0, 0);
  m.region[kRegionVram] = Bus16(0, 0);
  const u32 sram = kRomFirstWaits[waitcnt & 3];
  m.region[kRegionSram] = m.region[kRegionSram + 1] = Bus32(sram);
  const RegionTiming ws0 = Bus16(kRomFirstWaits[(waitcnt >> 2) & 3], (waitcnt >> 4) & 1 ? 1 : 2);
  const RegionTiming ws1 = Bus16(kRomFirstWaits[(waitcnt >> 5) & 3], (waitcnt >> 7) & 1 ? 1 : 4);
  const RegionTiming ws2 = Bus16(kRomFirstWaits[(waitcnt >> 8) & 3], (waitcnt >> 10) & 1 ? 1 : 8);
  m.region[0x8] = m.region[0x9] = ws0;
  m.region[0xA] = m.region[0xB] = ws1;
  m.region[0xC] = m.region[0xD] = ws2;
  m.prefetch = (waitcnt & kWaitcntPrefetch) != 0;
  return m;
}

}  // namespace gba::timing
