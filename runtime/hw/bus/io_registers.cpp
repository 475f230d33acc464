// The I/O register space: which registers read from unit state instead of
// the register array, and where each register write is routed. Every side
// effect is defined once, on halfword writes; byte writes are merged into
// the halfword first and word writes are split (except the sound FIFOs).
#include "runtime/hw/bus/io_registers.h"

#include <cstring>

#include "runtime/hw/bus/gba_bus.h"
#include "runtime/hw/sound/psg.h"

namespace gba {
namespace {

constexpr u32 kHalfwordOffsetMask = 0x3FE;

constexpr u16 kDispStatFlags = 0x0007;  // VBlank, HBlank, VCount match: owned by the frame schedule
constexpr u16 kSoundCntHResetA = 1u << 11;
constexpr u16 kSoundCntHResetB = 1u << 15;
constexpr u16 kSoundCntHStored = 0x770F;
constexpr u16 kSoundCntXMasterEnable = 1u << 7;
constexpr u16 kSoundBiasStored = 0xC3FF;  // bias level and amplitude resolution

bool IsToneRegister(u32 offset) { return offset >= io::kSound1CntL && offset < io::kToneEnd; }
bool IsWaveRam(u32 offset) { return offset >= io::kWaveRam && offset < io::kWaveRamEnd; }
// Registers whose bit 15 starts a channel: the bit is acted on, not stored.
bool HasStartBit(u32 offset) {
  return offset == io::kSound1CntX || offset == io::kSound2CntH || offset == io::kSound3CntX ||
         offset == io::kSound4CntH;
}

// A reference point register holds a 28-bit signed value.
s32 SignExtend28(u32 value) { return static_cast<s32>(value << 4) >> 4; }

}  // namespace

u16 GbaBus::StoredIo16(u32 offset) const {
  u16 v;
  std::memcpy(&v, &mem_->io[offset], sizeof v);
  return v;
}

void GbaBus::StoreIo16(u32 offset, u16 value) { std::memcpy(&mem_->io[offset], &value, sizeof value); }

// Timer counters, interrupt requests (timer overflows, FIFO DMA) and DMA
// control (a FIFO transfer without repeat switches its channel off).
bool GbaBus::ChangesWithTime(u32 offset) {
  offset &= kHalfwordOffsetMask;
  return (offset >= io::kTm0CntL && offset < io::kTimerEnd) || (offset >= io::kDma0Sad && offset < io::kDmaEnd) ||
         offset == io::kIf;
}

u16 GbaBus::ReadIo16(u32 offset) {
  offset &= kHalfwordOffsetMask;
  switch (offset) {
    case io::kDma0Sad + io::kDmaCntH:
    case io::kDma0Sad + io::kDmaStride + io::kDmaCntH:
    case io::kDma0Sad + 2 * io::kDmaStride + io::kDmaCntH:
    case io::kDma0Sad + 3 * io::kDmaStride + io::kDmaCntH:
      return dma_[(offset - io::kDma0Sad) / io::kDmaStride].control;
    case io::kTm0CntL:
    case io::kTm0CntL + io::kTimerStride:
    case io::kTm0CntL + 2 * io::kTimerStride:
    case io::kTm0CntL + 3 * io::kTimerStride:
      CatchUpTimers();
      return timers_[(offset - io::kTm0CntL) / io::kTimerStride].counter;
    case io::kTm0CntL + io::kTimerCntH:
    case io::kTm0CntL + io::kTimerStride + io::kTimerCntH:
    case io::kTm0CntL + 2 * io::kTimerStride + io::kTimerCntH:
    case io::kTm0CntL + 3 * io::kTimerStride + io::kTimerCntH:
      return timers_[(offset - io::kTm0CntL) / io::kTimerStride].control;
    case io::kKeyInput: return keyInput_;
    case io::kIe: return irq_.enable;
    case io::kIf: return irq_.request;
    case io::kIme: return irq_.master;
    case io::kPostFlg: return postFlag_;
    case io::kSoundCntX: return static_cast<u16>(StoredIo16(offset) | audio_.psg.ActiveFlags());
    default:
      if (IsWaveRam(offset)) return audio_.psg.ReadWave(offset);
      return StoredIo16(offset);
  }
}

void GbaBus::WriteIo16(u32 offset, u16 value) {
  offset &= kHalfwordOffsetMask;
  if (offset >= io::kDma0Sad && offset < io::kDmaEnd) {
    StoreIo16(offset, value);
    const u32 relative = offset - io::kDma0Sad;
    OnDmaRegisterWrite(static_cast<int>(relative / io::kDmaStride), relative % io::kDmaStride, value);
    return;
  }
  if (offset >= io::kTm0CntL && offset < io::kTimerEnd) {
    StoreIo16(offset, value);
    const u32 relative = offset - io::kTm0CntL;
    OnTimerRegisterWrite(static_cast<int>(relative / io::kTimerStride), relative % io::kTimerStride, value);
    return;
  }
  if (IsToneRegister(offset)) {
    OnToneRegisterWrite(offset, value);
    return;
  }
  if (IsWaveRam(offset)) {
    audio_.psg.WriteWave(offset, value);
    return;
  }
  switch (offset) {
    case io::kDispStat: OnDisplayStatusWrite(value); return;
    case io::kVCount: return;
    case io::kBg2X: case io::kBg2X + 2:
    case io::kBg2Y: case io::kBg2Y + 2:
    case io::kBg3X: case io::kBg3X + 2:
    case io::kBg3Y: case io::kBg3Y + 2:
      StoreIo16(offset, value);
      OnReferencePointWrite(offset & ~3u);
      return;
    case io::kSoundCntH: OnSoundControlWrite(value); return;
    case io::kSoundCntX: OnSoundMasterWrite(value); return;
    case io::kSoundBias: StoreIo16(offset, value & kSoundBiasStored); return;
    case io::kKeyCnt:
      StoreIo16(offset, value);
      CheckKeypadIrq();
      return;
    // The interrupt registers decide whether an interrupt can be taken, which
    // the dispatcher checks: the CPU goes back to it after this instruction.
    case io::kIe:
      StoreIo16(offset, value);
      irq_.enable = value;
      EndCpuSlice();
      return;
    case io::kIf:
      StoreIo16(offset, value);
      irq_.request &= static_cast<u16>(~value);
      EndCpuSlice();
      return;
    case io::kIme:
      StoreIo16(offset, value);
      irq_.master = value & 1;
      EndCpuSlice();
      return;
    case io::kPostFlg: OnPostBootWrite(value); return;
    // The CPU takes the new timing when it is back at the dispatcher, after
    // this instruction.
    case timing::kWaitcntOffset:
      StoreIo16(offset, value);
      timing_ = timing::TimingFromWaitcnt(value, timing_.model);
      costsStale_ = true;
      EndCpuSlice();
      return;
    default: StoreIo16(offset, value); return;
  }
}

void GbaBus::WriteIo8(u32 offset, u8 value) {
  if (offset == io::kPostFlg) {
    postFlag_ = value;
    mem_->io[offset] = value;
    return;
  }
  if (offset == io::kHaltCnt) {
    HaltCpu();
    return;
  }
  const u32 half = offset & kHalfwordOffsetMask;
  const u16 current = ReadIo16(half);
  const u16 merged = (offset & 1) ? static_cast<u16>((current & 0x00FF) | value << 8)
                                  : static_cast<u16>((current & 0xFF00) | value);
  WriteIo16(half, merged);
}

void GbaBus::WriteIo32(u32 offset, u32 value) {
  switch (offset) {
    case io::kFifoA: audio_.fifoA.Push(value); eventsStale_ = true; return;
    case io::kFifoB: audio_.fifoB.Push(value); eventsStale_ = true; return;
    default:
      WriteIo16(offset, static_cast<u16>(value));
      WriteIo16(offset + 2, static_cast<u16>(value >> 16));
      return;
  }
}

void GbaBus::OnDisplayStatusWrite(u16 value) {
  const u16 flags = StoredIo16(io::kDispStat) & kDispStatFlags;
  StoreIo16(io::kDispStat, static_cast<u16>((value & ~kDispStatFlags) | flags));
}

void GbaBus::OnReferencePointWrite(u32 offset) {
  const s32 point = SignExtend28(StoredIo16(offset) | static_cast<u32>(StoredIo16(offset + 2)) << 16);
  switch (offset) {
    case io::kBg2X: video_.bg2RefX = point; return;
    case io::kBg2Y: video_.bg2RefY = point; return;
    case io::kBg3X: video_.bg3RefX = point; return;
    case io::kBg3Y: video_.bg3RefY = point; return;
    default: return;
  }
}

// The FIFOs' timers and fill levels decide when a refill falls due.
void GbaBus::OnSoundControlWrite(u16 value) {
  if (value & kSoundCntHResetA) audio_.fifoA.Clear();
  if (value & kSoundCntHResetB) audio_.fifoB.Clear();
  StoreIo16(io::kSoundCntH, value & kSoundCntHStored);
  eventsStale_ = true;
  LowerDeadlineToNextEvent();
}

// Only the master enable is stored; the channel flags read back from the
// tone generator. Switching off clears the tone registers and stops the
// channels (wave RAM keeps its samples).
void GbaBus::OnSoundMasterWrite(u16 value) {
  StoreIo16(io::kSoundCntX, value & kSoundCntXMasterEnable);
  if (value & kSoundCntXMasterEnable) return;
  std::memset(&mem_->io[io::kSound1CntL], 0, io::kToneEnd - io::kSound1CntL);
  audio_.psg.Reset();
}

// While the master enable is off the tone registers ignore writes.
void GbaBus::OnToneRegisterWrite(u32 offset, u16 value) {
  if (!(StoredIo16(io::kSoundCntX) & kSoundCntXMasterEnable)) return;
  StoreIo16(offset, HasStartBit(offset) ? static_cast<u16>(value & ~kPsgStart) : value);
  audio_.psg.Write(offset, value);
}

// A channel's registers decide whether it serves a sound FIFO, whose refill
// is then a hardware event.
void GbaBus::OnDmaRegisterWrite(int channel, u32 field, u16 value) {
  DmaChannel& dma = dma_[channel];
  eventsStale_ = true;
  LowerDeadlineToNextEvent();
  switch (field) {
    case io::kDmaSadLow: dma.sourceRegister = (dma.sourceRegister & 0xFFFF0000u) | value; return;
    case io::kDmaSadHigh: dma.sourceRegister = (dma.sourceRegister & 0x0000FFFFu) | u32{value} << 16; return;
    case io::kDmaDadLow: dma.destRegister = (dma.destRegister & 0xFFFF0000u) | value; return;
    case io::kDmaDadHigh: dma.destRegister = (dma.destRegister & 0x0000FFFFu) | u32{value} << 16; return;
    case io::kDmaCntL: dma.countRegister = value; return;
    case io::kDmaCntH: OnDmaControlWrite(channel, value); return;
    default: return;
  }
}

// POSTFLG in the low byte; a non-zero HALTCNT byte halts the CPU.
void GbaBus::OnPostBootWrite(u16 value) {
  StoreIo16(io::kPostFlg, value);
  postFlag_ = static_cast<u8>(value);
  if (value > 0xFF) HaltCpu();
}

}  // namespace gba
