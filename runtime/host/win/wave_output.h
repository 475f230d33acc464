// The system wave-out device as the audio unit's sound output: the default
// device opened for 16-bit stereo at 44,100 Hz without a callback, one wave
// header per slot, polled through the headers' done flags.
#pragma once

#if defined(_WIN32)

#include <windows.h>
#include <mmsystem.h>

#include <array>

#include "runtime/hw/sound/sound_output.h"

namespace gba {

class WaveOutput final : public SoundOutput {
 public:
  WaveOutput() = default;
  WaveOutput(const WaveOutput&) = delete;
  WaveOutput& operator=(const WaveOutput&) = delete;
  ~WaveOutput() override { Close(); }

  bool Open() override;
  void Queue(int slot, std::span<u8, kOutputSlotBytes> data) override;
  bool Done(int slot) const override;
  void Unprepare(int slot) override;
  void Reset() override;
  void Close() override;

 private:
  HWAVEOUT device_ = nullptr;
  std::array<WAVEHDR, kOutputSlotCount> headers_{};
};

}  // namespace gba

#endif
