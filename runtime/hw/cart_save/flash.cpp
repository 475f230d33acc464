// Flash chips: every command starts with the unlock writes 0xAA to 0x5555
// and 0x55 to 0x2AAA, then the command byte goes to 0x5555. Identification
// mode shows the maker and device codes at offsets 0 and 1; erase is armed by
// one command and done by the next (whole chip, or one 4 KB sector at the
// address the command byte is written to); a program command stores the next
// written byte; a bank command makes the next byte written to offset 0 pick
// the 64 KB bank of a 128 KB chip. Erasing and programming finish at once.
#include <algorithm>

#include "runtime/hw/cart_save/save_chip.h"

namespace gba {
namespace {

constexpr u32 kFlashOffsetMask = 0xFFFF;
constexpr u32 kUnlockAddress1 = 0x5555;
constexpr u32 kUnlockAddress2 = 0x2AAA;
constexpr u8 kUnlockByte1 = 0xAA;
constexpr u8 kUnlockByte2 = 0x55;

enum FlashCommandByte : u8 {
  kCmdEraseChip = 0x10,
  kCmdEraseSector = 0x30,
  kCmdArmErase = 0x80,
  kCmdIdentify = 0x90,
  kCmdProgram = 0xA0,
  kCmdSelectBank = 0xB0,
  kCmdLeaveIdentify = 0xF0,
};

enum FlashPending : u8 {
  kPendingNothing = 0,
  kPendingProgram = 1,
  kPendingBank = 2,
};

constexpr u32 kSectorMask = 0xF000;
constexpr std::size_t kSectorSize = 0x1000;
constexpr std::size_t kBankSize = 0x10000;
constexpr u8 kErasedByte = 0xFF;

// Maker and device codes of chips the standard save libraries accept:
// Panasonic's 64 KB part and Sanyo's 128 KB part.
struct FlashId {
  u8 maker;
  u8 device;
};
constexpr FlashId kFlash64Id{0x32, 0x1B};
constexpr FlashId kFlash128Id{0x62, 0x13};

}  // namespace

void SaveChip::KeepFlashStateInRange() {
  FlashState& f = state_.flash;
  if (f.unlockStep > 2) f.unlockStep = 0;
  if (f.pending > kPendingBank) f.pending = kPendingNothing;
  f.bank &= 1;
}

bool SaveChip::FlashStateFits(const FlashState& f) {
  return f.unlockStep <= 2 && f.pending <= kPendingBank && f.bank <= 1;
}

std::size_t SaveChip::FlashBankBase() const { return kind_ == SaveKind::kFlash128 ? state_.flash.bank * kBankSize : 0; }

u8 SaveChip::FlashRead(u32 addr) const {
  const u32 offset = addr & kFlashOffsetMask;
  if (state_.flash.identify && offset < 2) {
    const FlashId id = kind_ == SaveKind::kFlash128 ? kFlash128Id : kFlash64Id;
    return offset == 0 ? id.maker : id.device;
  }
  return data_[FlashBankBase() + offset];
}

void SaveChip::EraseFlash(std::size_t begin, std::size_t length) {
  std::fill_n(data_.begin() + static_cast<std::ptrdiff_t>(begin), length, kErasedByte);
}

bool SaveChip::FlashWrite(u32 addr, u8 value) {
  FlashState& f = state_.flash;
  const u32 offset = addr & kFlashOffsetMask;
  switch (f.pending) {
    case kPendingProgram:
      f.pending = kPendingNothing;
      data_[FlashBankBase() + offset] = value;
      return true;
    case kPendingBank:
      if (offset != 0) break;  // only a write to offset 0 selects the bank
      f.pending = kPendingNothing;
      f.bank = value & 1;
      return false;
    default: break;
  }
  switch (f.unlockStep) {
    case 0:
      if (offset == kUnlockAddress1 && value == kUnlockByte1) {
        f.unlockStep = 1;
      } else if (value == kCmdLeaveIdentify) {
        f.identify = false;  // the reset command also works without the unlock writes
        f.eraseArmed = false;
      }
      return false;
    case 1:
      f.unlockStep = offset == kUnlockAddress2 && value == kUnlockByte2 ? 2 : 0;
      return false;
    default:
      f.unlockStep = 0;
      return FlashCommand(offset, value);
  }
}

// The byte after the unlock writes.
bool SaveChip::FlashCommand(u32 offset, u8 value) {
  FlashState& f = state_.flash;
  if (f.eraseArmed && value == kCmdEraseSector) {
    f.eraseArmed = false;
    EraseFlash(FlashBankBase() + (offset & kSectorMask), kSectorSize);
    return true;
  }
  if (offset != kUnlockAddress1) return false;
  switch (value) {
    case kCmdEraseChip:
      if (!f.eraseArmed) return false;
      f.eraseArmed = false;
      EraseFlash(0, data_.size());
      return true;
    case kCmdArmErase: f.eraseArmed = true; return false;
    case kCmdIdentify: f.identify = true; return false;
    case kCmdLeaveIdentify:
      f.identify = false;
      f.eraseArmed = false;
      return false;
    case kCmdProgram: f.pending = kPendingProgram; return false;
    case kCmdSelectBank:
      if (kind_ == SaveKind::kFlash128) f.pending = kPendingBank;
      return false;
    default: return false;
  }
}

}  // namespace gba
