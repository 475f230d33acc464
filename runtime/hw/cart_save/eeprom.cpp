// Serial EEPROM: the game sends a request one bit per 16-bit write (bit 0)
// and reads answers one bit per 16-bit read. A request is a start bit 1, a
// read (1) or write (0) bit, the block address (6 bits on the 512-byte chip,
// 14 on the 8 KB chip, most significant first), for a write the block's 64
// data bits, and a stop bit. A read request is answered by 68 bits: four
// bits of 0, then the block's 64 bits. At rest, reads give 1 (ready); a
// write finishes at once. Data bits are kept in the image in the order they
// travel: the block's first bit is bit 7 of the block's first byte.
#include "runtime/hw/cart_save/save_chip.h"

#include <algorithm>

namespace gba {
namespace {

enum EepromPhase : u8 {
  kEepromIdle = 0,      // collecting a request
  kEepromReplying = 1,  // sending the reply to a read request
};

constexpr std::size_t kCommandBits = 2;
constexpr std::size_t kStopBits = 1;
constexpr std::size_t kDataBits = 64;
constexpr std::size_t kBlockBytes = 8;
constexpr u8 kReplyPadBits = 4;
constexpr u8 kReplyBits = kReplyPadBits + kDataBits;
constexpr u16 kReady = 1;
constexpr u32 kSmallAddressBits = 6;
constexpr u32 kLargeAddressBits = 14;

constexpr std::size_t ReadRequestLength(u32 addressBits) { return kCommandBits + addressBits + kStopBits; }
constexpr std::size_t WriteRequestLength(u32 addressBits) {
  return kCommandBits + addressBits + kDataBits + kStopBits;
}
static_assert(WriteRequestLength(kLargeAddressBits) == kEepromMaxRequestBits);

// The address width a request of `length` bits implies, or 0 when no chip
// sends requests of that length.
u8 WidthForLength(bool read, std::size_t length) {
  for (u32 bits : {kSmallAddressBits, kLargeAddressBits}) {
    if (length == (read ? ReadRequestLength(bits) : WriteRequestLength(bits))) return static_cast<u8>(bits);
  }
  return 0;
}

}  // namespace

void SaveChip::KeepEepromStateInRange() {
  EepromState& e = state_.eeprom;
  if (e.requestBits > kEepromMaxRequestBits) e.requestBits = 0;
  for (u8& bit : e.request) bit &= 1;
  if (e.phase != kEepromReplying || e.replyBit >= kReplyBits) {
    e.phase = kEepromIdle;
    e.replyBit = 0;
  }
  const std::size_t blocks = data_.size() / kBlockBytes;
  e.replyBlock = blocks == 0 ? 0 : static_cast<u16>(e.replyBlock % blocks);
}

// An idle chip keeps the position its last reply ended at.
bool SaveChip::EepromStateFits(const EepromState& e) {
  const bool bitsFit = std::ranges::all_of(e.request, [](u8 bit) { return bit <= 1; });
  const u8 replyEnd = e.phase == kEepromReplying ? kReplyBits - 1 : kReplyBits;
  return e.phase <= kEepromReplying && e.requestBits <= kEepromMaxRequestBits && bitsFit && e.replyBit <= replyEnd &&
         e.replyBlock < kEepromLargeSize / kBlockBytes;
}

// Length of the request being received, once its width and command are known.
std::size_t SaveChip::RequestLength() const {
  const EepromState& e = state_.eeprom;
  if (eepromAddressBits_ == 0 || e.requestBits < kCommandBits) return kEepromMaxRequestBits + 1;
  return e.request[1] ? ReadRequestLength(eepromAddressBits_) : WriteRequestLength(eepromAddressBits_);
}

u32 SaveChip::RequestValue(std::size_t first, std::size_t count) const {
  u32 value = 0;
  for (std::size_t i = 0; i < count; ++i) value = value << 1 | state_.eeprom.request[first + i];
  return value;
}

// Carries out a complete request; true for a write.
bool SaveChip::FinishRequest() {
  EepromState& e = state_.eeprom;
  const std::size_t blocks = (eepromAddressBits_ == kSmallAddressBits ? kEepromSmallSize : data_.size()) / kBlockBytes;
  const u32 block = RequestValue(kCommandBits, eepromAddressBits_) & static_cast<u32>(blocks - 1);
  e.requestBits = 0;
  if (e.request[1]) {
    e.phase = kEepromReplying;
    e.replyBlock = static_cast<u16>(block);
    e.replyBit = 0;
    return false;
  }
  u8* bytes = &data_[block * kBlockBytes];
  for (std::size_t k = 0; k < kDataBits; ++k) {
    const u8 mask = static_cast<u8>(0x80 >> (k % 8));
    const u8 bit = e.request[kCommandBits + eepromAddressBits_ + k];
    bytes[k / 8] = static_cast<u8>(bit ? bytes[k / 8] | mask : bytes[k / 8] & ~mask);
  }
  return true;
}

bool SaveChip::SerialWrite(u16 value) {
  EepromState& e = state_.eeprom;
  const u8 bit = value & 1;
  if (e.phase == kEepromReplying) e.phase = kEepromIdle;  // a new request cuts a reply short
  if (e.requestBits == 0 && bit == 0) return false;      // at rest until a start bit
  if (e.requestBits == kEepromMaxRequestBits) {          // overlong: dropped
    e.requestBits = 0;
    return false;
  }
  e.request[e.requestBits++] = bit;
  // Of an EEPROM of unknown size, only the large chip's full write request
  // can be recognised before the game reads.
  if (eepromAddressBits_ == 0 && e.requestBits == kEepromMaxRequestBits && !e.request[1]) {
    eepromAddressBits_ = kLargeAddressBits;
  }
  return e.requestBits == RequestLength() && FinishRequest();
}

SaveChip::SerialBit SaveChip::SerialRead() {
  EepromState& e = state_.eeprom;
  bool wrote = false;
  if (e.phase == kEepromIdle && e.requestBits > 0) {
    if (eepromAddressBits_ == 0 && e.requestBits >= kCommandBits) {
      eepromAddressBits_ = WidthForLength(e.request[1], e.requestBits);
    }
    if (e.requestBits == RequestLength()) {
      wrote = FinishRequest();
    } else {
      e.requestBits = 0;  // a request cut short by a read is dropped
    }
  }
  if (e.phase != kEepromReplying) return {kReady, wrote};
  const u8 index = e.replyBit++;
  if (e.replyBit == kReplyBits) e.phase = kEepromIdle;
  if (index < kReplyPadBits) return {0, wrote};
  const u32 k = index - kReplyPadBits;
  return {static_cast<u16>(data_[e.replyBlock * kBlockBytes + k / 8] >> (7 - k % 8) & 1), wrote};
}

}  // namespace gba
