// The tone and noise generator: each channel's period and duty, envelopes,
// length counters, the sweep, the wave banks and volumes, the noise register
// widths and clock, the split-invariance of time, and through the bus the
// SOUNDCNT_X flags, the master enable, the mixing volumes and the tones in
// the produced 44,100 Hz samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "runtime/hw/bus/gba_bus.h"
#include "runtime/hw/sound/psg.h"

namespace gba {
namespace {

using namespace io;

constexpr u16 kStart = 0x8000;
constexpr u16 kLengthOn = 0x4000;
constexpr u32 kEnvelopeTick = 4 * kSequencerPeriod * 2;  // 64 Hz
constexpr u32 kLengthTick = 2 * kSequencerPeriod;        // 256 Hz
constexpr u16 kLoud = 0xF000;                            // volume 15, envelope held

u16 Envelope(u16 volume, bool increase, u16 period) {
  return static_cast<u16>(volume << 12 | (increase ? 1u << 11 : 0) | period << 8);
}

// Levels of channel `ch` sampled every `step` cycles, `count` samples, the
// first at `offset` cycles from now.
std::vector<u8> Sample(Psg& psg, int ch, u32 offset, u32 step, int count) {
  std::vector<u8> out;
  psg.Advance(offset);
  for (int i = 0; i < count; ++i) {
    out.push_back(psg.Levels()[ch]);
    psg.Advance(step);
  }
  return out;
}

// The control, frequency-and-start registers of square 1 and square 2.
struct SquareRegs {
  u32 control;
  u32 frequency;
};
constexpr SquareRegs kSquares[2] = {{kSound1CntH, kSound1CntX}, {kSound2CntL, kSound2CntH}};

struct SquareCase {
  int channel;
  u16 frequency;
  u16 duty;
  u32 period;  // cycles
  int highEighths;
};

class SquareTest : public ::testing::TestWithParam<SquareCase> {};

// Sampled 128 times per period (16 times per duty step): the waveform
// repeats after the period and is high for its duty, from the start.
TEST_P(SquareTest, PeriodAndDuty) {
  const SquareCase& c = GetParam();
  Psg psg;
  psg.Write(kSquares[c.channel].control, static_cast<u16>(kLoud | c.duty << 6));
  psg.Write(kSquares[c.channel].frequency, static_cast<u16>(kStart | c.frequency));
  const u32 step = c.period / 128;
  const std::vector<u8> s = Sample(psg, c.channel, step / 2, step, 256);
  int high = 0;
  for (int i = 0; i < 128; ++i) {
    ASSERT_EQ(s[i], s[i + 128]) << i;
    ASSERT_TRUE(s[i] == 0 || s[i] == 15) << i;
    high += s[i] == 15;
  }
  EXPECT_EQ(high, c.highEighths * 16);
  EXPECT_EQ(s[0], 15) << "a started channel begins high";
  EXPECT_EQ(s[c.highEighths * 16 - 1], 15);
  EXPECT_EQ(s[c.highEighths * 16], 0);
}

INSTANTIATE_TEST_SUITE_P(Waveforms, SquareTest,
                         ::testing::Values(SquareCase{0, 0, 0, 2048 * 128, 1}, SquareCase{0, 1024, 1, 1024 * 128, 2},
                                           SquareCase{0, 2040, 2, 8 * 128, 4}, SquareCase{1, 2047, 3, 128, 6},
                                           SquareCase{1, 1536, 2, 512 * 128, 4}, SquareCase{1, 100, 0, 1948 * 128, 1}));

struct EnvelopeCase {
  u16 volume;
  bool increase;
  u16 period;
  std::vector<u8> afterTicks;  // volume after 0, 1, 2, ... envelope ticks
};

class EnvelopeTest : public ::testing::TestWithParam<EnvelopeCase> {};

// The volume changes by one every `period` ticks of 64 Hz (the first tick
// comes at the end of the eighth sequencer step), within 0-15.
TEST_P(EnvelopeTest, VolumeStepsEveryPeriod) {
  const EnvelopeCase& c = GetParam();
  for (int ch = 0; ch < 2; ++ch) {
    Psg psg;
    psg.Write(kSquares[ch].control, static_cast<u16>(Envelope(c.volume, c.increase, c.period) | 3 << 6));
    psg.Write(kSquares[ch].frequency, kStart | 2047);
    // 32 cycles after each tick: inside the first (high) steps of a 128-cycle waveform.
    const std::vector<u8> s = Sample(psg, ch, 32, kEnvelopeTick, static_cast<int>(c.afterTicks.size()));
    EXPECT_EQ(s, c.afterTicks) << "square " << ch + 1;
  }
  Psg psg;
  psg.Write(kSound4CntL, Envelope(c.volume, c.increase, c.period));
  psg.Write(kSound4CntH, kStart | 0x0008);  // narrow noise, fastest clock
  std::vector<u8> peaks;
  for (std::size_t tick = 0; tick < c.afterTicks.size(); ++tick) {
    u8 peak = 0;
    for (const u8 level : Sample(psg, 3, 0, 32, 254)) peak = std::max(peak, level);
    peaks.push_back(peak);
    psg.Advance(kEnvelopeTick - 254 * 32);
  }
  EXPECT_EQ(peaks, c.afterTicks) << "noise";
}

INSTANTIATE_TEST_SUITE_P(
    Envelopes, EnvelopeTest,
    ::testing::Values(EnvelopeCase{12, false, 0, {12, 12, 12}}, EnvelopeCase{3, false, 1, {3, 2, 1, 0, 0}},
                      EnvelopeCase{13, true, 1, {13, 14, 15, 15}}, EnvelopeCase{8, false, 3, {8, 8, 8, 7, 7, 7, 6}},
                      EnvelopeCase{1, true, 2, {1, 1, 2, 2, 3}}));

struct LengthCase {
  int channel;  // 0-3
  u16 lengthField;
  bool enabled;
  int ticks;  // length ticks until the channel stops (0: it does not)
};

class LengthTest : public ::testing::TestWithParam<LengthCase> {};

// Length ticks come at 256 Hz, the first after one sequencer step; the
// channel and its SOUNDCNT_X flag stop at the tick that empties the counter.
TEST_P(LengthTest, ChannelStopsWhenTheCounterRunsOut) {
  const LengthCase& c = GetParam();
  Psg psg;
  psg.Write(kSound3CntL, 0x0080);
  const u16 lengthOn = c.enabled ? kLengthOn : 0;
  switch (c.channel) {
    case 0:
    case 1:
      psg.Write(kSquares[c.channel].control, static_cast<u16>(kLoud | c.lengthField));
      psg.Write(kSquares[c.channel].frequency, static_cast<u16>(kStart | lengthOn | 1000));
      break;
    case 2:
      psg.Write(kSound3CntH, static_cast<u16>(0x2000 | c.lengthField));
      psg.Write(kSound3CntX, static_cast<u16>(kStart | lengthOn | 1000));
      break;
    default:
      psg.Write(kSound4CntL, static_cast<u16>(kLoud | c.lengthField));
      psg.Write(kSound4CntH, static_cast<u16>(kStart | lengthOn | 0x21));
      break;
  }
  const u16 flag = static_cast<u16>(1u << c.channel);
  const int ticks = c.ticks ? c.ticks : 300;
  const u32 lastTick = kSequencerPeriod + static_cast<u32>(ticks - 1) * kLengthTick;
  psg.Advance(lastTick - 1);
  EXPECT_EQ(psg.ActiveFlags(), flag);
  psg.Advance(1);
  EXPECT_EQ(psg.ActiveFlags(), c.ticks ? 0 : flag);
  if (c.ticks) {
    EXPECT_EQ(psg.Levels()[c.channel], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Counters, LengthTest,
                         ::testing::Values(LengthCase{0, 0, true, 64}, LengthCase{0, 63, true, 1},
                                           LengthCase{1, 40, true, 24}, LengthCase{1, 40, false, 0},
                                           LengthCase{2, 0, true, 256}, LengthCase{2, 200, true, 56},
                                           LengthCase{3, 10, true, 54}, LengthCase{3, 10, false, 0}));

struct SweepCase {
  u16 sweep;  // SOUND1CNT_L
  u16 frequency;
  std::vector<u16> afterTicks;  // frequency after each sweep tick; 0 = stopped
};

class SweepTest : public ::testing::TestWithParam<SweepCase> {};

// Sweep ticks come at 128 Hz (sequencer steps 2 and 6); every `time` ticks
// the frequency moves by frequency >> shift; a rise beyond 2047 stops the
// channel. The resulting frequency shows in the waveform's period.
TEST_P(SweepTest, FrequencyMovesEverySweepPeriod) {
  const SweepCase& c = GetParam();
  Psg psg;
  psg.Write(kSound1CntL, c.sweep);
  psg.Write(kSound1CntH, kLoud | 2 << 6);
  psg.Write(kSound1CntX, static_cast<u16>(kStart | c.frequency));
  psg.Advance(3 * kSequencerPeriod - 1);
  for (std::size_t i = 0; i < c.afterTicks.size(); ++i) {
    psg.Advance(i == 0 ? 1 : 4 * kSequencerPeriod);
    const u16 want = c.afterTicks[i];
    EXPECT_EQ(psg.ActiveFlags() & 1, want ? 1 : 0) << "tick " << i + 1;
    if (want) {
      EXPECT_EQ(psg.square1.frequency, want) << "tick " << i + 1;
    }
  }
  if (c.afterTicks.back() != 0) {
    // Restarted at the swept frequency, the waveform has its period.
    psg.Write(kSound1CntL, 0);
    psg.Write(kSound1CntX, static_cast<u16>(kStart | c.afterTicks.back()));
    const u32 period = (2048u - c.afterTicks.back()) * 128u;
    const std::vector<u8> s = Sample(psg, 0, period / 16, period / 8, 16);
    EXPECT_EQ(s, (std::vector<u8>{15, 15, 15, 15, 0, 0, 0, 0, 15, 15, 15, 15, 0, 0, 0, 0}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sweeps, SweepTest,
    ::testing::Values(SweepCase{0x0011, 1024, {1536, 0}},  // time 1, shift 1, up: 2304 is too high
                      SweepCase{0x0019, 1024, {512, 256, 128}},                 // down
                      SweepCase{0x0022, 1000, {1000, 1250, 1250, 1562, 1562, 1952, 1952, 0}},  // time 2, shift 2
                      SweepCase{0x0010, 1024, {1024, 1024}},                                   // shift 0 holds
                      SweepCase{0x0003, 1024, {1024, 1024}},                                   // time 0: off
                      SweepCase{0x0073, 1800, {1800, 1800, 1800, 1800, 1800, 1800, 2025}}));

// Wave RAM as the bus shows it: the bank not selected for playback.
class WaveTest : public ::testing::Test {
 protected:
  WaveTest() { bus.Write16(0x04000084, 0x0080); }
  GbaBus bus;
  Psg& psg = bus.Audio().psg;
};

TEST_F(WaveTest, CpuSeesTheBankThatIsNotPlayed) {
  bus.Write16(0x04000070, 0x0000);  // bank 0 selected: the CPU sees bank 1
  bus.Write16(0x04000090, 0x1234);
  EXPECT_EQ(psg.waveRam[16], 0x34);
  EXPECT_EQ(psg.waveRam[17], 0x12);
  bus.Write16(0x04000070, 0x0040);  // bank 1 selected: the CPU sees bank 0
  bus.Write8(0x0400009F, 0xAB);
  EXPECT_EQ(psg.waveRam[15], 0xAB);
  EXPECT_EQ(bus.Read16(0x0400009E), 0xAB00u);
  bus.Write16(0x04000070, 0x0000);
  EXPECT_EQ(bus.Read16(0x04000090), 0x1234u);
}

struct WaveCase {
  u16 soundCntL;
  u16 volume;  // SOUND3CNT_H bits 13-15
  int samples;
  // Expected level of sample i from its 4-bit value v in wave RAM order.
  int (*level)(int v);
};

int Full(int v) { return v; }
int Half(int v) { return v >> 1; }
int Quarter(int v) { return v >> 2; }
int ThreeQuarters(int v) { return v * 3 / 4; }
int Mute(int) { return 0; }

class WaveSequenceTest : public WaveTest, public ::testing::WithParamInterface<WaveCase> {};

// Bank 0 holds the values 0-15, 0-15 and bank 1 the values 15-0, 15-0 (high
// nibble first); one-bank mode repeats the selected bank, two-bank mode
// plays the selected bank and then the other.
TEST_P(WaveSequenceTest, SamplesFollowBanksAndVolume) {
  const WaveCase& c = GetParam();
  for (u32 b = 0; b < 2; ++b) {
    for (u32 i = 0; i < 16; ++i) {
      const u32 v0 = (2 * i) & 15, v1 = (2 * i + 1) & 15;
      psg.waveRam[b * 16 + i] = static_cast<u8>(b == 0 ? (v0 << 4 | v1) : ((15 - v0) << 4 | (15 - v1)));
    }
  }
  bus.Write16(0x04000070, c.soundCntL);
  bus.Write16(0x04000072, c.volume);
  bus.Write16(0x04000074, kStart | (2048 - 16));  // 128 cycles per sample
  const std::vector<u8> s = Sample(psg, 2, 64, 128, 2 * c.samples);
  const bool bank1First = (c.soundCntL & 0x40) != 0;
  for (int i = 0; i < 2 * c.samples; ++i) {
    const int pos = i % c.samples;
    const bool bank1 = bank1First != (pos >= 32);
    const int v = bank1 ? 15 - (pos & 15) : (pos & 15);
    ASSERT_EQ(s[i], c.level(v)) << "sample " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Banks, WaveSequenceTest,
                         ::testing::Values(WaveCase{0x0080, 0x2000, 32, Full}, WaveCase{0x00C0, 0x2000, 32, Full},
                                           WaveCase{0x00A0, 0x2000, 64, Full}, WaveCase{0x00E0, 0x4000, 64, Half},
                                           WaveCase{0x0080, 0x6000, 32, Quarter},
                                           WaveCase{0x0080, 0x8000, 32, ThreeQuarters},
                                           WaveCase{0x0080, 0x0000, 32, Mute}));

TEST_F(WaveTest, ClearingPlaybackStopsTheChannel) {
  bus.Write16(0x04000070, 0x0080);
  bus.Write16(0x04000074, kStart | 1000);
  EXPECT_EQ(bus.Read16(0x04000084), 0x0084u);
  bus.Write16(0x04000070, 0x0000);
  EXPECT_EQ(bus.Read16(0x04000084), 0x0080u);
  bus.Write16(0x04000074, kStart | 1000);
  EXPECT_EQ(bus.Read16(0x04000084), 0x0080u) << "a start without playback stays off";
}

struct NoiseCase {
  u16 control;    // SOUND4CNT_H without the start bit
  u32 clock;      // cycles per shift
  int repeatsAfter;
};

class NoiseTest : public ::testing::TestWithParam<NoiseCase> {};

// Sampled once per shift (from the first), the output repeats after 127
// shifts with the 7-bit register and after 32767 with the 15-bit one, not
// sooner at 127, and is high in 2^(n-1) of them: every state with bit 0 set
// comes once.
TEST_P(NoiseTest, ShiftRegisterWidthAndClock) {
  const NoiseCase& c = GetParam();
  Psg psg;
  psg.Write(kSound4CntL, kLoud);
  psg.Write(kSound4CntH, static_cast<u16>(kStart | c.control));
  EXPECT_EQ(psg.Levels()[3], 0) << "low until the first shift";
  const std::vector<u8> s = Sample(psg, 3, c.clock + c.clock / 2, c.clock, 2 * c.repeatsAfter);
  int ones = 0;
  for (int i = 0; i < c.repeatsAfter; ++i) {
    ASSERT_EQ(s[i], s[i + c.repeatsAfter]) << i;
    ones += s[i] == 15;
  }
  EXPECT_EQ(ones, (c.repeatsAfter + 1) / 2);
  if (c.repeatsAfter > 127) {
    EXPECT_NE(std::vector<u8>(s.begin(), s.begin() + 127), std::vector<u8>(s.begin() + 127, s.begin() + 254));
  }
}

// The first shifts from the start values: 0x40 (7 bits) shifts out six 0s
// and then a 1; 0x4000 (15 bits) fourteen 0s and then a 1.
TEST(NoiseStart, FirstHighComesWhenTheStartBitIsShiftedOut) {
  for (const auto& [control, lows] : {std::pair<u16, int>{0x0008, 6}, std::pair<u16, int>{0x0000, 14}}) {
    Psg psg;
    psg.Write(kSound4CntL, kLoud);
    psg.Write(kSound4CntH, static_cast<u16>(kStart | control));
    const std::vector<u8> s = Sample(psg, 3, 32 + 16, 32, lows + 1);
    EXPECT_EQ(std::count(s.begin(), s.end(), 0), lows) << control;
    EXPECT_EQ(s.back(), 15) << control;
  }
}

INSTANTIATE_TEST_SUITE_P(Registers, NoiseTest,
                         ::testing::Values(NoiseCase{0x0008, 32, 127},            // divisor 0 (half), shift 0
                                           NoiseCase{0x0018, 64, 127},            // shift 1
                                           NoiseCase{0x0038 | 0x3, 96 << 4, 127},  // divisor 3, shift 3
                                           NoiseCase{0x000F, 7 * 64, 127},        // divisor 7
                                           NoiseCase{0x0000, 32, 32767}, NoiseCase{0x0022, 64 * 8, 32767}));

// Advancing in any pieces gives the state and levels of one advance.
TEST(PsgTime, SplitsDoNotChangeTheResult) {
  auto start = [](Psg& psg) {
    psg.Write(kSound1CntL, 0x0012);
    psg.Write(kSound1CntH, Envelope(15, false, 1) | 2 << 6 | 10);
    psg.Write(kSound1CntX, kStart | kLengthOn | 1200);
    psg.Write(kSound2CntL, Envelope(2, true, 2) | 1 << 6);
    psg.Write(kSound2CntH, kStart | 1999);
    psg.Write(kSound3CntL, 0x00A0);
    psg.Write(kSound3CntH, 0x2000 | 100);
    psg.Write(kSound3CntX, kStart | kLengthOn | 1234);
    psg.Write(kSound4CntL, Envelope(9, false, 3));
    psg.Write(kSound4CntH, kStart | 0x0015);
    for (u32 i = 0; i < 32; ++i) psg.waveRam[i] = static_cast<u8>(i * 37);
  };
  constexpr u32 kProbe = 9973;
  constexpr u32 kTotal = 300 * kProbe;
  Psg whole, pieces;
  start(whole);
  start(pieces);
  std::mt19937 random(7);
  std::uniform_int_distribution<u32> piece(1, 5000);
  u32 done = 0;
  u32 nextProbe = kProbe;
  while (done < kTotal) {
    const u32 p = std::min(piece(random), nextProbe - done);
    pieces.Advance(p);
    done += p;
    if (done == nextProbe) {
      whole.Advance(kProbe);
      ASSERT_EQ(pieces.Levels(), whole.Levels()) << done;
      ASSERT_EQ(pieces.ActiveFlags(), whole.ActiveFlags()) << done;
      nextProbe += kProbe;
    }
  }
  Psg once;
  start(once);
  once.Advance(kTotal);
  EXPECT_EQ(once.Levels(), pieces.Levels());
  EXPECT_EQ(once.ActiveFlags(), pieces.ActiveFlags());
  EXPECT_EQ(once.sequencerCycles, pieces.sequencerCycles);
  EXPECT_EQ(once.sequencerStep, pieces.sequencerStep);
  EXPECT_EQ(once.noise.lfsr, pieces.noise.lfsr);
  EXPECT_EQ(once.noise.timer, pieces.noise.timer);
  EXPECT_EQ(once.square1.frequency, pieces.square1.frequency);
  EXPECT_EQ(once.square1.timer, pieces.square1.timer);
  EXPECT_EQ(once.square2.step, pieces.square2.step);
  EXPECT_EQ(once.square2.envelope.volume, pieces.square2.envelope.volume);
  EXPECT_EQ(once.wave.position, pieces.wave.position);
  EXPECT_EQ(once.wave.timer, pieces.wave.timer);
}

// Through the bus: the start bit is not stored, SOUNDCNT_X shows the
// channels that play, and clearing the master enable clears the tone
// registers, stops the channels, keeps wave RAM and refuses writes until the
// enable is set again.
TEST(PsgRegisters, MasterEnableClearsTheToneRegisters) {
  GbaBus bus;
  const u32 io = 0x04000000;
  bus.Write16(io + 0x62, kLoud);
  EXPECT_EQ(bus.Read16(io + 0x62), 0u) << "no writes while the master enable is off";
  bus.Write16(io + 0x84, 0x0080);
  const std::pair<u32, u16> writes[] = {{0x60, 0x0012}, {0x62, 0xF0C5}, {0x64, 0xC400}, {0x68, 0x7000},
                                        {0x6C, 0x8123}, {0x70, 0x00A0}, {0x72, 0x2010}, {0x74, 0x8700},
                                        {0x78, 0x5003}, {0x7C, 0x8021}, {0x80, 0xFF77}};
  for (const auto& [offset, value] : writes) bus.Write16(io + offset, value);
  bus.Write16(io + 0x90, 0x5A5A);
  EXPECT_EQ(bus.Read16(io + 0x84), 0x008Fu);
  // Only the readable fields: the length flag without the start bit, the
  // envelope and duty (lengths and frequencies are write-only fields).
  EXPECT_EQ(bus.Read16(io + 0x64) & 0xC000u, 0x4000u);
  EXPECT_EQ(bus.Read16(io + 0x7C) & 0xC0FFu, 0x0021u);
  EXPECT_EQ(bus.Read16(io + 0x62) & 0xFFC0u, 0xF0C0u);

  bus.Write16(io + 0x84, 0x0000);
  EXPECT_EQ(bus.Read16(io + 0x84), 0u);
  for (u32 offset = 0x60; offset < 0x82; offset += 2) EXPECT_EQ(bus.Read16(io + offset), 0u) << std::hex << offset;
  bus.Write16(io + 0x6C, 0x8123);
  EXPECT_EQ(bus.Read16(io + 0x84), 0u);
  bus.Write16(io + 0x84, 0x0080);
  EXPECT_EQ(bus.Read16(io + 0x84), 0x0080u);
  EXPECT_EQ(bus.Read16(io + 0x90), 0x5A5Au) << "wave RAM keeps its samples";
}

TEST(PsgRegisters, SoundBiasKeepsItsLevelAndResolution) {
  GbaBus bus;
  EXPECT_EQ(bus.Read16(0x04000088), 0x0200u);
  bus.Write16(0x04000088, 0xFFFF);
  EXPECT_EQ(bus.Read16(0x04000088), 0xC3FFu);
}

struct MixCase {
  u16 soundCntL;
  u16 ratio;  // SOUNDCNT_H bits 0-1
  float left, right;
};

class PsgMixTest : public ::testing::TestWithParam<MixCase> {};

// Square 1 at level 15 and square 2 at level 6: each side sums its enabled
// channels at its master volume (n + 1 eighths of 8), scaled by the ratio;
// one unit of the 10-bit output per step, then the usual gain (0.8 x 100 per unit).
TEST_P(PsgMixTest, VolumesEnablesAndRatio) {
  const MixCase& c = GetParam();
  GbaBus bus;
  const u32 io = 0x04000000;
  bus.Write16(io + 0x84, 0x0080);
  bus.Write16(io + 0x62, kLoud);
  bus.Write16(io + 0x64, kStart | 100);
  bus.Write16(io + 0x68, 0x6000);
  bus.Write16(io + 0x6C, kStart | 100);
  bus.Write16(io + 0x80, c.soundCntL);
  bus.Write16(io + 0x82, c.ratio);
  const StereoInput in = bus.Audio().MixInput();
  EXPECT_FLOAT_EQ(in.left, c.left);
  EXPECT_FLOAT_EQ(in.right, c.right);
}

INSTANTIATE_TEST_SUITE_P(Mixes, PsgMixTest,
                         ::testing::Values(MixCase{0x1177, 2, 9600.0f, 9600.0f}, MixCase{0x2307, 2, 480.0f, 13440.0f},
                                           MixCase{0x3377, 0, 3360.0f, 3360.0f}, MixCase{0x3377, 1, 6720.0f, 6720.0f},
                                           MixCase{0x3330, 2, 6720.0f, 1680.0f}, MixCase{0x0077, 2, 0.0f, 0.0f}));

struct OutputToneCase {
  const char* name;
  std::vector<std::pair<u32, u16>> writes;  // I/O offset, value
  double hertz;
};

class OutputToneTest : public ::testing::TestWithParam<OutputToneCase> {};

// The 44,100 Hz output carries the channel's tone: after the filters have
// settled, the left side rises through zero once per waveform period.
TEST_P(OutputToneTest, ToneFrequencyShowsInTheProducedSamples) {
  const OutputToneCase& c = GetParam();
  GbaBus bus;
  AudioUnit& audio = bus.Audio();
  bus.Write16(0x04000084, 0x0080);
  bus.Write16(0x04000080, 0xFF77);
  bus.Write16(0x04000082, 0x0002);
  for (u32 i = 0; i < 16; ++i) audio.psg.waveRam[i] = static_cast<u8>(i * 0x11);  // bank 0: a ramp, one rise per 32 samples
  for (const auto& [offset, value] : c.writes) bus.Write16(0x04000000 + offset, value);
  std::vector<s16> out;
  constexpr u32 kSecond = 16'777'216;
  for (u32 done = 0; done < kSecond; done += 64) {
    audio.Step(64);
    audio.TakePending(out);
  }
  const std::size_t settle = out.size() / 10;  // the first tenth of a second
  int rises = 0;
  for (std::size_t i = settle + 2; i < out.size(); i += 2) rises += out[i - 2] < 0 && out[i] >= 0;
  EXPECT_NEAR(rises, c.hertz * 0.9, 2.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Tones, OutputToneTest,
    ::testing::Values(OutputToneCase{"square 1", {{0x62, 0xF080}, {0x64, kStart | 1751}}, 131072.0 / 297},
                      OutputToneCase{"square 2", {{0x68, 0xF0C0}, {0x6C, kStart | 1024}}, 128.0},
                      OutputToneCase{"wave", {{0x70, 0x0080}, {0x72, 0x2000}, {0x74, kStart | 1900}},
                                     65536.0 / 148}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace gba
