// Comparing two pictures in the frame buffer's format (one 32-bit word per
// pixel, red in the low byte) at the console's 5 bits per channel.
#pragma once

#include <vector>

#include "common/gba_types.h"

namespace gba::compare {

// Channels may differ by this much at 5 bits: the peer blends at 8-bit
// precision where the documented formulas give 5-bit results.
constexpr int kChannelTolerance = 1;

struct FrameDiff {
  int differing = 0;      // pixels with a channel beyond the tolerance
  int firstIndex = -1;    // the first such pixel in reading order, or -1
  int largestStep = 0;    // the largest channel difference seen, at 5 bits
};

// Both pictures hold the same number of pixels.
FrameDiff Compare(const std::vector<u32>& ours, const std::vector<u32>& theirs);

// A picture of the difference: pixels within the tolerance are ours at a
// quarter of their brightness, the others white.
std::vector<u32> DifferencePicture(const std::vector<u32>& ours, const std::vector<u32>& theirs);

}  // namespace gba::compare
