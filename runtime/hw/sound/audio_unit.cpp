#include "runtime/hw/sound/audio_unit.h"

#include "runtime/hw/bus/gba_bus.h"

namespace gba {

void SoundFifo::Push(u32 word) {
  for (int i = 0; i < 4 && count < kCapacity; ++i) {
    samples[writeIndex] = static_cast<s8>(word >> (8 * i));
    writeIndex = (writeIndex + 1) % kCapacity;
    ++count;
  }
}

void SoundFifo::Clear() {
  readIndex = 0;
  writeIndex = 0;
  count = 0;
}

void AudioUnit::Reset() {
  fifoA = {};
  fifoB = {};
  pending.clear();
}

void AudioUnit::OnTimerOverflow(int timer) {}

void AudioUnit::Step(u32 cycles) {}

}  // namespace gba
