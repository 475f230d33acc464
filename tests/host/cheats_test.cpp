// The cheat file's codes: raw writes, Action Replay v3 codes decrypted
// (checked against a published pair of encrypted and decrypted codes),
// CodeBreaker codes, pointer writes through guest memory, and refused lines.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runtime/host/cheats/cheats.h"

namespace gba {
namespace {

struct FakeMemory final : CheatMemory {
  std::map<u32, u32> words;
  std::vector<CheatWrite> writes;
  u32 Read32(u32 address) override { return words[address]; }
  void Write(u32 address, u32 value, int bytes) override {
    writes.push_back({address, value, static_cast<u8>(bytes), false, 0});
  }
};

TEST(Cheats, ActionReplayV3DecryptsAPublishedPair) {
  // "999 Master Balls" for a well-known game: the encrypted lines players
  // paste and the raw codes they stand for (a 16-bit pointer write).
  u32 a = 0xF7056CA0, b = 0xE3B265B6;
  DecryptCode(CheatDevice::ActionReplayV3, a, b);
  EXPECT_EQ(a, 0x42305008u);
  EXPECT_EQ(b, 0x014C0001u);
  u32 c = 0xE19D9DB9, d = 0x68502457;
  DecryptCode(CheatDevice::ActionReplayV3, c, d);
  EXPECT_EQ(c, 0x42305008u);
  EXPECT_EQ(d, 0x014D03E7u);
}

TEST(Cheats, EachFormatWritesWhatItSays) {
  const CheatList list = ParseCheats(
      "# comment\n"
      "[Raw]\n"
      "02000010:63\n"
      "03000002:1234\r\n"
      "  02000004:DEADBEEF  \n"
      "[CodeBreaker]\n"
      "82000010 BEEF\n"
      "32000011 0056\n"
      "[Pointer] \n"
      "F7056CA0 E3B265B6\n"
      "[Off] off\n"
      "02000000:01\n");
  EXPECT_TRUE(list.problems.empty());
  ASSERT_EQ(list.cheats.size(), 4u);
  EXPECT_FALSE(list.cheats[3].enabled);
  FakeMemory memory;
  memory.words[0x03005008] = 0x02025000;
  ApplyCheats(list, memory);
  const std::vector<CheatWrite> expected = {
      {0x02000010, 0x63, 1}, {0x03000002, 0x1234, 2}, {0x02000004, 0xDEADBEEF, 4},
      {0x02000010, 0xBEEF, 2}, {0x02000011, 0x56, 1}, {0x02025000 + 0x14C * 2, 0x0001, 2},
  };
  EXPECT_EQ(memory.writes, expected);
}

TEST(Cheats, BadLinesAreRefusedWithTheirNumbersAndTheRestIsUsed) {
  const CheatList list = ParseCheats(
      "02000000:01\n"           // 1: before any cheat
      "[Good]\n"
      "hello\n"                 // 3
      "02000011:1234\n"         // 4: unaligned
      "F2000000:01\n"           // 5: beyond the memory map
      "02000000:123\n"          // 6: three digits
      "92000000 1234\n"         // 7: encrypted CodeBreaker
      "02000020:7F\n"
      "[Bad] sideways\n"        // 9
      "02000030:01\n"           // skipped with its refused cheat
      "[]\n"                    // 11
      + std::string(300, '0') + "\n");  // 12
  std::vector<int> lines;
  for (const CheatProblem& p : list.problems) {
    lines.push_back(p.line);
    EXPECT_FALSE(p.reason.empty());
  }
  EXPECT_EQ(lines, (std::vector<int>{1, 3, 4, 5, 6, 7, 9, 11, 12}));
  ASSERT_EQ(list.cheats.size(), 1u);
  EXPECT_EQ(list.cheats[0].writes, (std::vector<CheatWrite>{{0x02000020, 0x7F, 1}}));
}

TEST(Cheats, APointerToNowhereWritesNothing) {
  const CheatList list = ParseCheats("[P]\nF7056CA0 E3B265B6\n");
  FakeMemory memory;
  memory.words[0x03005008] = 0xF0000000;
  ApplyCheats(list, memory);
  EXPECT_TRUE(memory.writes.empty());
}

}  // namespace
}  // namespace gba
