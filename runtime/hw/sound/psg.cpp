#include "runtime/hw/sound/psg.h"

#include <bit>

namespace gba {
namespace {

constexpr u16 kLengthEnable = 1u << 14;
constexpr u16 kFrequencyMask = 0x07FF;
constexpr u16 kLengthMask64 = 0x003F;
constexpr u16 kLengthMask256 = 0x00FF;
// Initial volume and envelope direction: all zero switches the channel off.
constexpr u16 kEnvelopeAudible = 0xF800;
constexpr u16 kMaxLength64 = 64;
constexpr u16 kMaxLength256 = 256;
constexpr u8 kMaxVolume = 15;
constexpr u32 kWaveSamplesPerBank = 32;
static_assert(std::has_single_bit(kWaveSamplesPerBank), "wave positions wrap by a mask");
constexpr u32 kWaveBankBytes = 16;
// Shift register start values and taps.
constexpr u16 kLfsrWideStart = 0x4000;
constexpr u16 kLfsrNarrowStart = 0x0040;
constexpr u16 kLfsrWideTaps = 0x6000;
constexpr u16 kLfsrNarrowTaps = 0x0060;

// Duty steps (of 8) at the channel's volume: 12.5%, 25%, 50%, 75%.
constexpr u8 kDutyHighSteps[4] = {1, 2, 4, 6};

// Moves a divider whose next step is `timer` cycles away by `cycles`;
// returns how many steps of `period` cycles were passed.
u32 Tick(u32& timer, u32 period, u32 cycles) {
  if (timer == 0) timer = period;
  if (cycles < timer) {
    timer -= cycles;
    return 0;
  }
  cycles -= timer;
  if (cycles < period) {  // one step passed: the common case, without a division
    timer = period - cycles;
    return 1;
  }
  timer = period - cycles % period;
  return 1 + cycles / period;
}

void StepLfsr(NoiseChannel& ch) {
  ch.high = (ch.lfsr & 1) != 0;
  ch.lfsr >>= 1;
  if (ch.high) ch.lfsr ^= ch.narrow ? kLfsrNarrowTaps : kLfsrWideTaps;
}

}  // namespace

void Envelope::Start(u16 control) {
  volume = static_cast<u8>(control >> 12);
  increase = (control & (1u << 11)) != 0;
  period = static_cast<u8>((control >> 8) & 7);
  timer = period;
}

void Envelope::Clock() {
  if (period == 0) return;
  if (timer > 0) --timer;
  if (timer > 0) return;
  timer = period;
  if (increase && volume < kMaxVolume) ++volume;
  if (!increase && volume > 0) --volume;
}

bool LengthCounter::Clock() {
  if (!enabled || counter == 0) return false;
  return --counter == 0;
}

u8 SquareChannel::Level() const { return step < kDutyHighSteps[duty] ? envelope.volume : 0; }

void Psg::Reset() {
  square1 = {};
  square2 = {};
  wave = {};
  noise = {};
  sequencerCycles = 0;
  sequencerStep = 0;
  square1Control_ = square2Control_ = noiseControl_ = 0;
}

void Psg::Write(u32 offset, u16 value) {
  switch (offset) {
    case io::kSound1CntL:
      square1.sweepShift = value & 7;
      square1.sweepDecrease = (value & (1u << 3)) != 0;
      square1.sweepPeriod = (value >> 4) & 7;
      return;
    case io::kSound1CntH:
    case io::kSound2CntL: {
      SquareChannel& ch = offset == io::kSound1CntH ? square1 : square2;
      (offset == io::kSound1CntH ? square1Control_ : square2Control_) = value;
      ch.length.counter = static_cast<u16>(kMaxLength64 - (value & kLengthMask64));
      ch.duty = (value >> 6) & 3;
      if (!(value & kEnvelopeAudible)) ch.on = false;
      return;
    }
    case io::kSound1CntX:
    case io::kSound2CntH: {
      const bool first = offset == io::kSound1CntX;
      SquareChannel& ch = first ? square1 : square2;
      ch.frequency = value & kFrequencyMask;
      ch.length.enabled = (value & kLengthEnable) != 0;
      if (value & kPsgStart) StartSquare(ch, first ? square1Control_ : square2Control_, first);
      return;
    }
    case io::kSound3CntL:
      wave.twoBanks = (value & (1u << 5)) != 0;
      wave.bank = (value >> 6) & 1;
      wave.playback = (value & (1u << 7)) != 0;
      if (!wave.playback) wave.on = false;
      return;
    case io::kSound3CntH:
      wave.length.counter = static_cast<u16>(kMaxLength256 - (value & kLengthMask256));
      wave.volumeCode = (value >> 13) & 3;
      wave.force75 = (value & (1u << 15)) != 0;
      return;
    case io::kSound3CntX:
      wave.rate = value & kFrequencyMask;
      wave.length.enabled = (value & kLengthEnable) != 0;
      if (value & kPsgStart) StartWave();
      return;
    case io::kSound4CntL:
      noiseControl_ = value;
      noise.length.counter = static_cast<u16>(kMaxLength64 - (value & kLengthMask64));
      if (!(value & kEnvelopeAudible)) noise.on = false;
      return;
    case io::kSound4CntH:
      noise.divisor = value & 7;
      noise.narrow = (value & (1u << 3)) != 0;
      noise.shift = (value >> 4) & 0xF;
      noise.length.enabled = (value & kLengthEnable) != 0;
      if (value & kPsgStart) StartNoise();
      return;
    default: return;
  }
}

void Psg::StartSquare(SquareChannel& ch, u16 control, bool sweep) {
  ch.on = (control & kEnvelopeAudible) != 0;
  if (ch.length.counter == 0) ch.length.counter = kMaxLength64;
  ch.envelope.Start(control);
  ch.step = 0;
  ch.timer = ch.Period();
  if (!sweep) return;
  ch.sweepTimer = ch.sweepPeriod;
  if (ch.sweepShift != 0 && !ch.sweepDecrease && ch.frequency + (ch.frequency >> ch.sweepShift) > kFrequencyMask) {
    ch.on = false;
  }
}

void Psg::StartWave() {
  wave.on = wave.playback;
  if (wave.length.counter == 0) wave.length.counter = kMaxLength256;
  wave.position = 0;
  wave.timer = wave.Period();
}

void Psg::StartNoise() {
  noise.on = (noiseControl_ & kEnvelopeAudible) != 0;
  if (noise.length.counter == 0) noise.length.counter = kMaxLength64;
  noise.envelope.Start(noiseControl_);
  noise.lfsr = noise.narrow ? kLfsrNarrowStart : kLfsrWideStart;
  noise.high = false;
  noise.timer = noise.Period();
}

u16 Psg::ReadWave(u32 offset) const {
  const u32 i = ((wave.bank ^ 1u) * kWaveBankBytes + (offset - io::kWaveRam)) & ~1u;
  return static_cast<u16>(waveRam[i] | waveRam[i + 1] << 8);
}

void Psg::WriteWave(u32 offset, u16 value) {
  const u32 i = ((wave.bank ^ 1u) * kWaveBankBytes + (offset - io::kWaveRam)) & ~1u;
  waveRam[i] = static_cast<u8>(value);
  waveRam[i + 1] = static_cast<u8>(value >> 8);
}

// Waveforms move to the next sequencer step, the step's clocks run, and so
// on: the order of events depends only on the total number of cycles.
void Psg::AdvanceSteps(u32 cycles) {
  while (cycles > 0) {
    const u32 chunk = cycles < kSequencerPeriod - sequencerCycles ? cycles : kSequencerPeriod - sequencerCycles;
    AdvanceWaveforms(chunk);
    cycles -= chunk;
    sequencerCycles += chunk;
    if (sequencerCycles == kSequencerPeriod) {
      sequencerCycles = 0;
      ClockSequencer();
    }
  }
}

void Psg::AdvanceWaveforms(u32 cycles) {
  for (SquareChannel* ch : {&square1, &square2}) {
    if (ch->on) ch->step = static_cast<u8>((ch->step + Tick(ch->timer, ch->Period(), cycles)) & 7);
  }
  if (wave.on) {
    const u32 wrap = (wave.twoBanks ? 2 * kWaveSamplesPerBank : kWaveSamplesPerBank) - 1;
    wave.position = static_cast<u8>((wave.position + Tick(wave.timer, wave.Period(), cycles)) & wrap);
  }
  if (noise.on) {
    for (u32 n = Tick(noise.timer, noise.Period(), cycles); n > 0; --n) StepLfsr(noise);
  }
}

// Steps 0, 2, 4, 6 clock the length counters (256 Hz), steps 2 and 6 the
// sweep (128 Hz), step 7 the envelopes (64 Hz).
void Psg::ClockSequencer() {
  const u8 s = sequencerStep;
  sequencerStep = (s + 1) & 7;
  if ((s & 1) == 0) {
    if (square1.length.Clock()) square1.on = false;
    if (square2.length.Clock()) square2.on = false;
    if (wave.length.Clock()) wave.on = false;
    if (noise.length.Clock()) noise.on = false;
  }
  if (s == 2 || s == 6) ClockSweep();
  if (s == 7) {
    square1.envelope.Clock();
    square2.envelope.Clock();
    noise.envelope.Clock();
  }
}

// Every sweep period (in 128 Hz ticks; 0 = off) square 1's frequency moves by
// frequency >> shift; a rise past 2047 stops the channel.
void Psg::ClockSweep() {
  SquareChannel& ch = square1;
  if (!ch.on || ch.sweepPeriod == 0) return;
  if (ch.sweepTimer > 1) {
    --ch.sweepTimer;
    return;
  }
  ch.sweepTimer = ch.sweepPeriod;
  if (ch.sweepShift == 0) return;
  const u32 delta = ch.frequency >> ch.sweepShift;
  if (ch.sweepDecrease) {
    ch.frequency = static_cast<u16>(ch.frequency - delta);
  } else if (ch.frequency + delta > kFrequencyMask) {
    ch.on = false;
  } else {
    ch.frequency = static_cast<u16>(ch.frequency + delta);
  }
}

u16 Psg::ActiveFlags() const {
  return static_cast<u16>((square1.on ? 1 : 0) | (square2.on ? 2 : 0) | (wave.on ? 4 : 0) | (noise.on ? 8 : 0));
}

std::array<u8, 4> Psg::Levels() const {
  std::array<u8, 4> out{};
  if (square1.on) out[0] = square1.Level();
  if (square2.on) out[1] = square2.Level();
  if (wave.on) {
    const u32 bank = wave.twoBanks ? (wave.bank + wave.position / kWaveSamplesPerBank) & 1 : wave.bank;
    const u32 index = wave.position % kWaveSamplesPerBank;
    const u8 byte = waveRam[bank * kWaveBankBytes + index / 2];
    const u8 sample = (index & 1) ? (byte & 0xF) : (byte >> 4);
    if (wave.force75) {
      out[2] = static_cast<u8>(sample * 3 / 4);
    } else if (wave.volumeCode != 0) {
      out[2] = static_cast<u8>(sample >> (wave.volumeCode - 1));
    }
  }
  if (noise.on) out[3] = noise.Level();
  return out;
}

namespace {

void SaveEnvelope(StateWriter& w, const Envelope& e) {
  w.U8(e.volume);
  w.U8(e.period);
  w.U8(e.increase ? 1 : 0);
  w.U8(e.timer);
}

void LoadEnvelope(StateReader& r, Envelope& e) {
  e.volume = r.U8();
  e.period = r.U8();
  e.increase = r.U8() != 0;
  e.timer = r.U8();
}

void SaveLength(StateWriter& w, const LengthCounter& l) {
  w.U16(l.counter);
  w.U8(l.enabled ? 1 : 0);
}

void LoadLength(StateReader& r, LengthCounter& l) {
  l.counter = r.U16();
  l.enabled = r.U8() != 0;
}

// 20 bytes.
void SaveSquare(StateWriter& w, const SquareChannel& c) {
  w.U8(c.on ? 1 : 0);
  w.U16(c.frequency);
  w.U8(c.duty);
  w.U8(c.step);
  w.U32(c.timer);
  SaveEnvelope(w, c.envelope);
  SaveLength(w, c.length);
  w.U8(c.sweepShift);
  w.U8(c.sweepDecrease ? 1 : 0);
  w.U8(c.sweepPeriod);
  w.U8(c.sweepTimer);
}

void LoadSquare(StateReader& r, SquareChannel& c) {
  c.on = r.U8() != 0;
  c.frequency = r.U16();
  c.duty = r.U8();
  c.step = r.U8();
  c.timer = r.U32();
  LoadEnvelope(r, c.envelope);
  LoadLength(r, c.length);
  c.sweepShift = r.U8();
  c.sweepDecrease = r.U8() != 0;
  c.sweepPeriod = r.U8();
  c.sweepTimer = r.U8();
}

}  // namespace

void Psg::SaveState(StateWriter& w) const {
  SaveSquare(w, square1);
  SaveSquare(w, square2);
  // The wave channel: 16 bytes.
  for (bool flag : {wave.on, wave.playback, wave.twoBanks}) w.U8(flag ? 1 : 0);
  w.U8(wave.bank);
  w.U16(wave.rate);
  w.U8(wave.position);
  w.U32(wave.timer);
  w.U8(wave.volumeCode);
  w.U8(wave.force75 ? 1 : 0);
  SaveLength(w, wave.length);
  // The noise channel: 18 bytes.
  for (bool flag : {noise.on, noise.narrow}) w.U8(flag ? 1 : 0);
  w.U8(noise.divisor);
  w.U8(noise.shift);
  w.U16(noise.lfsr);
  w.U8(noise.high ? 1 : 0);
  w.U32(noise.timer);
  SaveEnvelope(w, noise.envelope);
  SaveLength(w, noise.length);
  w.U32(sequencerCycles);
  w.U8(sequencerStep);
  for (u16 control : {square1Control_, square2Control_, noiseControl_}) w.U16(control);
  w.Block(waveRam);
}

void Psg::LoadState(StateReader& r) {
  LoadSquare(r, square1);
  LoadSquare(r, square2);
  wave.on = r.U8() != 0;
  wave.playback = r.U8() != 0;
  wave.twoBanks = r.U8() != 0;
  wave.bank = r.U8();
  wave.rate = r.U16();
  wave.position = r.U8();
  wave.timer = r.U32();
  wave.volumeCode = r.U8();
  wave.force75 = r.U8() != 0;
  LoadLength(r, wave.length);
  noise.on = r.U8() != 0;
  noise.narrow = r.U8() != 0;
  noise.divisor = r.U8();
  noise.shift = r.U8();
  noise.lfsr = r.U16();
  noise.high = r.U8() != 0;
  noise.timer = r.U32();
  LoadEnvelope(r, noise.envelope);
  LoadLength(r, noise.length);
  sequencerCycles = r.U32();
  sequencerStep = r.U8();
  square1Control_ = r.U16();
  square2Control_ = r.U16();
  noiseControl_ = r.U16();
  r.Block(waveRam);
}

namespace {

constexpr u8 kLongestEnvelopePeriod = 7;
constexpr u8 kLongestSweepPeriod = 7;
constexpr u8 kLargestSweepShift = 7;
constexpr u8 kLargestNoiseDivisor = 7;
constexpr u8 kLargestNoiseShift = 15;
constexpr u16 kLfsrMask = 0x7FFF;
constexpr u8 kLargestVolumeCode = 3;
constexpr u8 kSequencerSteps = 8;
constexpr u8 kDutySteps = 8;

bool EnvelopeFits(const Envelope& e) {
  return e.volume <= kMaxVolume && e.period <= kLongestEnvelopePeriod && e.timer <= kLongestEnvelopePeriod;
}

// The longest period is the one at frequency (or rate) 0; a frequency
// changed while running keeps the divider's count of the old one.
bool SquareFits(const SquareChannel& c) {
  return c.frequency <= kFrequencyMask && c.duty < std::size(kDutyHighSteps) && c.step < kDutySteps &&
         c.timer <= SquareChannel{}.Period() && EnvelopeFits(c.envelope) && c.length.counter <= kMaxLength64 &&
         c.sweepShift <= kLargestSweepShift && c.sweepPeriod <= kLongestSweepPeriod &&
         c.sweepTimer <= kLongestSweepPeriod;
}

bool WaveFits(const WaveChannel& c) {
  return c.bank <= 1 && c.rate <= kFrequencyMask && c.position < 2 * kWaveSamplesPerBank &&
         c.timer <= WaveChannel{}.Period() && c.volumeCode <= kLargestVolumeCode && c.length.counter <= kMaxLength256;
}

bool NoiseFits(const NoiseChannel& c) {
  NoiseChannel slowest;
  slowest.divisor = kLargestNoiseDivisor;
  slowest.shift = kLargestNoiseShift;
  return c.divisor <= kLargestNoiseDivisor && c.shift <= kLargestNoiseShift && c.lfsr <= kLfsrMask &&
         c.timer <= slowest.Period() && EnvelopeFits(c.envelope) && c.length.counter <= kMaxLength64;
}

}  // namespace

bool Psg::StateFits(StateReader& r) {
  Psg loaded;
  loaded.LoadState(r);
  return SquareFits(loaded.square1) && SquareFits(loaded.square2) && WaveFits(loaded.wave) &&
         NoiseFits(loaded.noise) && loaded.sequencerCycles < kSequencerPeriod && loaded.sequencerStep < kSequencerSteps;
}

}  // namespace gba
