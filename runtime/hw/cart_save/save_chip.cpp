// Construction, battery RAM, the image and the save file.
#include "runtime/hw/cart_save/save_chip.h"

#include <algorithm>
#include <utility>


namespace gba {
namespace {

constexpr u8 kErasedByte = 0xFF;
// What a read returns where no chip answers.
constexpr u8 kNoChipByte = 0xFF;

u8 DefaultAddressBits(SaveKind kind) {
  switch (kind) {
    case SaveKind::kEeprom512: return 6;
    case SaveKind::kEeprom8k: return 14;
    default: return 0;
  }
}

}  // namespace

SaveChip::SaveChip() : kind_(SaveKind::kLegacyRam), data_(SaveImageSize(SaveKind::kLegacyRam), 0) {}

SaveChip::SaveChip(SaveKind kind)
    : kind_(kind), data_(SaveImageSize(kind), kErasedByte), eepromAddressBits_(DefaultAddressBits(kind)) {}

// The RAM repeats over the whole region at its own size.
u32 SaveChip::RamMask() const { return static_cast<u32>(data_.size() - 1); }

u8 SaveChip::Read8(u32 addr) const {
  switch (kind_) {
    case SaveKind::kLegacyRam:
    case SaveKind::kSram: return data_[addr & RamMask()];
    case SaveKind::kFlash64:
    case SaveKind::kFlash128: return FlashRead(addr);
    default: return kNoChipByte;
  }
}

bool SaveChip::Write8(u32 addr, u8 value) {
  switch (kind_) {
    case SaveKind::kLegacyRam:
    case SaveKind::kSram: data_[addr & RamMask()] = value; return true;
    case SaveKind::kFlash64:
    case SaveKind::kFlash128: return FlashWrite(addr, value);
    default: return false;
  }
}

std::span<u8> SaveChip::Image() {
  const std::span<const u8> image = std::as_const(*this).Image();
  return {data_.data(), image.size()};
}

// An EEPROM found to be the small one saves only its 512 bytes.
std::span<const u8> SaveChip::Image() const {
  if (kind_ == SaveKind::kEepromAuto && eepromAddressBits_ == 6) return {data_.data(), kEepromSmallSize};
  return data_;
}

void SaveChip::LoadImage(std::span<const u8> bytes) {
  std::ranges::fill(data_, kErasedByte);
  std::copy_n(bytes.begin(), std::min(bytes.size(), data_.size()), data_.begin());
}

SaveFileLoad SaveChip::LoadFile(const std::filesystem::path& path) {
  std::ranges::fill(data_, kErasedByte);
  loadedSize_ = 0;
  fileTail_.clear();
  const FileContents file = ReadFileContents(path, kMaxSaveFileSize);
  switch (file.status) {
    case ReadStatus::Missing: return {SaveFileLoad::Status::Missing, {}};
    case ReadStatus::TooLarge: return {SaveFileLoad::Status::TooLarge, {}};
    case ReadStatus::Failed: return {SaveFileLoad::Status::Unreadable, file.Reason()};
    case ReadStatus::Ok: break;
  }
  loadedSize_ = std::min(file.bytes.size(), data_.size());
  std::copy_n(file.bytes.begin(), loadedSize_, data_.begin());
  fileTail_.assign(file.bytes.begin() + static_cast<std::ptrdiff_t>(loadedSize_), file.bytes.end());
  return {SaveFileLoad::Status::Loaded, {}};
}

std::vector<u8> SaveChip::FileBytes() const {
  // An EEPROM found to be the small one has a shorter image than the file
  // it was loaded from; the rest of that file is kept too.
  const std::size_t kept = std::max(Image().size(), loadedSize_);
  std::vector<u8> bytes(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(kept));
  bytes.insert(bytes.end(), fileTail_.begin(), fileTail_.end());
  return bytes;
}

void SaveChip::SetState(const SaveChipState& state) {
  state_ = state;
  KeepFlashStateInRange();
  KeepEepromStateInRange();
}

void SaveChip::SaveState(StateWriter& w) const {
  const FlashState& flash = state_.flash;
  for (u8 v : {flash.unlockStep, flash.pending, u8{flash.identify}, u8{flash.eraseArmed}, flash.bank}) w.U8(v);
  const EepromState& eeprom = state_.eeprom;
  w.U8(eeprom.phase);
  w.U8(eeprom.requestBits);
  w.Block(eeprom.request);
  w.U16(eeprom.replyBlock);
  w.U8(eeprom.replyBit);
}

SaveChipState SaveChip::ReadState(StateReader& r) {
  SaveChipState state;
  state.flash.unlockStep = r.U8();
  state.flash.pending = r.U8();
  state.flash.identify = r.U8() != 0;
  state.flash.eraseArmed = r.U8() != 0;
  state.flash.bank = r.U8();
  state.eeprom.phase = r.U8();
  state.eeprom.requestBits = r.U8();
  r.Block(state.eeprom.request);
  state.eeprom.replyBlock = r.U16();
  state.eeprom.replyBit = r.U8();
  return state;
}

void SaveChip::LoadState(StateReader& r) { SetState(ReadState(r)); }

bool SaveChip::StateFits(StateReader& r) {
  const SaveChipState state = ReadState(r);
  return FlashStateFits(state.flash) && EepromStateFits(state.eeprom);
}

FileResult SaveChip::StoreFile(const std::filesystem::path& path) const {
  return ReplaceFileContents(path, FileBytes());
}

}  // namespace gba
