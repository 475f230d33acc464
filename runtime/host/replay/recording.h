// A recorded play session: the game it belongs to, what the machine started
// from (the battery save and the cartridge clock), and the keys held in each
// emulated frame. Replayed from the same start with the same keys, the
// machine produces the same picture and sound.
//
// The file (all numbers little-endian): the 8 bytes "VLMREPL1", the game
// code (8 bytes) and the ROM digest (16 bytes), the clock's start in local
// seconds (8, signed), the clock's offset (8, signed) and control byte (1)
// followed by 3 zero bytes, the save image's size (4) and the frame count
// (4); then the save image, then one 16-bit key mask (KEYINPUT bit order,
// set bits held) per frame.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "common/gba_types.h"
#include "runtime/host/savestate/state_file.h"
#include "runtime/hw/cart_gpio/real_time_clock.h"

namespace gba {

struct Recording {
  // Bounds a file read back: the largest save chip, and a day of frames.
  static constexpr std::size_t kMaxSaveBytes = 128 * 1024;
  static constexpr std::size_t kMaxFrames = 60 * 60 * 60 * 24;
  static constexpr std::size_t kHeaderSize = 60;
  static constexpr std::size_t kMaxFileBytes = kHeaderSize + kMaxSaveBytes + 2 * kMaxFrames;

  GameIdentity game;
  s64 clockStartSeconds = 0;
  ClockSetting clock;
  std::vector<u8> saveImage;
  std::vector<u16> keys;  // one per emulated frame
  bool operator==(const Recording&) const = default;
};

std::vector<u8> EncodeRecording(const Recording& recording);
// Empty on success; otherwise why the bytes are no recording.
std::string DecodeRecording(std::span<const u8> bytes, Recording& out);

}  // namespace gba
