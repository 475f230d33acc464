// The per-frame bookkeeping of the interactive loop that does not touch the
// window system: the battery-save write schedule, the loop-rate meter, the
// notice countdown and the number of emulated frames per host frame.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/gba_types.h"
#include "runtime/host/settings/runtime_settings.h"

namespace gba {

// Writes the battery save once it has stayed dirty for a second of host
// frames, so a game writing many bytes in a row causes one file write.
class BatterySaveSchedule {
 public:
  static constexpr int kDirtyFramesPerWrite = 60;

  // One host frame with the save memory dirty or not; true on the 60th
  // dirty frame since the last write, when the caller stores the save.
  bool WriteDue(bool saveDirty);
  int DirtyFrames() const { return dirtyFrames_; }

 private:
  int dirtyFrames_ = 0;
};

// The loop rate over windows of at least half a second, and the speed of
// the emulated machine over the same windows (emulated frames a second
// against the 60 a second of the schedule: 1 at full speed, 3 at
// fast-forward 3x, 0 while paused).
class FpsMeter {
 public:
  static constexpr s64 kWindowNs = 500'000'000;

  explicit FpsMeter(s64 startNs) : windowStart_(startNs) {}
  // Counts one iteration ending at `now` that ran `emulatedFrames` frames of
  // the machine; the rate when a window closed.
  std::optional<float> Count(s64 now, int emulatedFrames = 1);
  // The speed of the last closed window.
  float Speed() const { return speed_; }

 private:
  s64 windowStart_;
  int iterations_ = 0;
  int emulated_ = 0;
  float speed_ = 1.0f;
};

// Why the machine stands still this frame, or nothing when it runs.
struct PauseInputs {
  bool menuOpen = false;
  bool userPaused = false;  // the pause key
  bool focusLost = false;   // the window is not the active one
};
bool MachinePaused(const RuntimeSettings& settings, const PauseInputs& inputs);

// While the machine stands still and no input came for a few frames, the
// loop stops drawing at 60 frames a second and waits for the next window
// event instead, drawing again at the latest after a timeout: a second, a
// notice's remaining time (so it goes on time), or a short one with a
// controller (a controller service may send no events).
class IdleWait {
 public:
  static constexpr int kActiveFrames = 10;
  static constexpr s64 kIdleTimeoutNs = 1'000'000'000;
  static constexpr s64 kIdleTimeoutWithPadNs = 33'000'000;

  // One frame: whether the machine stood still and whether input arrived.
  void Count(bool paused, bool input);
  // True when the next wait is for events rather than for the frame deadline.
  bool Idle() const { return quietFrames_ >= kActiveFrames; }
  static s64 TimeoutNs(bool padConnected, float noticeSecondsLeft);

 private:
  int quietFrames_ = 0;
};

// The parts of one host frame whose time the pacing report breaks down.
enum class FramePhase : int { Events, Machine, Present, Wait };
constexpr int kFramePhaseCount = 4;

// Frame times of an interactive run for the pacing report: the time between
// the ends of successive frames, and the mean and longest time of each
// phase, to tell where hitches come from.
class FrameTimeLog {
 public:
  static constexpr s64 kHitchNs = 33'000'000;

  void Add(s64 frameNs, const std::array<s64, kFramePhaseCount>& phaseNs);
  // "frames N, p50 X ms, p99 X ms, max X ms, over 33 ms N, cpu X % of a
  // core; phases mean/max ms: events X/X machine X/X present X/X wait X/X",
  // the CPU share over `elapsedNs` of wall time with `cpuNs` of process time.
  std::string Report(s64 elapsedNs, s64 cpuNs) const;
  std::size_t size() const { return frames_.size(); }

 private:
  std::vector<s64> frames_;
  std::array<s64, kFramePhaseCount> phaseSum_{};
  std::array<s64, kFramePhaseCount> phaseMax_{};
};

// The notice's remaining time after `elapsedNs` more nanoseconds, never below 0.
float CountDownNotice(float secondsLeft, s64 elapsedNs);

// Emulated frames to run in one host frame: the fast-forward speed while the
// bound key (`fastForwardKeyDown`, already checked against a binding of 1 or
// more) or the bound controller button is held, 1 otherwise and always
// while the menu is open.
int EmulatedFramesPerHostFrame(const RuntimeSettings& settings, bool menuOpen, bool fastForwardKeyDown,
                               u32 padButtonsNow);

}  // namespace gba
