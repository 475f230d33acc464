#include "runtime/hw/sound/output_ring.h"

#include <bit>
#include <cstring>

namespace gba {

static_assert(std::endian::native == std::endian::little, "slots hold the samples in host byte order");

bool OutputRing::Open(std::unique_ptr<SoundOutput> device) {
  Close();
  if (!device || !device->Open()) return false;
  device_ = std::move(device);
  slots_ = std::make_unique<std::array<Slot, kOutputSlotCount>>();
  nextSlot_ = 0;
  for (int i = 0; i < kPrerollSlots; ++i) QueueSilence();
  return true;
}

void OutputRing::Close() {
  if (!device_) return;
  device_->Reset();
  for (int i = 0; i < kOutputSlotCount; ++i) {
    Slot& slot = (*slots_)[i];
    if (!slot.prepared) continue;
    device_->Unprepare(i);
    slot.prepared = false;
  }
  slots_.reset();
  device_->Close();
  device_.reset();
  nextSlot_ = 0;
}

int OutputRing::InFlight() const {
  if (!device_) return 0;
  int count = 0;
  for (int i = 0; i < kOutputSlotCount; ++i) {
    if ((*slots_)[i].prepared && !device_->Done(i)) ++count;
  }
  return count;
}

void OutputRing::Submit(std::vector<s16>& pending) {
  if (!device_) return;
  while (pending.size() >= kOutputSlotSamples) {
    const auto buffer = pending.begin() + kOutputSlotSamples;
    if (!FreeNextSlot()) {
      if (pending.size() > kMaxWaitingSamples) pending.erase(pending.begin(), buffer);
      return;
    }
    std::memcpy((*slots_)[nextSlot_].data.data(), pending.data(), kOutputSlotBytes);
    pending.erase(pending.begin(), buffer);
    QueueNextSlot();
  }
}

void OutputRing::FeedSilence() {
  if (!device_ || InFlight() >= kSilenceInFlight) return;
  if (FreeNextSlot()) QueueSilence();
}

bool OutputRing::FreeNextSlot() {
  Slot& slot = (*slots_)[nextSlot_];
  if (!slot.prepared) return true;
  if (!device_->Done(nextSlot_)) return false;
  device_->Unprepare(nextSlot_);
  slot.prepared = false;
  return true;
}

void OutputRing::QueueNextSlot() {
  Slot& slot = (*slots_)[nextSlot_];
  device_->Queue(nextSlot_, slot.data);
  slot.prepared = true;
  nextSlot_ = (nextSlot_ + 1) % kOutputSlotCount;
}

void OutputRing::QueueSilence() {
  (*slots_)[nextSlot_].data.fill(0);
  QueueNextSlot();
}

}  // namespace gba
