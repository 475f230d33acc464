// The system's default sound device through SDL's audio queue, as the audio
// unit's sound output: each queued slot is appended to the device's queue,
// and a slot is done once the device has played past its last byte.
#pragma once

#include <SDL.h>

#include <array>

#include "runtime/hw/sound/sound_output.h"

namespace gba {

class SdlSoundOutput final : public SoundOutput {
 public:
  SdlSoundOutput() = default;
  SdlSoundOutput(const SdlSoundOutput&) = delete;
  SdlSoundOutput& operator=(const SdlSoundOutput&) = delete;
  ~SdlSoundOutput() override;

  bool Open() override;
  void Queue(int slot, std::span<u8, kOutputSlotBytes> data) override;
  bool Done(int slot) const override;
  void Unprepare(int slot) override {}
  void Reset() override;
  void Close() override;

 private:
  // Bytes handed to the device so far, and the device's count once played.
  u64 PlayedBytes() const;

  // Keeps ALSA's own messages off standard error while SDL probes it.
  void QuietAlsa();

  void* alsa_ = nullptr;  // libasound, while its handler is ours
  SDL_AudioDeviceID device_ = 0;
  u64 queuedBytes_ = 0;
  std::array<u64, kOutputSlotCount> slotEnd_{};
};

}  // namespace gba
