// Firmware memory functions: CpuSet / CpuFastSet copies and fills, the
// affine parameter set-up for backgrounds and objects, and BitUnPack. Each
// counts its time on a FirmwareClock, loop by loop as the firmware runs it.
#include <algorithm>
#include <functional>
#include <cmath>
#include <numbers>

#include "runtime/core/bios/bios_functions.h"
#include "runtime/core/bios/firmware_clock.h"
#include "runtime/hw/bus/gba_bus.h"

namespace gba::bios {
namespace {

// CpuSet / CpuFastSet control word (r2).
constexpr u32 kCountMask = 0x1FFFFF;  // bits 20-0
constexpr u32 kFillBit = 1u << 24;
constexpr u32 kWordUnitsBit = 1u << 26;
constexpr u32 kFastSetBlockMask = 0x3FFFF8;  // count rounded up to 8 words

// Instructions outside the loops: decoding the control word and checking
// the addresses on entry, the return at the end.
constexpr u32 kSetSetupOps = 12;
constexpr u32 kSetSetupBranches = 2;
// CpuFastSet moves eight words per block load and store.
constexpr u32 kFastSetBlockWords = 8;
// The affine functions' set-up, and per entry: the angle turned into a
// table index, the products scaled back (4 shifts, 1 negation), the pointer
// and count updates.
constexpr u32 kAffineSetupOps = 6;
constexpr u32 kAffineAngleOps = 2;
constexpr u32 kAffineScaleOps = 5;
constexpr u32 kAffineLoopOps = 3;
constexpr u32 kAffinePointOps = 4;  // a background's start point: two sums, two differences
// BitUnPack: reading the info block, per source unit the extract, zero
// test, offset, shift into place and position update, per word the reset.
constexpr u32 kUnpackSetupOps = 8;
constexpr u32 kUnpackUnitOps = 7;
constexpr u32 kUnpackByteOps = 2;
constexpr u32 kUnpackWordOps = 2;

// The copy functions refuse sources in the firmware's own area and the
// unused space next to it (the firmware checks the address first).
bool ProtectedSource(u32 source) { return (source & 0x0E000000) == 0; }

// A halfword load from an odd address rotates the halfword; the store keeps
// its low 16 bits, the addressed byte.
u32 ReadHalfwordRotated(GbaBus& bus, u32 addr) { return (bus.Read16(addr) >> (8 * (addr & 1))) & 0xFFFF; }

void SetSetup(FirmwareClock& clock) {
  clock.Ops(kSetSetupOps);
  for (u32 i = 0; i < kSetSetupBranches; ++i) clock.Branch();
}

// CpuSet's loops: load, store, count, branch back per unit; a fill loads
// once and stores per unit.
// The addresses go to the bus as they are: the 16- and 32-bit memories
// ignore their low bits, the 8-bit save memory answers at the byte named.
template <auto Read, void (GbaBus::*Write)(u32, u32)>
void Transfer(GbaBus& bus, FirmwareClock& clock, u32 source, u32 dest, u32 count, bool fill, u32 unitSize) {
  const bool wide = unitSize == 4;
  const u32 fillValue = fill ? std::invoke(Read, bus, source) : 0;
  if (fill) clock.Load(source, wide);
  for (u32 i = 0; i < count; ++i) {
    const u32 offset = i * unitSize;
    if (!fill) clock.Load(source + offset, wide);
    (bus.*Write)(dest + offset, fill ? fillValue : std::invoke(Read, bus, source + offset));
    clock.Store(dest + offset, wide);
    clock.Ops(1);
    clock.Branch();
  }
}

// The four parameters of a rotation/scaling matrix.
struct AffineMatrix {
  s16 pa, pb, pc, pd;
};

// The firmware's sine table: 256 steps per turn, sin x 0x4000 truncated
// toward zero (no entry lies within 0.003 of a whole number, so double
// precision gives exactly its values).
constexpr int kSineShift = 14;
constexpr u32 kSineSteps = 256;
constexpr u32 kQuarterTurn = kSineSteps / 4;

s32 FirmwareSine(u32 step) {
  const double radians = static_cast<double>(step % kSineSteps) * 2.0 * std::numbers::pi / kSineSteps;
  return static_cast<s32>(std::sin(radians) * (1 << kSineShift));
}

// Only the top 8 bits of the 16-bit angle count. Each parameter is a scale
// times the table's sine or cosine, shifted back arithmetically (so
// truncated toward minus infinity), as the firmware computes it.
AffineMatrix RotateScale(u32 angle, s16 scaleX, s16 scaleY) {
  const u32 step = (angle & 0xFFFF) >> 8;
  const s32 sine = FirmwareSine(step), cosine = FirmwareSine(step + kQuarterTurn);
  auto param = [](s32 product) { return static_cast<s16>(product >> kSineShift); };
  return {param(scaleX * cosine), param(-(scaleX * sine)), param(scaleY * sine), param(scaleY * cosine)};
}

s16 ReadS16(GbaBus& bus, u32 addr) { return static_cast<s16>(bus.Read16(addr)); }

// Wrapping 32-bit multiply of two signed 16-bit values' extensions.
u32 Mul(s32 a, s32 b) { return static_cast<u32>(a) * static_cast<u32>(b); }

// One rotation: the angle's table index, sine and cosine from the firmware's
// table, the four products of sine and cosine by the scales, scaled back.
void CountRotateScale(FirmwareClock& clock, s16 scaleX, s16 scaleY) {
  clock.Ops(kAffineAngleOps);
  clock.Load(kFirmwareTableAddress, false);
  clock.Load(kFirmwareTableAddress, false);
  for (s16 scale : {scaleX, scaleX, scaleY, scaleY}) clock.Multiply(static_cast<u32>(s32{scale}));
  clock.Ops(kAffineScaleOps);
}

// A background's start point: the matrix times the display point, and the
// sums taken from the centre.
void CountStartPoint(FirmwareClock& clock, s32 displayX, s32 displayY) {
  for (s32 point : {displayX, displayY, displayX, displayY}) clock.Multiply(static_cast<u32>(point));
  clock.Ops(kAffinePointOps);
}

}  // namespace

u64 CpuSet(GbaBus& bus, u32 source, u32 dest, u32 control) {
  FirmwareClock clock(bus);
  SetSetup(clock);
  if (ProtectedSource(source)) return clock.Cycles();
  const u32 count = control & kCountMask;
  const bool fill = (control & kFillBit) != 0;
  if (control & kWordUnitsBit) {
    Transfer<&GbaBus::Read32, &GbaBus::Write32>(bus, clock, source, dest, count, fill, 4);
  } else {
    Transfer<&ReadHalfwordRotated, &GbaBus::Write16>(bus, clock, source, dest, count, fill, 2);
  }
  return clock.Cycles();
}

// Blocks of eight words: one block load and one block store (a fill loads
// the value once and copies it into the eight registers), count, branch.
u64 CpuFastSet(GbaBus& bus, u32 source, u32 dest, u32 control) {
  FirmwareClock clock(bus);
  SetSetup(clock);
  if (ProtectedSource(source)) return clock.Cycles();
  const u32 count = ((control & kCountMask) + 7) & kFastSetBlockMask;
  const bool fill = (control & kFillBit) != 0;
  const u32 fillValue = fill ? bus.Read32(source) : 0;
  if (fill) {
    clock.Load(source, true);
    clock.Ops(kFastSetBlockWords - 1);
  }
  for (u32 i = 0; i < count; ++i) {
    const u32 offset = 4 * i;
    bus.Write32(dest + offset, fill ? fillValue : bus.Read32(source + offset));
    if (i % kFastSetBlockWords != 0) continue;
    if (!fill) clock.LoadBlock(source + offset, kFastSetBlockWords);
    clock.StoreBlock(dest + offset, kFastSetBlockWords);
    clock.Ops(1);
    clock.Branch();
  }
  return clock.Cycles();
}

// Per entry: two word and five halfword loads, the sine and cosine from the
// table, four products for the matrix and four for the start point, two
// additions and two subtractions, four halfword and two word stores.
u64 BgAffineSet(GbaBus& bus, u32 source, u32 dest, u32 count) {
  FirmwareClock clock(bus);
  clock.Ops(kAffineSetupOps);
  count = std::min(count, kMaxAffineEntries);
  for (u32 i = 0; i < count; ++i, source += 20, dest += 16) {
    const u32 centreX = bus.Read32(source);
    const u32 centreY = bus.Read32(source + 4);
    const s32 displayX = ReadS16(bus, source + 8);
    const s32 displayY = ReadS16(bus, source + 10);
    const s16 scaleX = ReadS16(bus, source + 12), scaleY = ReadS16(bus, source + 14);
    const AffineMatrix m = RotateScale(bus.Read16(source + 16), scaleX, scaleY);
    bus.Write16(dest, static_cast<u16>(m.pa));
    bus.Write16(dest + 2, static_cast<u16>(m.pb));
    bus.Write16(dest + 4, static_cast<u16>(m.pc));
    bus.Write16(dest + 6, static_cast<u16>(m.pd));
    bus.Write32(dest + 8, centreX - (Mul(m.pa, displayX) + Mul(m.pb, displayY)));
    bus.Write32(dest + 12, centreY - (Mul(m.pc, displayX) + Mul(m.pd, displayY)));
    clock.Load(source, true);
    clock.Load(source + 4, true);
    for (u32 field = 8; field <= 16; field += 2) clock.Load(source + field, false);
    CountRotateScale(clock, scaleX, scaleY);
    CountStartPoint(clock, displayX, displayY);
    for (u32 field = 0; field < 8; field += 2) clock.Store(dest + field, false);
    clock.Store(dest + 8, true);
    clock.Store(dest + 12, true);
    clock.Ops(kAffineLoopOps);
    clock.Branch();
  }
  return clock.Cycles();
}

// Per entry: three halfword loads, the table, four products, four halfword
// stores a stride apart.
u64 ObjAffineSet(GbaBus& bus, u32 source, u32 dest, u32 count, u32 stride) {
  FirmwareClock clock(bus);
  clock.Ops(kAffineSetupOps);
  count = std::min(count, kMaxAffineEntries);
  for (u32 i = 0; i < count; ++i, source += 8, dest += 4 * stride) {
    const s16 scaleX = ReadS16(bus, source), scaleY = ReadS16(bus, source + 2);
    const AffineMatrix m = RotateScale(bus.Read16(source + 4), scaleX, scaleY);
    bus.Write16(dest, static_cast<u16>(m.pa));
    bus.Write16(dest + stride, static_cast<u16>(m.pb));
    bus.Write16(dest + 2 * stride, static_cast<u16>(m.pc));
    bus.Write16(dest + 3 * stride, static_cast<u16>(m.pd));
    for (u32 field = 0; field <= 4; field += 2) clock.Load(source + field, false);
    CountRotateScale(clock, scaleX, scaleY);
    for (u32 k = 0; k < 4; ++k) clock.Store(dest + k * stride, false);
    clock.Ops(kAffineLoopOps);
    clock.Branch();
  }
  return clock.Cycles();
}

// Per source byte a load and the loop; per unit the arithmetic and the
// inner loop; per finished word a store.
u64 BitUnPack(GbaBus& bus, u32 source, u32 dest, u32 info) {
  constexpr u32 kZeroUnitsTooBit = 1u << 31;
  FirmwareClock clock(bus);
  const u32 length = bus.Read16(info);
  const u32 sourceWidth = bus.Read8(info + 2);
  const u32 destWidth = bus.Read8(info + 3);
  const u32 offset = bus.Read32(info + 4);
  clock.Load(info, false);
  clock.Load(info + 2, false);
  clock.Load(info + 3, false);
  clock.Load(info + 4, true);
  clock.Ops(kUnpackSetupOps);
  if (sourceWidth == 0 || destWidth == 0 || length == 0) return clock.Cycles();

  const u32 unitMask = sourceWidth >= 32 ? ~0u : (1u << sourceWidth) - 1;
  const u32 addend = offset & ~kZeroUnitsTooBit;
  const bool offsetZeroUnits = (offset & kZeroUnitsTooBit) != 0;
  u32 accumulator = 0;
  u32 position = 0;
  for (u32 i = 0; i < length; ++i) {
    const u32 byte = bus.Read8(source + i);
    clock.Load(source + i, false);
    clock.Ops(kUnpackByteOps);
    clock.Branch();
    for (u32 bit = 0; bit < 8; bit += sourceWidth) {
      const u32 unit = (byte >> bit) & unitMask;
      const u32 value = unit != 0 || offsetZeroUnits ? unit + addend : 0;
      accumulator |= value << position;
      position += destWidth;
      clock.Ops(kUnpackUnitOps);
      clock.Branch();
      if (position >= 32) {
        bus.Write32(dest, accumulator);
        clock.Store(dest, true);
        clock.Ops(kUnpackWordOps);
        dest += 4;
        accumulator = 0;
        position = 0;
      }
    }
  }
  return clock.Cycles();
}

}  // namespace gba::bios
