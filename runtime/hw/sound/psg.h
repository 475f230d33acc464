// The tone and noise generator: square 1 (with frequency sweep), square 2,
// the wave channel and the noise channel, with their length counters and
// volume envelopes clocked by the 512 Hz frame sequencer.
//
// Time advances in whole CPU cycles and in closed form: each channel's
// divider moves by the number of periods that fit, so advancing by a cycles
// and then by b cycles leaves exactly the state that advancing by a + b
// leaves, whatever the split.
#pragma once

#include <array>

#include "common/gba_types.h"
#include "common/state_stream.h"
#include "runtime/hw/bus/io_registers.h"

namespace gba {

// The start bit of the CNT_X-style registers; it triggers and is not stored.
constexpr u16 kPsgStart = 1u << 15;

// CPU cycles per frame sequencer step (512 Hz).
constexpr u32 kSequencerPeriod = 32768;

// A volume envelope: the volume steps by one towards 0 or 15 every `period`
// ticks of 64 Hz; period 0 holds it.
struct Envelope {
  u8 volume = 0;
  u8 period = 0;
  bool increase = false;
  u8 timer = 0;

  void Start(u16 control);  // from the envelope bits 8-15 of a channel's control
  void Clock();
};

// A length counter: at 256 Hz, while enabled, counts down; the channel stops
// when it reaches 0.
struct LengthCounter {
  u16 counter = 0;
  bool enabled = false;

  // True when this tick made the counter run out.
  bool Clock();
};

// Square 1 and 2: eight duty steps per waveform period of
// (2048 - frequency) × 128 cycles.
struct SquareChannel {
  bool on = false;
  u16 frequency = 0;
  u8 duty = 0;
  u8 step = 0;     // 0-7 within the waveform
  u32 timer = 0;   // cycles until the next duty step
  Envelope envelope;
  LengthCounter length;
  // Sweep (square 1 only).
  u8 sweepShift = 0;
  bool sweepDecrease = false;
  u8 sweepPeriod = 0;
  u8 sweepTimer = 0;

  u32 Period() const { return (2048u - frequency) * 16u; }
  u8 Level() const;
};

// The wave channel: 4-bit samples from wave RAM, one per (2048 - rate) × 8
// cycles; 32 samples of one bank, or 64 through both banks.
struct WaveChannel {
  bool on = false;
  bool playback = false;  // SOUND3CNT_L bit 7
  bool twoBanks = false;
  u8 bank = 0;            // the bank played first; the CPU sees the other one
  u16 rate = 0;
  u8 position = 0;        // 0-31, or 0-63 with two banks
  u32 timer = 0;
  u8 volumeCode = 0;      // 0 mute, 1 full, 2 half, 3 quarter
  bool force75 = false;
  LengthCounter length;

  u32 Period() const { return (2048u - rate) * 8u; }
};

// The noise channel: a 15- or 7-bit shift register clocked every
// (divisor ? 32 × divisor : 16) << (shift + 1) cycles. Each clock shifts it
// right; the bit shifted out is the output (high at the channel's volume)
// and, when set, flips the taps (0x6000, or 0x60 for 7 bits).
struct NoiseChannel {
  bool on = false;
  bool narrow = false;  // 7-bit register
  u8 divisor = 0;
  u8 shift = 0;
  u16 lfsr = 0;
  bool high = false;    // the last bit shifted out
  u32 timer = 0;
  Envelope envelope;
  LengthCounter length;

  u32 Period() const { return (divisor ? 32u * divisor : 16u) << (shift + 1u); }
  u8 Level() const { return high ? envelope.volume : 0; }
};

class Psg {
 public:
  Psg() { Reset(); }

  // Every channel off, the sequencer at its first step; wave RAM is kept.
  void Reset();
  // A write of `value` to register `offset` (io::kSound1CntL to io::kSound4CntH).
  void Write(u32 offset, u16 value);
  // Wave RAM through the I/O window: the bank not selected for playback.
  u16 ReadWave(u32 offset) const;
  void WriteWave(u32 offset, u16 value);

  void Advance(u32 cycles) {
    // With every channel off, time inside one sequencer step moves only the
    // sequencer.
    if (!AnyOn() && cycles < kSequencerPeriod - sequencerCycles) {
      sequencerCycles += cycles;
      return;
    }
    AdvanceSteps(cycles);
  }
  bool AnyOn() const { return square1.on || square2.on || wave.on || noise.on; }

  // Every channel's running state, the sequencer, the registers kept for a
  // start and the wave RAM, as kStateSize bytes of a snapshot.
  // Two squares of 20 bytes, the wave channel 16, noise 18, the sequencer 5,
  // the three kept registers 6, the wave RAM 32.
  static constexpr std::size_t kStateSize = 2 * 20 + 16 + 18 + 5 + 6 + 32;
  void SaveState(StateWriter& w) const;
  void LoadState(StateReader& r);
  // Whether the kStateSize bytes `r` reads hold a state the hardware can be
  // in: every divider, counter and index within its width.
  static bool StateFits(StateReader& r);

  // SOUNDCNT_X bits 0-3: which channels are on.
  u16 ActiveFlags() const;
  // Each channel's current output, 0-15.
  std::array<u8, 4> Levels() const;

  SquareChannel square1;
  SquareChannel square2;
  WaveChannel wave;
  NoiseChannel noise;
  std::array<u8, 32> waveRam{};  // bank 0 in bytes 0-15, bank 1 in 16-31
  u32 sequencerCycles = 0;       // cycles into the current sequencer step
  u8 sequencerStep = 0;          // 0-7

 private:
  void AdvanceSteps(u32 cycles);
  void AdvanceWaveforms(u32 cycles);
  void ClockSequencer();
  void ClockSweep();
  void StartSquare(SquareChannel& ch, u16 control, bool sweep);
  void StartWave();
  void StartNoise();

  // The envelope registers as last written, read at a start.
  u16 square1Control_ = 0, square2Control_ = 0, noiseControl_ = 0;
};

}  // namespace gba
