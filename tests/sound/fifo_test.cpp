// FIFO stepping: which FIFO a timer overflow steps, when a refill is asked
// for, and the refill reaching the FIFO through the bus's special-timing DMA.
#include <gtest/gtest.h>

#include <array>

#include "runtime/hw/bus/gba_bus.h"
#include "runtime/hw/sound/audio_unit.h"

namespace gba {
namespace {

constexpr u32 kIo = 0x04000000;
constexpr u32 kSoundCntH = kIo + 0x82;
constexpr u32 kFifoAddressA = kIo + 0xA0;
constexpr u32 kFifoAddressB = kIo + 0xA4;
constexpr u32 kEwram = 0x02000000;

// Leaves `fifo` holding `bytes` bytes with values 1, 2, 3, ... from the
// oldest, and a current sample of 0.
void FillFifo(SoundFifo& fifo, int bytes) {
  fifo = {};
  for (int i = 0; i < bytes; ++i) fifo.samples[i] = static_cast<s8>(i + 1);
  fifo.count = bytes;
  fifo.writeIndex = bytes % SoundFifo::kCapacity;
}

struct TakeCase {
  int before;
  bool refill;
  int after;
};

TEST(SoundFifoTest, TakeAsksForARefillAtSixteenBytesOrWhenEmpty) {
  const TakeCase cases[] = {
      {32, false, 31}, {18, false, 17}, {17, true, 16}, {16, true, 15}, {1, true, 0}, {0, true, 0},
  };
  for (const TakeCase& c : cases) {
    SoundFifo fifo;
    FillFifo(fifo, c.before);
    fifo.current = -5;
    EXPECT_EQ(fifo.Take(), c.refill) << c.before;
    EXPECT_EQ(fifo.count, c.after) << c.before;
    EXPECT_EQ(fifo.current, c.before > 0 ? 1 : -5) << "oldest sample taken, or the held one kept: " << c.before;
  }
}

TEST(SoundFifoTest, TakeFollowsTheRingAcrossItsEnd) {
  SoundFifo fifo;
  fifo.readIndex = 30;
  fifo.writeIndex = 30;
  fifo.Push(0x44332211);
  const s8 expected[] = {0x11, 0x22, 0x33, 0x44};
  for (s8 value : expected) {
    fifo.Take();
    EXPECT_EQ(fifo.current, value);
  }
  EXPECT_EQ(fifo.readIndex, 2);
  EXPECT_EQ(fifo.count, 0);
}

struct RoutingCase {
  u16 soundCntH;
  int timer;
  bool stepsA;
  bool stepsB;
};

TEST(AudioFifoTest, TimerSelectBitsChooseTheFifosAnOverflowSteps) {
  const RoutingCase cases[] = {
      {0x0000, 0, true, true},   {0x0000, 1, false, false}, {0x0400, 0, false, true}, {0x0400, 1, true, false},
      {0x4000, 0, true, false},  {0x4000, 1, false, true},  {0x4400, 1, true, true},  {0x4400, 0, false, false},
  };
  for (const RoutingCase& c : cases) {
    GbaBus bus;
    AudioUnit& audio = bus.Audio();
    bus.Write16(kSoundCntH, c.soundCntH);
    FillFifo(audio.fifoA, 24);
    FillFifo(audio.fifoB, 24);
    audio.OnTimerOverflow(c.timer);
    EXPECT_EQ(audio.fifoA.count, c.stepsA ? 23 : 24) << std::hex << c.soundCntH << " timer " << c.timer;
    EXPECT_EQ(audio.fifoA.current, c.stepsA ? 1 : 0) << std::hex << c.soundCntH << " timer " << c.timer;
    EXPECT_EQ(audio.fifoB.count, c.stepsB ? 23 : 24) << std::hex << c.soundCntH << " timer " << c.timer;
    EXPECT_EQ(audio.fifoB.current, c.stepsB ? 1 : 0) << std::hex << c.soundCntH << " timer " << c.timer;
  }
}

// One FIFO with the DMA channel that feeds it from a ramp in EWRAM.
struct Feed {
  const char* name;
  int dmaChannel;
  u32 fifoAddress;
  SoundFifo AudioUnit::*fifo;
  SoundFifo AudioUnit::*other;
};
constexpr Feed kFeeds[] = {
    {"A", 1, kFifoAddressA, &AudioUnit::fifoA, &AudioUnit::fifoB},
    {"B", 2, kFifoAddressB, &AudioUnit::fifoB, &AudioUnit::fifoA},
};

constexpr u16 kFifoDmaControl = 0x8000 | 0x3000 | 0x0400 | 0x0200 | 0x0040;  // on, special, words, repeat, fixed

class FifoRefillTest : public ::testing::Test {
 protected:
  // Sample bytes 0x40, 0x41, ... at the start of EWRAM, and the feed's DMA
  // channel armed to copy them into its FIFO.
  void ArmDma(const Feed& feed) {
    for (u32 i = 0; i < 64; ++i) bus.Ewram()[i] = static_cast<u8>(0x40 + i);
    const u32 base = kIo + 0xB0 + 12 * static_cast<u32>(feed.dmaChannel);
    bus.Write32(base, kEwram);
    bus.Write32(base + 4, feed.fifoAddress);
    bus.Write16(base + 10, kFifoDmaControl);
  }
  u32 DmaSource(const Feed& feed) { return bus.DmaChannels()[feed.dmaChannel].source; }

  GbaBus bus;
  AudioUnit& audio = bus.Audio();
};

struct RefillCase {
  int before;
  bool dmaRuns;
};

TEST_F(FifoRefillTest, RefillRunsTheFifoDmaFromSeventeenBytesDown) {
  const RefillCase cases[] = {{32, false}, {18, false}, {17, true}, {5, true}, {0, true}};
  for (const Feed& feed : kFeeds) {
    for (const RefillCase& c : cases) {
      bus.Reset();
      ArmDma(feed);
      SoundFifo& fifo = audio.*feed.fifo;
      FillFifo(fifo, c.before);
      audio.OnTimerOverflow(0);

      const int left = c.before > 0 ? c.before - 1 : 0;
      EXPECT_EQ(fifo.count, left + (c.dmaRuns ? 16 : 0)) << feed.name << " " << c.before;
      EXPECT_EQ(DmaSource(feed), kEwram + (c.dmaRuns ? 16u : 0u)) << feed.name << " " << c.before;
      EXPECT_EQ((audio.*feed.other).count, 0) << feed.name << " " << c.before << ": the other FIFO is not fed";
      if (c.dmaRuns) {
        EXPECT_EQ(fifo.samples[(fifo.readIndex + left) % SoundFifo::kCapacity], 0x40) << "refill appended behind";
      }
    }
  }
}

TEST_F(FifoRefillTest, TimerOverflowsPlayTheDmaStreamThroughTheBus) {
  ArmDma(kFeeds[0]);
  bus.Write16(kIo + 0x100, 0xFF00);  // TM0 reload: overflow every 256 cycles
  bus.Write16(kIo + 0x102, 0x0080);  // TM0 on, prescaler 1

  bus.AdvanceHardware(256 + 2);  // the timer counts from 2 cycles after its start
  EXPECT_EQ(audio.fifoA.count, 16) << "empty FIFO refilled, nothing taken";
  EXPECT_EQ(audio.fifoA.current, 0);
  for (int k = 0; k < 40; ++k) {
    bus.AdvanceHardware(256);
    ASSERT_EQ(audio.fifoA.current, 0x40 + k) << "overflow " << k;
  }
  EXPECT_GE(audio.fifoA.count, 17);
}

}  // namespace
}  // namespace gba
