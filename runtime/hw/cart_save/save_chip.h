// The cartridge's save chip: battery RAM, flash (64 KB, or 128 KB in two
// banks) or a serial EEPROM (512 bytes or 8 KB), with its contents (the
// image, which is also the save file) and its protocol state (command
// sequences, flash bank, EEPROM transfer), which a quick save keeps.
//
// RAM and flash sit in the 8-bit region 0x0E-0x0F and are reached through
// Read8/Write8 with the guest address. The EEPROM answers 16-bit accesses
// in the ROM's last mirror, one bit (bit 0) per access, through
// SerialRead/SerialWrite.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/file_replace.h"
#include "common/gba_types.h"
#include "common/save_kind.h"
#include "common/state_stream.h"

namespace gba {

// Longest EEPROM request: 2 command bits, 14 address bits, 64 data bits and
// the stop bit.
constexpr std::size_t kEepromMaxRequestBits = 81;

struct FlashState {
  u8 unlockStep = 0;      // 0, 1 or 2: how much of 0xAA at 0x5555, 0x55 at 0x2AAA has been seen
  u8 pending = 0;         // FlashPending: what the next write does
  bool identify = false;  // identification mode: offsets 0 and 1 read the chip's codes
  bool eraseArmed = false;
  u8 bank = 0;  // 64 KB bank of a 128 KB chip
  friend bool operator==(const FlashState&, const FlashState&) = default;
};

struct EepromState {
  u8 phase = 0;        // EepromPhase
  u8 requestBits = 0;  // bits of the current request received so far
  std::array<u8, kEepromMaxRequestBits> request{};  // one bit per entry, in arrival order
  u16 replyBlock = 0;  // block being read back
  u8 replyBit = 0;     // next bit of the 68-bit reply
  friend bool operator==(const EepromState&, const EepromState&) = default;
};

// Everything about the chip except its contents and its kind.
struct SaveChipState {
  FlashState flash;
  EepromState eeprom;
  friend bool operator==(const SaveChipState&, const SaveChipState&) = default;
};

// A save file larger than this is no save of any chip with something
// appended (as some emulators append a clock's state): it is not read.
constexpr std::uintmax_t kMaxSaveFileSize = 1024 * 1024;

// What loading the save file found.
struct SaveFileLoad {
  enum class Status {
    Loaded,
    Missing,     // no file: the chip stays erased
    Unreadable,  // the file exists but cannot be read: erased, and the file must not be overwritten
    TooLarge,    // larger than kMaxSaveFileSize: not read, erased, the file must not be overwritten
  } status = Status::Missing;
  std::string reason;  // Unreadable: the system's text
  explicit operator bool() const { return status == Status::Loaded; }
};

class SaveChip {
 public:
  // Battery RAM with a 64 KB image, cleared to zero.
  SaveChip();
  // A fresh chip of `kind`: erased (all 0xFF), protocol at rest.
  explicit SaveChip(SaveKind kind);

  SaveKind Kind() const { return kind_; }

  // The 8-bit save region. Write8 returns true when the write stored,
  // programmed or erased something (the contents may have changed).
  u8 Read8(u32 addr) const;
  bool Write8(u32 addr, u8 value);

  // The EEPROM's serial port (false for every other kind). SerialWrite
  // takes bit 0 of the value and returns true when it completed a write
  // request. A read returns bit 0; it can also complete a write request,
  // because an EEPROM of unknown size learns its size from how many bits
  // came before the game's first read.
  struct SerialBit {
    u16 value;
    bool wrote;
  };
  bool HasSerialPort() const { return IsEeprom(kind_); }
  SerialBit SerialRead();
  bool SerialWrite(u16 value);
  // 6 or 14, or 0 while an EEPROM of unknown size has not been used yet.
  u32 EepromAddressBits() const { return eepromAddressBits_; }

  // The image at the chip's size (empty without a chip).
  std::span<u8> Image();
  std::span<const u8> Image() const;
  // Erases the image, then copies `bytes` into it as far as they fit.
  void LoadImage(std::span<const u8> bytes);

  // The save file is the image, byte for byte. Loading erases first and reads
  // what fits; what a file holds beyond the chip's size is kept and written
  // back after the image, so a longer file is never cut. Storing writes
  // through a temporary file beside `path` that is renamed over it; on
  // failure the previous file is untouched.
  SaveFileLoad LoadFile(const std::filesystem::path& path);
  FileResult StoreFile(const std::filesystem::path& path) const;
  // What StoreFile writes: the image, then what the loaded file held beyond it.
  std::vector<u8> FileBytes() const;

  const SaveChipState& State() const { return state_; }
  // Values outside what the protocol can reach (a state read from a file)
  // are brought back to rest.
  void SetState(const SaveChipState& state);
  void ResetState() { state_ = {}; }
  // The protocol state as kStateSize bytes of a snapshot: flash unlock step,
  // pending command, identification, erase armed, bank; EEPROM phase,
  // request length, the request's bits, reply block, reply bit.
  static constexpr std::size_t kStateSize = 5 + 2 + kEepromMaxRequestBits + 2 + 1;
  void SaveState(StateWriter& w) const;
  void LoadState(StateReader& r);
  // Whether the kStateSize bytes `r` reads hold a state some chip can be in:
  // each step, command, bank, bit and block within the protocol's range
  // (the block within the largest EEPROM).
  static bool StateFits(StateReader& r);

 private:
  static SaveChipState ReadState(StateReader& r);
  static bool FlashStateFits(const FlashState& flash);
  static bool EepromStateFits(const EepromState& eeprom);
  u32 RamMask() const;
  u8 FlashRead(u32 offset) const;
  bool FlashWrite(u32 offset, u8 value);
  bool FlashCommand(u32 offset, u8 value);
  void EraseFlash(std::size_t begin, std::size_t length);
  std::size_t FlashBankBase() const;
  void KeepFlashStateInRange();
  void KeepEepromStateInRange();
  // EEPROM request handling (eeprom.cpp).
  std::size_t RequestLength() const;
  bool FinishRequest();
  u32 RequestValue(std::size_t first, std::size_t count) const;

  SaveKind kind_;
  std::vector<u8> data_;
  std::size_t loadedSize_ = 0;  // bytes of the loaded file that went into data_
  std::vector<u8> fileTail_;    // the loaded file's bytes beyond data_
  u8 eepromAddressBits_ = 0;
  SaveChipState state_;
};

}  // namespace gba
