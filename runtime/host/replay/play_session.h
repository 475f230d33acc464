// A play session being recorded or replayed, and the cartridge clock it
// runs on: while either is under way the clock reads the session's start
// time plus the emulated time since, so a replay reads the times the
// recording read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/gba_types.h"
#include "runtime/host/replay/recording.h"
#include "runtime/hw/cart_gpio/real_time_clock.h"

namespace gba {

// The host's clock, or a session's emulated one once pinned.
class SessionClock final : public WallClock {
 public:
  explicit SessionClock(const WallClock& host) : host_(&host) {}
  s64 LocalSeconds() const override;
  // From now on the clock reads `startSeconds` plus the emulated frames counted.
  void Pin(s64 startSeconds);
  void CountFrame() { ++frames_; }
  s64 HostSeconds() const { return host_->LocalSeconds(); }

 private:
  const WallClock* host_;
  bool pinned_ = false;
  s64 startSeconds_ = 0;
  u64 frames_ = 0;
};

class PlaySession {
 public:
  enum class Mode { None, Recording, Replaying };

  Mode CurrentMode() const { return mode_; }
  // Starts recording into `path` from the machine's state described by `start`
  // (its keys are ignored).
  void StartRecording(const std::filesystem::path& path, Recording start);
  // The recording so far, and the file it goes to; the session ends.
  Recording StopRecording();
  const std::filesystem::path& RecordingPath() const { return path_; }
  void StartReplay(Recording recording);
  // The keys of the next emulated frame: `liveKeys` (recorded) while
  // recording or with no session, the recorded ones while replaying (none
  // once the recording has run out).
  u16 NextFrameKeys(u16 liveKeys);
  std::size_t Frames() const { return data_.keys.size(); }

 private:
  Mode mode_ = Mode::None;
  std::filesystem::path path_;
  Recording data_;
  std::size_t next_ = 0;
};

}  // namespace gba
