#include "runtime/host/win/frame_pacing.h"

namespace gba {
namespace {
constexpr s64 kNsPerMs = 1'000'000;
}

int SleepMillisFor(s64 remainingNs) {
  if (remainingNs < kMinSleepNs) return 0;
  return static_cast<int>(remainingNs / kNsPerMs - 1);
}

s64 NextFrameStart(s64 frameStart, s64 now) {
  if (now - frameStart > kScheduleRestartNs) return now;
  return frameStart + kFramePeriodNs;
}

}  // namespace gba
