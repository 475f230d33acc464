#include "runtime/host/cheats/cheats.h"

#include <array>
#include <charconv>
#include <optional>

namespace gba {
namespace {

// The devices' block cipher (TEA, 32 rounds) and their keys.
constexpr u32 kTeaDelta = 0x9E3779B9u;
constexpr u32 kTeaDecryptStart = 0xC6EF3720u;  // kTeaDelta * 32
constexpr std::array<u32, 4> kActionReplayV3Key = {0x7AA9648Fu, 0x7FAE6994u, 0xC0EFAAD5u, 0x42712C57u};
constexpr std::array<u32, 4> kGameSharkKey = {0x09F4FBBDu, 0x9681884Au, 0x352027E9u, 0xF3DEE5A7u};
constexpr std::size_t kMaxLineLength = 256;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::optional<u32> Hex(std::string_view s) {
  if (s.empty() || s.size() > 8) return std::nullopt;
  u32 value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, 16);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// An address the console's memory map puts in one area, aligned to the write.
std::string CheckTarget(u32 address, int bytes) {
  if (address >> 28) return "the address is beyond the console's memory map";
  if (address % static_cast<u32>(bytes) != 0) return "the address is not aligned to the write's size";
  return {};
}

using Decoded = std::string;  // empty: the writes were added; otherwise why not

Decoded Plain(std::vector<CheatWrite>& out, u32 address, u32 value, int bytes) {
  if (std::string why = CheckTarget(address, bytes); !why.empty()) return why;
  const u32 mask = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
  out.push_back({address, value & mask, static_cast<u8>(bytes), false, 0});
  return {};
}

Decoded Raw(std::string_view address, std::string_view value, std::vector<CheatWrite>& out) {
  const auto a = Hex(address);
  const auto v = Hex(value);
  if (!a || !v || (value.size() != 2 && value.size() != 4 && value.size() != 8)) {
    return "expected AAAAAAAA:VV, :VVVV or :VVVVVVVV in hexadecimal";
  }
  return Plain(out, *a, *v, static_cast<int>(value.size() / 2));
}

std::string CodeType(u32 type) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("code type ") + kDigits[(type >> 4) & 0xF] + kDigits[type & 0xF] +
         " is not a write this program supports";
}

// Action Replay v3, decrypted: the type in the top byte, the address area
// in bits 20-23 and the offset in bits 0-19.
Decoded ActionReplayV3(u32 first, u32 second, std::vector<CheatWrite>& out) {
  const u32 type = first >> 24;
  const u32 address = ((first >> 20) & 0xF) << 24 | (first & 0xFFFFF);
  switch (type) {
    case 0x00: return Plain(out, address, second, 1);
    case 0x02: return Plain(out, address, second, 2);
    case 0x04: return Plain(out, address, second, 4);
    case 0x40: out.push_back({address, second & 0xFF, 1, true, second >> 8}); return {};
    case 0x42: out.push_back({address, second & 0xFFFF, 2, true, (second >> 16) * 2}); return {};
    case 0x44: out.push_back({address, second, 4, true, 0}); return {};
    default: return CodeType(type);
  }
}

// GameShark (Action Replay v1/v2), decrypted: the type in the top nibble.
Decoded GameShark(u32 first, u32 second, std::vector<CheatWrite>& out) {
  const u32 type = first >> 28;
  const u32 address = first & 0x0FFFFFFF;
  switch (type) {
    case 0x0: return Plain(out, address, second, 1);
    case 0x1: return Plain(out, address, second, 2);
    case 0x2: return Plain(out, address, second, 4);
    default: return CodeType(type);
  }
}

// CodeBreaker: 3 writes 8 bits, 8 writes 16 bits.
Decoded CodeBreaker(u32 first, u32 value, std::vector<CheatWrite>& out) {
  const u32 type = first >> 28;
  const u32 address = first & 0x0FFFFFFF;
  if (type == 0x3) return Plain(out, address, value, 1);
  if (type == 0x8) return Plain(out, address, value, 2);
  if (type == 0x9) return "encrypted CodeBreaker codes are not supported: paste the decrypted ones";
  return CodeType(type);
}

Decoded DecodeLine(std::string_view line, CheatDevice device, std::vector<CheatWrite>& out) {
  if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    return Raw(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)), out);
  }
  const std::size_t space = line.find_first_of(" \t");
  const std::string_view left = line.substr(0, space);
  const std::string_view right = space == std::string_view::npos ? std::string_view() : Trim(line.substr(space));
  auto first = left.size() == 8 ? Hex(left) : std::nullopt;
  auto second = Hex(right);
  if (!first || !second || (right.size() != 8 && right.size() != 4)) {
    return "not a code: expected AAAAAAAA:VALUE, XXXXXXXX YYYYYYYY or XXXXXXXX YYYY in hexadecimal";
  }
  if (right.size() == 4) return CodeBreaker(*first, *second, out);
  u32 a = *first, b = *second;
  DecryptCode(device, a, b);
  return device == CheatDevice::GameShark ? GameShark(a, b, out) : ActionReplayV3(a, b, out);
}

struct Header {
  std::string name;
  bool enabled = true;
  CheatDevice device = CheatDevice::ActionReplayV3;
};

Decoded ParseHeader(std::string_view line, Header& out) {
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) return "a cheat's name line must end its name with ]";
  out.name = std::string(Trim(line.substr(1, close - 1)));
  if (out.name.empty()) return "a cheat needs a name between [ and ]";
  std::string_view rest = Trim(line.substr(close + 1));
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of(" \t");
    const std::string_view word = rest.substr(0, end);
    if (word == "off") {
      out.enabled = false;
    } else if (word == "gameshark") {
      out.device = CheatDevice::GameShark;
    } else {
      return "unknown word \"" + std::string(word) + "\" after the name (expected off or gameshark)";
    }
    rest = end == std::string_view::npos ? std::string_view() : Trim(rest.substr(end));
  }
  return {};
}

}  // namespace

void DecryptCode(CheatDevice device, u32& first, u32& second) {
  const std::array<u32, 4>& key = device == CheatDevice::GameShark ? kGameSharkKey : kActionReplayV3Key;
  u32 sum = kTeaDecryptStart;
  for (int round = 0; round < 32; ++round) {
    second -= ((first << 4) + key[2]) ^ (first + sum) ^ ((first >> 5) + key[3]);
    first -= ((second << 4) + key[0]) ^ (second + sum) ^ ((second >> 5) + key[1]);
    sum -= kTeaDelta;
  }
}

CheatList ParseCheats(std::string_view text) {
  CheatList list;
  CheatDevice device = CheatDevice::ActionReplayV3;
  bool inRefusedCheat = false;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == '#') continue;
    auto refuse = [&list, number](std::string reason) { list.problems.push_back({number, std::move(reason)}); };
    if (raw.size() > kMaxLineLength) {
      refuse("the line is longer than " + std::to_string(kMaxLineLength) + " characters");
      continue;
    }
    if (line.front() == '[') {
      Header header;
      inRefusedCheat = true;
      if (std::string why = ParseHeader(line, header); !why.empty()) {
        refuse(why);
      } else if (list.cheats.size() >= CheatList::kMaxCheats) {
        refuse("more than " + std::to_string(CheatList::kMaxCheats) + " cheats");
      } else {
        list.cheats.push_back({header.name, header.enabled, {}});
        device = header.device;
        inRefusedCheat = false;
      }
      continue;
    }
    if (inRefusedCheat) continue;  // the codes of a cheat whose name line was refused
    if (list.cheats.empty()) {
      refuse("a code before the first cheat's [Name] line");
      continue;
    }
    std::vector<CheatWrite>& writes = list.cheats.back().writes;
    if (writes.size() >= CheatList::kMaxWritesPerCheat) {
      refuse("more than " + std::to_string(CheatList::kMaxWritesPerCheat) + " codes in one cheat");
      continue;
    }
    if (std::string why = DecodeLine(line, device, writes); !why.empty()) refuse(why);
  }
  return list;
}

void ApplyCheats(const CheatList& list, CheatMemory& memory) {
  for (const Cheat& cheat : list.cheats) {
    if (!cheat.enabled) continue;
    for (const CheatWrite& w : cheat.writes) {
      const u32 address = w.throughPointer ? memory.Read32(w.address & ~3u) + w.offset : w.address;
      // A pointer that leads nowhere sensible is skipped, as the device would write nothing useful.
      if (w.throughPointer && !CheckTarget(address, w.bytes).empty()) continue;
      memory.Write(address, w.value, w.bytes);
    }
  }
}

}  // namespace gba
