// The ring of device buffers behind the audio unit: which slot comes next,
// which slots the device still plays, and how produced samples, silence and
// the start-up pre-roll are handed to it in whole buffers.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "common/gba_types.h"
#include "runtime/hw/sound/sound_output.h"

namespace gba {

class OutputRing {
 public:
  // At most this many samples wait for a busy slot; beyond it the oldest
  // buffer's worth is dropped.
  static constexpr std::size_t kMaxWaitingSamples = 3 * kOutputSlotSamples;
  // Silence is fed only while fewer slots than this are playing.
  static constexpr int kSilenceInFlight = 2;
  // Slots filled with silence and queued right after opening.
  static constexpr int kPrerollSlots = 2;

  OutputRing() = default;
  OutputRing(const OutputRing&) = delete;
  OutputRing& operator=(const OutputRing&) = delete;
  ~OutputRing() { Close(); }

  // Opens `device` and queues the pre-roll. On failure the device is
  // dropped and the ring stays closed.
  bool Open(std::unique_ptr<SoundOutput> device);
  // Stops the device, releases every slot and closes it. Safe when closed.
  void Close();
  bool IsOpen() const { return device_ != nullptr; }

  // Slots queued and not yet finished by the device.
  int InFlight() const;
  int NextSlot() const { return nextSlot_; }

  // Moves whole buffers from the front of `pending` into free slots. When
  // the next slot is still playing, the samples wait, and if more than
  // kMaxWaitingSamples wait the oldest buffer's worth is dropped.
  void Submit(std::vector<s16>& pending);
  // Queues one buffer of silence when the device is about to run dry.
  void FeedSilence();

 private:
  struct Slot {
    std::array<u8, kOutputSlotBytes> data{};
    bool prepared = false;
  };

  // Makes the next slot writable: false while the device still plays it; a
  // finished one is unprepared.
  bool FreeNextSlot();
  // Queues the next slot's data and moves on to the slot after it.
  void QueueNextSlot();
  void QueueSilence();

  std::unique_ptr<SoundOutput> device_;
  std::unique_ptr<std::array<Slot, kOutputSlotCount>> slots_;
  int nextSlot_ = 0;
};

}  // namespace gba
