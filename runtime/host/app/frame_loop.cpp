#include "runtime/host/app/frame_loop.h"

#include <algorithm>
#include <cstdio>

#include "runtime/host/app/frame_pacing.h"

#include "runtime/host/input/pad_buttons.h"

namespace gba {
namespace {
constexpr double kNsPerSecond = 1e9;
constexpr double kNsPerMs = 1e6;
}  // namespace

bool BatterySaveSchedule::WriteDue(bool saveDirty) {
  if (!saveDirty) return false;
  if (dirtyFrames_ >= kDirtyFramesPerWrite - 1) {
    dirtyFrames_ = 0;
    return true;
  }
  ++dirtyFrames_;
  return false;
}

std::optional<float> FpsMeter::Count(s64 now, int emulatedFrames) {
  ++iterations_;
  emulated_ += emulatedFrames;
  const s64 elapsed = now - windowStart_;
  if (elapsed < kWindowNs) return std::nullopt;
  const double seconds = static_cast<double>(elapsed) / kNsPerSecond;
  const float fps = static_cast<float>(iterations_ / seconds);
  speed_ = static_cast<float>(emulated_ / seconds * kFramePeriodNs / kNsPerSecond);
  iterations_ = 0;
  emulated_ = 0;
  windowStart_ = now;
  return fps;
}

bool MachinePaused(const RuntimeSettings& settings, const PauseInputs& inputs) {
  return (inputs.menuOpen && settings.pauseOnMenu) || inputs.userPaused ||
         (inputs.focusLost && settings.pauseOnFocusLoss);
}

void IdleWait::Count(bool paused, bool input) {
  if (!paused || input) {
    quietFrames_ = 0;
  } else if (quietFrames_ < kActiveFrames) {
    ++quietFrames_;
  }
}

s64 IdleWait::TimeoutNs(bool padConnected, float noticeSecondsLeft) {
  s64 timeout = padConnected ? kIdleTimeoutWithPadNs : kIdleTimeoutNs;
  if (noticeSecondsLeft > 0.0f) {
    timeout = std::min(timeout, static_cast<s64>(static_cast<double>(noticeSecondsLeft) * kNsPerSecond) + 1);
  }
  return timeout;
}

void FrameTimeLog::Add(s64 frameNs, const std::array<s64, kFramePhaseCount>& phaseNs) {
  frames_.push_back(frameNs);
  for (std::size_t i = 0; i < phaseNs.size(); ++i) {
    phaseSum_[i] += phaseNs[i];
    phaseMax_[i] = std::max(phaseMax_[i], phaseNs[i]);
  }
}

std::string FrameTimeLog::Report(s64 elapsedNs, s64 cpuNs) const {
  std::vector<s64> sorted = frames_;
  std::sort(sorted.begin(), sorted.end());
  auto percentile = [&](double p) {
    if (sorted.empty()) return 0.0;
    const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return static_cast<double>(sorted[index]) / kNsPerMs;
  };
  const auto hitches = std::count_if(sorted.begin(), sorted.end(), [](s64 t) { return t > kHitchNs; });
  const double cpuPercent = elapsedNs > 0 ? 100.0 * static_cast<double>(cpuNs) / static_cast<double>(elapsedNs) : 0.0;
  char text[200];
  std::snprintf(text, sizeof text, "frames %zu, p50 %.3f ms, p99 %.3f ms, max %.3f ms, over 33 ms %lld, cpu %.1f %% of a core",
                sorted.size(), percentile(0.5), percentile(0.99), sorted.empty() ? 0.0 : sorted.back() / kNsPerMs,
                static_cast<long long>(hitches), cpuPercent);
  std::string report = text;
  report += "; phases mean/max ms:";
  const char* const names[kFramePhaseCount] = {"events", "machine", "present", "wait"};
  const double count = sorted.empty() ? 1.0 : static_cast<double>(sorted.size());
  for (std::size_t i = 0; i < kFramePhaseCount; ++i) {
    std::snprintf(text, sizeof text, " %s %.3f/%.3f", names[i], static_cast<double>(phaseSum_[i]) / count / kNsPerMs,
                  static_cast<double>(phaseMax_[i]) / kNsPerMs);
    report += text;
  }
  return report;
}

float CountDownNotice(float secondsLeft, s64 elapsedNs) {
  if (!(secondsLeft > 0.0f)) return secondsLeft;
  return std::max(0.0f, secondsLeft - static_cast<float>(elapsedNs / kNsPerSecond));
}

int EmulatedFramesPerHostFrame(const RuntimeSettings& settings, bool menuOpen, bool fastForwardKeyDown,
                               u32 padButtonsNow) {
  if (menuOpen) return 1;
  const s32 padBind = settings.padBinds[static_cast<int>(Action::FastForward)];
  const bool held = fastForwardKeyDown || PadBindingDown(padBind, padButtonsNow);
  return held ? settings.fastForwardSpeed : 1;
}

}  // namespace gba
