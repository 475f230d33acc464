#include "runtime/host/rewind/rewinder.h"

#include <cstring>

#include "runtime/core/gba_cpu.h"
#include "runtime/hw/video/renderer.h"

namespace gba {
namespace {

constexpr std::size_t kPictureBytes = std::size_t{kScreenWidth} * kScreenHeight * sizeof(u32);
constexpr std::size_t kRecordBytes = sizeof(MachineSnapshot) + kPictureBytes;

RewindLimits LimitsFor(int seconds) {
  return {static_cast<std::size_t>(seconds) * Rewinder::kFramesPerSecond / Rewinder::kFramesPerRecord,
          Rewinder::kBudgetBytes};
}

}  // namespace

Rewinder::Rewinder() : record_(kRecordBytes), history_(kRecordBytes, LimitsFor(0)) {}

void Rewinder::Configure(bool enabled, int seconds) {
  if (enabled != enabled_ && !enabled) history_.Clear();
  enabled_ = enabled;
  if (seconds != seconds_) {
    seconds_ = seconds;
    history_.SetLimits(LimitsFor(seconds));
  }
}

void Rewinder::Clear() {
  history_.Clear();
  framesSinceRecord_ = 0;
  stepsSinceRestore_ = 0;
}

void Rewinder::Record(GbaCpu& cpu) {
  if (!enabled_) return;
  stepsSinceRestore_ = 0;
  // The first frame after a clear is recorded at once, then every
  // kFramesPerRecord-th.
  if (!history_.Empty() && ++framesSinceRecord_ < kFramesPerRecord) return;
  framesSinceRecord_ = 0;
  CaptureMachine(cpu, *snapshot_);
  std::memcpy(record_.data(), snapshot_.get(), sizeof(MachineSnapshot));
  const std::vector<u32>& picture = cpu.bus.Video().frameBuffer;
  std::memcpy(record_.data() + sizeof(MachineSnapshot), picture.data(), kPictureBytes);
  history_.Push(record_);
}

bool Rewinder::StepBack(GbaCpu& cpu) {
  if (!enabled_ || history_.Steps() == 0) return false;
  framesSinceRecord_ = 0;
  if (++stepsSinceRestore_ < kFramesPerRecord) return true;  // the picture stays one more frame
  stepsSinceRestore_ = 0;
  if (!history_.StepBack(record_)) return false;
  std::memcpy(snapshot_.get(), record_.data(), sizeof(MachineSnapshot));
  RestoreMachine(cpu, *snapshot_);
  std::vector<u32>& picture = cpu.bus.Video().frameBuffer;
  std::memcpy(picture.data(), record_.data() + sizeof(MachineSnapshot), kPictureBytes);
  ForgetDrawnRows(cpu.bus);  // the rows now hold the kept picture, not what they were drawn from
  return true;
}

}  // namespace gba
