// The sound device seen by the audio unit: a ring of fixed-size buffers that
// the device plays in the order they were queued and marks finished one by
// one. The host provides the real device (system wave-out); tests use a fake.
#pragma once

#include <span>

#include "common/gba_types.h"

namespace gba {

// Output format: 16-bit signed PCM, stereo, little-endian, left sample first.
constexpr u32 kOutputSampleRate = 44100;
constexpr u32 kOutputChannels = 2;
constexpr u32 kOutputBitsPerSample = 16;
constexpr u32 kOutputBlockAlign = kOutputChannels * kOutputBitsPerSample / 8;  // one stereo pair
constexpr u32 kOutputBytesPerSecond = kOutputSampleRate * kOutputBlockAlign;

// The buffer ring.
constexpr int kOutputSlotCount = 10;
constexpr int kOutputSlotBytes = 2048;
constexpr int kOutputSlotSamples = kOutputSlotBytes / 2;  // s16 values, 512 stereo pairs

class SoundOutput {
 public:
  virtual ~SoundOutput() = default;

  // Opens the system's default output for the format above, without any
  // completion callback. False when no device could be opened.
  virtual bool Open() = 0;
  // Prepares slot `slot` (0 to kOutputSlotCount - 1) for playback of `data`
  // with its done flag cleared, and queues it behind the slots queued
  // before. `data` stays valid and unchanged until Unprepare(slot).
  virtual void Queue(int slot, std::span<u8, kOutputSlotBytes> data) = 0;
  // True once the device has finished playing the slot queued last. Asked
  // only for slots that were queued and not yet unprepared.
  virtual bool Done(int slot) const = 0;
  // Releases a queued slot's preparation after it finished (or after Reset).
  virtual void Unprepare(int slot) = 0;
  // Stops playback at once; every queued slot is returned as finished.
  virtual void Reset() = 0;
  // Closes the device; no slot is prepared any more when this is called.
  virtual void Close() = 0;
};

}  // namespace gba
