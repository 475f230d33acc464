#include "bench/compare/frame_diff.h"

#include <gtest/gtest.h>

namespace gba::compare {
namespace {

u32 Rgb(int r, int g, int b) { return static_cast<u32>(r | g << 8 | b << 16); }

// 5-bit steps: 8-bit values 0x40 and 0x48 are steps 8 and 9.
TEST(FrameDiffTest, ToleratesOneStepAtFiveBitsAndNoMore) {
  struct Case {
    u32 theirs;
    int differing;
    int largestStep;
  };
  const u32 ours = Rgb(0x40, 0x40, 0x40);
  const Case cases[] = {
      {Rgb(0x40, 0x40, 0x40), 0, 0},
      {Rgb(0x47, 0x40, 0x40), 0, 0},  // below the next 5-bit step
      {Rgb(0x48, 0x40, 0x40), 0, 1},  // red one step up
      {Rgb(0x40, 0x38, 0x40), 0, 1},  // green one step down
      {Rgb(0x40, 0x40, 0x50), 1, 2},  // blue two steps up
      {Rgb(0xFF, 0x40, 0x40), 1, 23},
  };
  for (const Case& c : cases) {
    const FrameDiff diff = Compare({ours, ours}, {ours, c.theirs});
    EXPECT_EQ(diff.differing, c.differing) << std::hex << c.theirs;
    EXPECT_EQ(diff.largestStep, c.largestStep) << std::hex << c.theirs;
    EXPECT_EQ(diff.firstIndex, c.differing ? 1 : -1);
  }
}

TEST(FrameDiffTest, DifferencePictureMarksOnlyPixelsBeyondTheTolerance) {
  const std::vector<u32> ours = {Rgb(0x80, 0x40, 0xFC), Rgb(0x80, 0x80, 0x80)};
  const std::vector<u32> theirs = {Rgb(0x88, 0x40, 0xFC), Rgb(0x00, 0x80, 0x80)};
  const std::vector<u32> picture = DifferencePicture(ours, theirs);
  ASSERT_EQ(picture.size(), 2u);
  EXPECT_EQ(picture[0], Rgb(0x20, 0x10, 0x3F));
  EXPECT_EQ(picture[1], Rgb(0xFF, 0xFF, 0xFF));
}

}  // namespace
}  // namespace gba::compare
