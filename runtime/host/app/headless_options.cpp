#include "runtime/host/app/headless_options.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <string_view>

namespace gba {
namespace {

struct KeyName {
  std::string_view name;
  u16 bit;
};

// KEYINPUT bit order.
constexpr KeyName kKeyNames[] = {
    {"A", 1u << 0},     {"B", 1u << 1},    {"SELECT", 1u << 2}, {"START", 1u << 3}, {"RIGHT", 1u << 4},
    {"LEFT", 1u << 5},  {"UP", 1u << 6},   {"DOWN", 1u << 7},   {"R", 1u << 8},     {"L", 1u << 9},
};

bool Is(const ArgString& arg, std::string_view ascii) {
  return std::equal(arg.begin(), arg.end(), ascii.begin(), ascii.end(),
                    [](auto a, char b) { return a == static_cast<ArgString::value_type>(b); });
}

// Arguments that must be text (the schedule) are ASCII; anything else is an error later.
std::string Ascii(const ArgString& arg) {
  std::string s;
  for (auto c : arg) s.push_back(static_cast<unsigned long>(c) < 0x80 ? static_cast<char>(c) : '?');
  return s;
}

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// A positive frame number of plain digits.
bool ParseFrame(const std::string& text, int& out) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  out = std::stoi(text);
  return out >= 1;
}

std::string ParseEntry(const std::string& entry, KeySchedule::Entry& out) {
  const std::size_t at = entry.find('@');
  if (at == std::string::npos) return "expected KEYS@FROM-TO";
  for (const std::string& name : Split(entry.substr(0, at), '+')) {
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    const auto* key = std::find_if(std::begin(kKeyNames), std::end(kKeyNames),
                                   [&](const KeyName& k) { return k.name == upper; });
    if (key == std::end(kKeyNames)) {
      return "unknown key \"" + name + "\" (keys: A B SELECT START RIGHT LEFT UP DOWN R L)";
    }
    out.keys |= key->bit;
  }
  const std::string range = entry.substr(at + 1);
  const std::size_t dash = range.find('-');
  if (dash == std::string::npos || !ParseFrame(range.substr(0, dash), out.from) ||
      !ParseFrame(range.substr(dash + 1), out.to)) {
    return "expected a frame range FROM-TO of numbers from 1";
  }
  if (out.from > out.to) return "the range ends before it starts";
  return {};
}

}  // namespace

std::string KeySchedule::Parse(const std::string& text, KeySchedule& out) {
  out.entries_.clear();
  for (const std::string& entry : Split(text, ',')) {
    Entry parsed;
    if (std::string why = ParseEntry(entry, parsed); !why.empty()) {
      return "invalid --press entry \"" + entry + "\": " + why;
    }
    out.entries_.push_back(parsed);
  }
  return {};
}

u16 KeySchedule::KeysAt(int frame) const {
  u16 keys = 0;
  for (const Entry& e : entries_) {
    if (frame >= e.from && frame <= e.to) keys |= e.keys;
  }
  return keys;
}

int ParseDecimalLikeAtoi(const ArgString& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min<long long>(value * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX) + 1);
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

RuntimeOptions ParseRuntimeOptions(const std::vector<ArgString>& args) {
  RuntimeOptions opt;
  std::string pressText;
  bool hasPress = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const ArgString& arg = args[i];
    if (Is(arg, "--no-recomp")) {
      opt.noRecomp = true;
      continue;
    }
    if (i + 1 == args.size()) break;
    const ArgString& value = args[i + 1];
    if (Is(arg, "--headless-frames")) {
      opt.headlessFrames = ParseDecimalLikeAtoi(value);
    } else if (Is(arg, "--dump-ppm")) {
      opt.dumpPpm = value;
    } else if (Is(arg, "--dump-wav")) {
      opt.dumpWav = value;
    } else if (Is(arg, "--pacing-report")) {
      opt.pacingReport = value;
    } else if (Is(arg, "--write-files")) {
      opt.writeFilesRepeat = ParseDecimalLikeAtoi(value);
    } else if (Is(arg, "--record")) {
      opt.recordPath = value;
    } else if (Is(arg, "--replay")) {
      opt.replayPath = value;
    } else if (Is(arg, "--press")) {
      pressText = Ascii(value);
      hasPress = true;
    } else {
      continue;
    }
    ++i;
  }
  if (hasPress) opt.error = KeySchedule::Parse(pressText, opt.press);
  if (opt.error.empty() && !opt.recordPath.empty() && !opt.replayPath.empty()) {
    opt.error = "--record and --replay cannot be given together";
  }
  return opt;
}

}  // namespace gba
