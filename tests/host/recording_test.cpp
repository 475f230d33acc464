// The recording file: what is written reads back the same, and bytes that
// are no whole recording are refused with a reason.
#include <gtest/gtest.h>

#include "runtime/host/replay/recording.h"

namespace gba {
namespace {

Recording Sample() {
  Recording r;
  r.game.gameCode = {'V', 'K', 'E', 'Y', 'V', 'M', 0, 0};
  r.game.romDigest[0] = 0xAB;
  r.clockStartSeconds = -12345678901;
  r.clock = {-3600, 0x42};
  r.saveImage = {1, 2, 3};
  r.keys = {0, 0x3FF, 0x0001};
  return r;
}

TEST(Recording, ReadsBackWhatWasWritten) {
  const std::vector<u8> bytes = EncodeRecording(Sample());
  EXPECT_EQ(bytes.size(), Recording::kHeaderSize + 3 + 2 * 3);
  Recording back;
  EXPECT_EQ(DecodeRecording(bytes, back), "");
  EXPECT_EQ(back, Sample());
}

TEST(Recording, RefusesWhatIsNoWholeRecording) {
  const std::vector<u8> good = EncodeRecording(Sample());
  auto with = [&good](std::size_t at, u8 value) {
    std::vector<u8> b = good;
    b[at] = value;
    return b;
  };
  std::vector<u8> cut(good.begin(), good.end() - 1);
  std::vector<u8> longer = good;
  longer.push_back(0);
  const std::vector<std::vector<u8>> cases = {
      {}, cut, longer, with(0, 'X'),
      with(49, 1),                                   // a control field over 8 bits
      with(55, 0x01),                                // a save larger than any chip
      with(Recording::kHeaderSize + 3 + 1, 0x04),    // a key the console lacks
  };
  for (const std::vector<u8>& bytes : cases) {
    Recording out = Sample();
    out.keys.clear();
    EXPECT_NE(DecodeRecording(bytes, out), "");
    EXPECT_TRUE(out.keys.empty());  // left as it was
  }
}

}  // namespace
}  // namespace gba
