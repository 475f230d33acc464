// DMA channels: enabling latches the internal addresses and count; a channel
// with immediate start timing transfers at once, inside the register write.
// Transfers go through the ordinary bus accesses, so register side effects
// (such as feeding a sound FIFO) happen, and cost the CPU no cycles.
#include "runtime/hw/bus/gba_bus.h"

namespace gba {
namespace {

constexpr u16 kDmaEnable = 1u << 15;
constexpr u16 kDmaIrqEnable = 1u << 14;
constexpr u16 kDmaWordUnits = 1u << 10;

constexpr u32 kStartImmediate = 0;

// Address control fields (destination: bits 6-5, source: bits 8-7).
constexpr u32 kAddrIncrement = 0;
constexpr u32 kAddrDecrement = 1;
constexpr u32 kAddrFixed = 2;
constexpr u32 kAddrIncrementReload = 3;  // destination only; the source treats it as fixed

// Per-channel limits on the latched values.
struct DmaLimits {
  u32 sourceMask;
  u32 destMask;
  u16 countMask;
  u32 maxCount;  // used when the count register gives 0
};
constexpr DmaLimits kDmaLimits[kDmaChannels] = {
    {0x07FFFFFF, 0x07FFFFFF, 0x3FFF, 0x4000},
    {0x0FFFFFFF, 0x07FFFFFF, 0x3FFF, 0x4000},
    {0x0FFFFFFF, 0x07FFFFFF, 0x3FFF, 0x4000},
    {0x0FFFFFFF, 0x0FFFFFFF, 0xFFFF, 0x10000},
};

u32 StartTiming(u16 control) { return (control >> 12) & 3; }
u32 SourceControl(u16 control) { return (control >> 7) & 3; }
u32 DestControl(u16 control) { return (control >> 5) & 3; }

u32 StepSource(u32 addr, u32 control, u32 unit) {
  switch (control) {
    case kAddrIncrement: return addr + unit;
    case kAddrDecrement: return addr - unit;
    default: return addr;  // fixed
  }
}

u32 StepDest(u32 addr, u32 control, u32 unit) {
  switch (control) {
    case kAddrIncrement:
    case kAddrIncrementReload: return addr + unit;
    case kAddrDecrement: return addr - unit;
    case kAddrFixed:
    default: return addr;
  }
}

}  // namespace

void GbaBus::OnDmaControlWrite(int channel, u16 value) {
  DmaChannel& dma = dma_[channel];
  const bool enabling = !(dma.control & kDmaEnable) && (value & kDmaEnable);
  dma.control = value;
  if (!enabling) return;
  LatchDma(channel);
  if (StartTiming(value) == kStartImmediate) RunDma(channel);
}

void GbaBus::LatchDma(int channel) {
  DmaChannel& dma = dma_[channel];
  const DmaLimits& limits = kDmaLimits[channel];
  dma.source = dma.sourceRegister & limits.sourceMask;
  dma.dest = dma.destRegister & limits.destMask;
  const u32 count = dma.countRegister & limits.countMask;
  dma.count = count != 0 ? count : limits.maxCount;
}

// Moves the latched count of units. Timed starts (VBlank, HBlank, sound FIFO
// refills) and their repeat reloads are added with the DMA start logic.
void GbaBus::RunDma(int channel) {
  DmaChannel& dma = dma_[channel];
  const bool words = (dma.control & kDmaWordUnits) != 0;
  const u32 unit = words ? 4 : 2;
  const u32 sourceControl = SourceControl(dma.control);
  const u32 destControl = DestControl(dma.control);
  for (u32 i = 0; i < dma.count; ++i) {
    if (words) {
      Write32(dma.dest & ~3u, Read32(dma.source & ~3u));
    } else {
      Write16(dma.dest & ~1u, Read16(dma.source & ~1u));
    }
    dma.source = StepSource(dma.source, sourceControl, unit);
    dma.dest = StepDest(dma.dest, destControl, unit);
  }
  if (dma.control & kDmaIrqEnable) RaiseIrq(static_cast<u16>(kIrqDma0 << channel));
  dma.control &= static_cast<u16>(~kDmaEnable);
}

// Display-timed and FIFO starts come with the DMA unit.
void GbaBus::StartDmas(DmaTiming timing) {}

void GbaBus::RequestFifoDma(int fifo) {}

}  // namespace gba
