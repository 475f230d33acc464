// How the hardware test suite (suite.gba, beside the project) is driven and
// read, the same for every emulator: one group per fresh boot, chosen with
// DOWN presses from the menu and started with A; the group's "passed/total"
// is read from the text map the suite draws (background 1, map at the start
// of VRAM, one entry per character: the character minus ' '), and its
// failing subtests from the log the suite writes into its SRAM, one line per
// failure.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace suite {

struct Group {
  const char* name;
  int frameLimit;  // frames after which a group that has not finished counts as hung
};

// Menu order.
inline constexpr Group kGroups[] = {
    {"Memory", 3000},        {"I/O read", 600},          {"Timing", 6000},        {"Timer count-up", 3000},
    {"Timer IRQ", 1200},     {"Shifter", 1200},          {"Carry", 1200},         {"Multiply long", 1200},
    {"BIOS math", 1200},     {"DMA", 3000},              {"SIO register R/W", 600}, {"SIO timing", 1200},
    {"Misc. edge cases", 600},
};
inline constexpr int kGroupCount = sizeof(kGroups) / sizeof(kGroups[0]);

// Keys in KEYINPUT bit order.
inline constexpr std::uint16_t kKeyA = 1u << 0;
inline constexpr std::uint16_t kKeyDown = 1u << 7;

// The keys held during frame `frame` (1-based) to start group `group`:
// DOWN for frames 20-21, 24-25, ... (once per menu step), then A at 100-101.
inline std::uint16_t KeysForGroup(int group, int frame) {
  constexpr int kFirstDown = 20, kDownSpacing = 4, kHeld = 2, kStartFrame = 100;
  if (frame >= kStartFrame && frame < kStartFrame + kHeld) return kKeyA;
  const int step = (frame - kFirstDown) / kDownSpacing;
  const bool held = frame >= kFirstDown && (frame - kFirstDown) % kDownSpacing < kHeld;
  return held && step < group ? kKeyDown : 0;
}
// No result is looked for before the group has been started.
inline constexpr int kFirstResultFrame = 102;

struct Count {
  int passed = 0;
  int total = 0;
};

// Reads guest memory (8 bits) for the decoding below.
using Read8 = std::function<std::uint8_t(std::uint32_t)>;

inline constexpr std::uint32_t kTextMap = 0x06000000;
inline constexpr std::uint32_t kSram = 0x0E000000;
inline constexpr std::uint32_t kSramSize = 0x10000;

// The text of row `row` (32 entries) of the suite's text map.
inline std::string TextRow(const Read8& read, int row) {
  constexpr int kColumns = 32;
  std::string text;
  for (int column = 0; column < kColumns; ++column) {
    const std::uint32_t entry = kTextMap + 2u * static_cast<std::uint32_t>(row * kColumns + column);
    const unsigned glyph = read(entry) | read(entry + 1) << 8;
    text += glyph == 0 || glyph > 0x5E ? ' ' : static_cast<char>(' ' + glyph);
  }
  return text;
}

// The group's count once its result screen shows it (row 1, from column 21:
// "%4u/%-4u").
inline std::optional<Count> ReadCount(const Read8& read) {
  constexpr int kCountColumn = 21;
  const std::string row = TextRow(read, 1).substr(kCountColumn);
  Count count;
  char slash = 0;
  if (std::sscanf(row.c_str(), "%d%c%d", &count.passed, &slash, &count.total) != 3 || slash != '/') return {};
  return count;
}

// The lines of the suite's SRAM log after its banner (up to the first NUL).
inline std::vector<std::string> ReadLog(const Read8& read) {
  std::vector<std::string> lines;
  std::string line;
  for (std::uint32_t offset = 0; offset < kSramSize; ++offset) {
    const char c = static_cast<char>(read(kSram + offset));
    if (c == '\0') break;
    if (c != '\n') {
      line += c;
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  // The banner: "Game Boy Advance Test Suite", "===".
  constexpr std::size_t kBannerLines = 2;
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(kBannerLines, lines.size())));
  return lines;
}

struct GroupResult {
  std::optional<Count> count;  // nothing: the group did not finish within its frame limit
  int frames = 0;              // frames run until the count showed
  std::vector<std::string> failures;
};

// One group from a fresh boot: `setKeys` before each frame, `runFrame`,
// then the count is looked for; the log is read once it shows.
template <class Machine>
GroupResult RunGroup(Machine& machine, int group) {
  GroupResult result;
  const Read8 read = [&machine](std::uint32_t addr) { return machine.Read8(addr); };
  for (int frame = 1; frame <= kGroups[group].frameLimit; ++frame) {
    machine.SetKeys(KeysForGroup(group, frame));
    machine.RunFrame();
    if (frame < kFirstResultFrame) continue;
    result.frames = frame;
    result.count = ReadCount(read);
    if (result.count) break;
  }
  if (result.count) result.failures = ReadLog(read);
  return result;
}

}  // namespace suite
