#include "runtime/host/replay/recording.h"

#include <algorithm>
#include <cstring>

namespace gba {
namespace {

constexpr char kMagic[8] = {'V', 'L', 'M', 'R', 'E', 'P', 'L', '1'};
constexpr u16 kKeyMask = 0x03FF;

void Put(std::vector<u8>& out, u64 value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<u8>(value >> (8 * i)));
}

u64 Get(std::span<const u8> bytes, std::size_t at, int count) {
  u64 value = 0;
  for (int i = 0; i < count; ++i) value |= static_cast<u64>(bytes[at + static_cast<std::size_t>(i)]) << (8 * i);
  return value;
}

}  // namespace

std::vector<u8> EncodeRecording(const Recording& r) {
  std::vector<u8> out(std::begin(kMagic), std::end(kMagic));
  out.insert(out.end(), r.game.gameCode.begin(), r.game.gameCode.end());
  out.insert(out.end(), r.game.romDigest.begin(), r.game.romDigest.end());
  Put(out, static_cast<u64>(r.clockStartSeconds), 8);
  Put(out, static_cast<u64>(r.clock.offsetSeconds), 8);
  Put(out, r.clock.control, 4);
  Put(out, r.saveImage.size(), 4);
  Put(out, r.keys.size(), 4);
  out.insert(out.end(), r.saveImage.begin(), r.saveImage.end());
  for (u16 keys : r.keys) Put(out, keys, 2);
  return out;
}

std::string DecodeRecording(std::span<const u8> bytes, Recording& out) {
  if (bytes.size() < Recording::kHeaderSize || !std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin())) {
    return "not a recording of this program";
  }
  Recording r;
  std::copy_n(bytes.begin() + 8, r.game.gameCode.size(), r.game.gameCode.begin());
  std::copy_n(bytes.begin() + 16, r.game.romDigest.size(), r.game.romDigest.begin());
  r.clockStartSeconds = static_cast<s64>(Get(bytes, 32, 8));
  r.clock.offsetSeconds = static_cast<s64>(Get(bytes, 40, 8));
  const u64 control = Get(bytes, 48, 4);
  const u64 saveSize = Get(bytes, 52, 4);
  const u64 frames = Get(bytes, 56, 4);
  if (control > 0xFF) return "the header holds values this program never writes";
  if (saveSize > Recording::kMaxSaveBytes) return "the save image is larger than any save chip";
  if (frames > Recording::kMaxFrames) return "more frames than a recording may hold";
  if (bytes.size() != Recording::kHeaderSize + saveSize + 2 * frames) return "the file is cut short or too long";
  r.clock.control = static_cast<u8>(control);
  const auto save = bytes.begin() + Recording::kHeaderSize;
  r.saveImage.assign(save, save + static_cast<std::ptrdiff_t>(saveSize));
  r.keys.reserve(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const u16 keys = static_cast<u16>(Get(bytes, Recording::kHeaderSize + saveSize + 2 * i, 2));
    if (keys & ~kKeyMask) return "frame " + std::to_string(i + 1) + " holds keys the console does not have";
    r.keys.push_back(keys);
  }
  out = std::move(r);
  return {};
}

}  // namespace gba
