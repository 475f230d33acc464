#include "runtime/host/replay/play_session.h"

#include <utility>

#include "runtime/hw/video/frame_schedule.h"

namespace gba {
namespace {
constexpr u64 kCyclesPerSecond = 1u << 24;
}  // namespace

s64 SessionClock::LocalSeconds() const {
  if (!pinned_) return host_->LocalSeconds();
  return startSeconds_ + static_cast<s64>(frames_ * kCyclesPerFrame / kCyclesPerSecond);
}

void SessionClock::Pin(s64 startSeconds) {
  pinned_ = true;
  startSeconds_ = startSeconds;
  frames_ = 0;
}

void PlaySession::StartRecording(const std::filesystem::path& path, Recording start) {
  mode_ = Mode::Recording;
  path_ = path;
  data_ = std::move(start);
  data_.keys.clear();
}

Recording PlaySession::StopRecording() {
  mode_ = Mode::None;
  Recording done = std::move(data_);
  data_ = {};
  return done;
}

void PlaySession::StartReplay(Recording recording) {
  mode_ = Mode::Replaying;
  data_ = std::move(recording);
  next_ = 0;
}

u16 PlaySession::NextFrameKeys(u16 liveKeys) {
  if (mode_ == Mode::Replaying) return next_ < data_.keys.size() ? data_.keys[next_++] : 0;
  if (mode_ == Mode::Recording && data_.keys.size() < Recording::kMaxFrames) data_.keys.push_back(liveKeys);
  return liveKeys;
}

}  // namespace gba
