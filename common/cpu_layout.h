// The binary contract between translated code and the runtime: the byte
// offsets of the guest CPU fields that emitted code touches, and the order of
// the runtime helper table. The converter emits these offsets; the runtime's
// GbaCpu record is checked against them at compile time.
#pragma once

#include <cstdint>

namespace gba::layout {

// GbaCpu record offsets.
constexpr std::uint32_t kCpuReg0 = 0x00;  // r0..r15, 4 bytes each
constexpr std::uint32_t kCpuCpsr = 0x40;
constexpr std::uint32_t kCpuCycles = 0x48;
constexpr std::uint32_t kCpuNextEventCycles = 0x50;
constexpr std::uint32_t kCpuStatRecompInstrs = 0x58;
constexpr std::uint32_t kCpuHalted = 0x60;

constexpr std::uint32_t RegOffset(unsigned n) { return kCpuReg0 + 4 * n; }
constexpr std::uint32_t kCpuSp = RegOffset(13);
constexpr std::uint32_t kCpuLr = RegOffset(14);
constexpr std::uint32_t kCpuPc = RegOffset(15);

// Thumb state bit of the status register.
constexpr std::uint32_t kCpsrThumbBit = 0x20;

// Runtime helper table slots, in table order. Each slot is one 8-byte pointer.
enum class Helper : std::uint32_t {
  Read8,
  Read16,
  Read32,
  Read32Rotated,
  Read16Rotated,
  Read16Signed,
  Read8Signed,
  Write8,
  Write16,
  Write32,
  CheckCond,
  SetNZ,
  SetNZC,
  Add,
  Adc,
  Sub,
  Sbc,
  ShiftImm,
  ShiftReg,
  BranchExchange,
  ExecSwi,
  ExecArm,
  ExecThumb,
};

constexpr std::uint32_t kHelperCount = 23;

constexpr std::uint32_t HelperOffset(Helper h) { return 8 * static_cast<std::uint32_t>(h); }

static_assert(HelperOffset(Helper::ExecThumb) == 0xB0);
static_assert(static_cast<std::uint32_t>(Helper::ExecThumb) + 1 == kHelperCount);

}  // namespace gba::layout
