// Firmware memory functions: CpuSet / CpuFastSet copies and fills, the
// affine parameter set-up for backgrounds and objects, and BitUnPack.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "runtime/core/bios/bios_functions.h"
#include "runtime/hw/bus/gba_bus.h"

namespace gba::bios {
namespace {

// CpuSet / CpuFastSet control word (r2).
constexpr u32 kCountMask = 0x1FFFFF;  // bits 20-0
constexpr u32 kFillBit = 1u << 24;
constexpr u32 kWordUnitsBit = 1u << 26;
constexpr u32 kFastSetBlockMask = 0x3FFFF8;  // count rounded up to 8 words

constexpr u32 kHalf = ~1u;
constexpr u32 kWord = ~3u;

template <u32 (GbaBus::*Read)(u32), void (GbaBus::*Write)(u32, u32)>
void Transfer(GbaBus& bus, u32 source, u32 dest, u32 count, bool fill, u32 unitSize) {
  const u32 fillValue = fill ? (bus.*Read)(source) : 0;
  for (u32 i = 0; i < count; ++i) {
    const u32 offset = i * unitSize;
    (bus.*Write)(dest + offset, fill ? fillValue : (bus.*Read)(source + offset));
  }
}

void TransferWords(GbaBus& bus, u32 source, u32 dest, u32 count, bool fill) {
  Transfer<&GbaBus::Read32, &GbaBus::Write32>(bus, source & kWord, dest & kWord, count, fill, 4);
}

// The four parameters of a rotation/scaling matrix.
struct AffineMatrix {
  s16 pa, pb, pc, pd;
};

// Only the top 8 bits of the 16-bit angle count: 256 steps per turn.
AffineMatrix RotateScale(u32 angle, s16 scaleX, s16 scaleY) {
  const double radians = ((angle & 0xFFFF) >> 8) * 2.0 * std::numbers::pi / 256.0;
  const double c = std::cos(radians), s = std::sin(radians);
  auto param = [](double v) { return static_cast<s16>(static_cast<s64>(std::round(v))); };
  return {param(c * scaleX), param(-s * scaleX), param(s * scaleY), param(c * scaleY)};
}

s16 ReadS16(GbaBus& bus, u32 addr) { return static_cast<s16>(bus.Read16(addr)); }

// Wrapping 32-bit multiply of two signed 16-bit values' extensions.
u32 Mul(s32 a, s32 b) { return static_cast<u32>(a) * static_cast<u32>(b); }

}  // namespace

void CpuSet(GbaBus& bus, u32 source, u32 dest, u32 control) {
  const u32 count = control & kCountMask;
  const bool fill = (control & kFillBit) != 0;
  if (control & kWordUnitsBit) {
    TransferWords(bus, source, dest, count, fill);
  } else {
    Transfer<&GbaBus::Read16, &GbaBus::Write16>(bus, source & kHalf, dest & kHalf, count, fill, 2);
  }
}

void CpuFastSet(GbaBus& bus, u32 source, u32 dest, u32 control) {
  const u32 count = ((control & kCountMask) + 7) & kFastSetBlockMask;
  TransferWords(bus, source, dest, count, (control & kFillBit) != 0);
}

void BgAffineSet(GbaBus& bus, u32 source, u32 dest, u32 count) {
  count = std::min(count, kMaxAffineEntries);
  for (u32 i = 0; i < count; ++i, source += 20, dest += 16) {
    const u32 centreX = bus.Read32(source);
    const u32 centreY = bus.Read32(source + 4);
    const s32 displayX = ReadS16(bus, source + 8);
    const s32 displayY = ReadS16(bus, source + 10);
    const AffineMatrix m = RotateScale(bus.Read16(source + 16), ReadS16(bus, source + 12), ReadS16(bus, source + 14));
    bus.Write16(dest, static_cast<u16>(m.pa));
    bus.Write16(dest + 2, static_cast<u16>(m.pb));
    bus.Write16(dest + 4, static_cast<u16>(m.pc));
    bus.Write16(dest + 6, static_cast<u16>(m.pd));
    bus.Write32(dest + 8, centreX - (Mul(m.pa, displayX) + Mul(m.pb, displayY)));
    bus.Write32(dest + 12, centreY - (Mul(m.pc, displayX) + Mul(m.pd, displayY)));
  }
}

void ObjAffineSet(GbaBus& bus, u32 source, u32 dest, u32 count, u32 stride) {
  count = std::min(count, kMaxAffineEntries);
  for (u32 i = 0; i < count; ++i, source += 8, dest += 4 * stride) {
    const AffineMatrix m = RotateScale(bus.Read16(source + 4), ReadS16(bus, source), ReadS16(bus, source + 2));
    bus.Write16(dest, static_cast<u16>(m.pa));
    bus.Write16(dest + stride, static_cast<u16>(m.pb));
    bus.Write16(dest + 2 * stride, static_cast<u16>(m.pc));
    bus.Write16(dest + 3 * stride, static_cast<u16>(m.pd));
  }
}

void BitUnPack(GbaBus& bus, u32 source, u32 dest, u32 info) {
  constexpr u32 kZeroUnitsTooBit = 1u << 31;
  const u32 length = bus.Read16(info);
  const u32 sourceWidth = bus.Read8(info + 2);
  const u32 destWidth = bus.Read8(info + 3);
  const u32 offset = bus.Read32(info + 4);
  if (sourceWidth == 0 || destWidth == 0 || length == 0) return;

  const u32 unitMask = sourceWidth >= 32 ? ~0u : (1u << sourceWidth) - 1;
  const u32 addend = offset & ~kZeroUnitsTooBit;
  const bool offsetZeroUnits = (offset & kZeroUnitsTooBit) != 0;
  u32 accumulator = 0;
  u32 position = 0;
  for (u32 i = 0; i < length; ++i) {
    const u32 byte = bus.Read8(source + i);
    for (u32 bit = 0; bit < 8; bit += sourceWidth) {
      const u32 unit = (byte >> bit) & unitMask;
      const u32 value = unit != 0 || offsetZeroUnits ? unit + addend : 0;
      accumulator |= value << position;
      position += destWidth;
      if (position >= 32) {
        bus.Write32(dest, accumulator);
        dest += 4;
        accumulator = 0;
        position = 0;
      }
    }
  }
}

}  // namespace gba::bios
