// The direct-sound unit: the two 8-bit sample FIFOs that DMA fills and timer
// overflows step through, and the mixer that turns them into 44,100 Hz
// stereo samples in step with the emulated cycles.
#pragma once

#include <array>
#include <vector>

#include "common/gba_types.h"

namespace gba {

class GbaBus;

// A direct-sound sample queue: a ring of signed 8-bit samples.
struct SoundFifo {
  static constexpr int kCapacity = 32;

  // Appends the four bytes of a FIFO register write, lowest first, while
  // there is room; bytes that do not fit are dropped.
  void Push(u32 word);
  // Empties the queue; the current sample stays.
  void Clear();

  std::array<s8, kCapacity> samples{};
  int readIndex = 0;
  int writeIndex = 0;
  int count = 0;
  s8 current = 0;  // the sample last taken; held until the next one
};

class AudioUnit {
 public:
  explicit AudioUnit(GbaBus& bus) : bus_(bus) {}
  AudioUnit(const AudioUnit&) = delete;
  AudioUnit& operator=(const AudioUnit&) = delete;

  // FIFOs and mixer back to their start state.
  void Reset();
  // Timer 0 or 1 overflowed: steps the FIFOs that SOUNDCNT_H assigns to it.
  void OnTimerOverflow(int timer);
  // Produces the output samples that fall into the next `cycles` cycles.
  void Step(u32 cycles);

  SoundFifo fifoA;
  SoundFifo fifoB;
  // Produced samples, left and right interleaved, not yet handed on.
  std::vector<s16> pending;

 private:
  GbaBus& bus_;
};

}  // namespace gba
