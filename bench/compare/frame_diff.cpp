#include "bench/compare/frame_diff.h"

#include <algorithm>
#include <cstdlib>

namespace gba::compare {
namespace {

constexpr int kChannelShift[] = {0, 8, 16};
constexpr u32 kWhite = 0x00FFFFFFu;

// The largest difference of the three channels, each cut to 5 bits.
int LargestStep(u32 a, u32 b) {
  int step = 0;
  for (const int shift : kChannelShift) {
    const int ca = static_cast<int>((a >> shift) & 0xFF) >> 3;
    const int cb = static_cast<int>((b >> shift) & 0xFF) >> 3;
    step = std::max(step, std::abs(ca - cb));
  }
  return step;
}

u32 Dimmed(u32 pixel) { return (pixel >> 2) & 0x003F3F3Fu; }

}  // namespace

FrameDiff Compare(const std::vector<u32>& ours, const std::vector<u32>& theirs) {
  FrameDiff diff;
  const std::size_t count = std::min(ours.size(), theirs.size());
  for (std::size_t i = 0; i < count; ++i) {
    const int step = LargestStep(ours[i], theirs[i]);
    diff.largestStep = std::max(diff.largestStep, step);
    if (step <= kChannelTolerance) continue;
    if (diff.firstIndex < 0) diff.firstIndex = static_cast<int>(i);
    ++diff.differing;
  }
  return diff;
}

std::vector<u32> DifferencePicture(const std::vector<u32>& ours, const std::vector<u32>& theirs) {
  std::vector<u32> picture(ours.size());
  for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
    picture[i] = LargestStep(ours[i], theirs[i]) > kChannelTolerance ? kWhite : Dimmed(ours[i]);
  }
  return picture;
}

}  // namespace gba::compare
