// The device side: pre-roll, whole-buffer submission, the rate control from
// the queue depth, waiting and dropping when the device lags, silence
// feeding and closing, against a fake device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_sound_output.h"
#include "runtime/hw/bus/gba_bus.h"
#include "runtime/hw/sound/audio_unit.h"

namespace gba {
namespace {

using Calls = std::vector<std::string>;

constexpr u32 kCyclesPerFrame = 280896;

std::vector<s16> Ramp(std::size_t n, int start = 0) {
  std::vector<s16> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<s16>(start + static_cast<int>(i));
  return v;
}

std::vector<u8> Bytes(const std::vector<s16>& samples) {
  std::vector<u8> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

class OutputRingTest : public ::testing::Test {
 protected:
  bool OpenFake() { return audio.Open(MakeFakeOutput(dev)); }

  // Steps until the unit has produced one stereo pair (silence: the sound
  // registers are all 0) and whatever submission it caused has happened.
  void StepOnePair() {
    const std::size_t before = audio.pending.size();
    for (int i = 0; i < 400 && audio.pending.size() == before; ++i) audio.Step(1);
    ASSERT_NE(audio.pending.size(), before) << "no pair produced";
  }
  // Pending holds `values` and then gets one more pair, which submits.
  void SubmitWith(std::vector<s16> values) {
    audio.pending = std::move(values);
    StepOnePair();
  }
  // Queues slots 2 to 9 behind the pre-roll; with a device that never
  // finishes, every slot is then in flight and slot 0 is next.
  void FillRing() { SubmitWith(std::vector<s16>(8 * kOutputSlotSamples - 2, 1)); }

  Calls CallsSinceOpen() const { return Calls(dev.calls.begin() + 3, dev.calls.end()); }

  DeviceRecord dev;
  GbaBus bus;
  AudioUnit& audio = bus.Audio();
};

TEST_F(OutputRingTest, OpenPrerollsTwoBuffersOfSilence) {
  ASSERT_TRUE(OpenFake());
  EXPECT_TRUE(audio.Output().IsOpen());
  EXPECT_EQ(dev.calls, (Calls{"open", "queue 0", "queue 1"}));
  for (int slot : {0, 1}) EXPECT_EQ(dev.data[slot], std::vector<u8>(kOutputSlotBytes, 0)) << slot;
  EXPECT_EQ(audio.Output().NextSlot(), 2);
  EXPECT_EQ(audio.Output().InFlight(), 2);
}

TEST_F(OutputRingTest, FailedOpenKeepsRunningWithoutADevice) {
  dev.openSucceeds = false;
  EXPECT_FALSE(OpenFake());
  EXPECT_FALSE(audio.Output().IsOpen());
  EXPECT_EQ(dev.calls, (Calls{"open"}));
  SubmitWith(std::vector<s16>(4096, 3));
  EXPECT_TRUE(audio.pending.empty()) << "discarded as without a device";
  audio.FeedSilence();
  audio.Close();
  EXPECT_EQ(dev.calls, (Calls{"open"}));
}

TEST(RateFactorTest, AdjustsTowardsFourBuffersInFlight) {
  const struct {
    double rate;
    int inFlight;
    double next;
  } cases[] = {
      {1.0, 4, 1.0},       {1.0, 2, 0.9988},    {1.0, 5, 1.0006},  {1.0, 0, 0.99775},  // target 0.984 -> 0.985
      {1.0, 8, 1.00225},   {1.0, 10, 1.00225},  {1.01, 4, 1.0085}, {0.985, 0, 0.985}, {1.015, 9, 1.015},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(NextRateFactor(c.rate, c.inFlight), c.next, 1e-12) << c.rate << " " << c.inFlight;
  }
}

TEST_F(OutputRingTest, FullBufferGoesToTheNextSlotWithTheRateAdjusted) {
  ASSERT_TRUE(OpenFake());
  const std::vector<s16> ramp = Ramp(kOutputSlotSamples - 2, -500);
  SubmitWith(ramp);

  EXPECT_EQ(CallsSinceOpen(), (Calls{"queue 2"}));
  std::vector<s16> expected = ramp;
  expected.insert(expected.end(), {0, 0});
  EXPECT_EQ(dev.data[2], Bytes(expected));
  EXPECT_TRUE(audio.pending.empty());
  EXPECT_EQ(audio.Output().NextSlot(), 3);
  EXPECT_DOUBLE_EQ(audio.RateFactor(), NextRateFactor(1.0, 2)) << "measured before queuing: 2 in flight";
}

TEST_F(OutputRingTest, SeveralBuffersAtOnceFillConsecutiveSlots) {
  ASSERT_TRUE(OpenFake());
  SubmitWith(Ramp(3 * kOutputSlotSamples + 100));
  EXPECT_EQ(CallsSinceOpen(), (Calls{"queue 2", "queue 3", "queue 4"}));
  EXPECT_EQ(dev.data[4], Bytes(Ramp(kOutputSlotSamples, 2 * kOutputSlotSamples)));
  std::vector<s16> rest = Ramp(100, 3 * kOutputSlotSamples);
  rest.insert(rest.end(), {0, 0});
  EXPECT_EQ(audio.pending, rest) << "the rest and the new pair wait";
}

struct BusyCase {
  std::size_t pendingBefore;  // before the pair that submits
  std::size_t pendingAfter;
  s16 oldest;
};

TEST_F(OutputRingTest, BusyNextSlotKeepsUpToThreeBuffersThenDropsTheOldest) {
  const BusyCase cases[] = {
      {kOutputSlotSamples - 2, kOutputSlotSamples, 0},
      {3 * kOutputSlotSamples - 2, 3 * kOutputSlotSamples, 0},
      {3 * kOutputSlotSamples, 2 * kOutputSlotSamples + 2, kOutputSlotSamples},
  };
  for (const BusyCase& c : cases) {
    DeviceRecord record;
    GbaBus machine;
    AudioUnit& unit = machine.Audio();
    ASSERT_TRUE(unit.Open(MakeFakeOutput(record)));
    unit.pending.assign(8 * kOutputSlotSamples - 2, 1);
    while (unit.pending.size() != 0) unit.Step(1);
    ASSERT_EQ(unit.Output().InFlight(), 10);
    const std::size_t queued = record.calls.size();

    unit.pending = Ramp(c.pendingBefore);
    while (unit.pending.size() == c.pendingBefore) unit.Step(1);
    EXPECT_EQ(unit.pending.size(), c.pendingAfter) << c.pendingBefore;
    EXPECT_EQ(unit.pending.front(), c.oldest) << c.pendingBefore;
    EXPECT_EQ(record.calls.size(), queued) << "nothing queued while slot 0 plays";
  }
}

TEST_F(OutputRingTest, FinishedSlotIsUnpreparedAndReused) {
  ASSERT_TRUE(OpenFake());
  FillRing();
  ASSERT_EQ(audio.Output().NextSlot(), 0);
  SubmitWith(Ramp(2 * kOutputSlotSamples));  // waits: slot 0 still plays
  ASSERT_EQ(audio.pending.size(), 2 * kOutputSlotSamples + 2);

  dev.done[0] = true;
  const std::size_t before = dev.calls.size();
  StepOnePair();
  EXPECT_EQ(Calls(dev.calls.begin() + before, dev.calls.end()), (Calls{"unprepare 0", "queue 0"}));
  EXPECT_EQ(dev.data[0], Bytes(Ramp(kOutputSlotSamples)));
  EXPECT_EQ(audio.pending.size(), kOutputSlotSamples + 4) << "slot 1 still plays";
  EXPECT_EQ(audio.Output().NextSlot(), 1);
}

// Over many frames the rate settles at its limit: a device that drains at
// once asks for more samples, one that never finishes for fewer.
TEST_F(OutputRingTest, RateSettlesAtTheLimitThatMovesTowardsFourBuffers) {
  const struct {
    bool finishAtOnce;
    double rate;
  } cases[] = {{true, 0.985}, {false, 1.015}};
  for (const auto& c : cases) {
    DeviceRecord record;
    record.finishAtOnce = c.finishAtOnce;
    GbaBus machine;
    AudioUnit& unit = machine.Audio();
    ASSERT_TRUE(unit.Open(MakeFakeOutput(record)));
    if (c.finishAtOnce) record.FinishAll();
    for (u32 i = 0; i < 200 * kCyclesPerFrame / 64; ++i) unit.Step(64);
    EXPECT_NEAR(unit.RateFactor(), c.rate, 1e-9) << c.finishAtOnce;
  }
}

TEST_F(OutputRingTest, SettledFastDeviceGetsSamplesAtTheShorterStep) {
  dev.finishAtOnce = true;
  ASSERT_TRUE(OpenFake());
  dev.FinishAll();
  for (u32 i = 0; i < 200 * kCyclesPerFrame / 64; ++i) audio.Step(64);
  ASSERT_NEAR(audio.RateFactor(), 0.985, 1e-9);

  const auto produced = [&] { return dev.queued * kOutputSlotSamples / 2 + static_cast<int>(audio.pending.size()) / 2; };
  const int start = produced();
  constexpr u32 kFrames = 100;
  for (u32 i = 0; i < kFrames * kCyclesPerFrame / 64; ++i) audio.Step(64);
  EXPECT_NEAR(produced() - start, kFrames * kCyclesPerFrame / (kCyclesPerSample * 0.985), 1.0);
}

// A rate change inside one long call applies to the rest of that call, so a
// single call gives the same samples as the bus's 64-cycle slices.
TEST(RateInsideOneStepTest, LongStepFollowsTheRateLikeSlices) {
  constexpr u32 kCycles = 200 * kCyclesPerFrame;
  int pairs[2] = {};
  for (int longStep = 0; longStep < 2; ++longStep) {
    DeviceRecord record;
    record.finishAtOnce = true;
    GbaBus machine;
    AudioUnit& unit = machine.Audio();
    ASSERT_TRUE(unit.Open(MakeFakeOutput(record)));
    record.FinishAll();
    if (longStep) {
      unit.Step(kCycles);
    } else {
      for (u32 i = 0; i < kCycles / 64; ++i) unit.Step(64);
    }
    pairs[longStep] = (record.queued - 2) * kOutputSlotSamples / 2 + static_cast<int>(unit.pending.size()) / 2;
  }
  EXPECT_NEAR(pairs[1], pairs[0], 1);
  EXPECT_GT(pairs[0], kCycles / kCyclesPerSample + 2000) << "most of the run at the shorter step";
}

TEST_F(OutputRingTest, FeedSilenceWaitsWhileTwoBuffersPlay) {
  audio.FeedSilence();  // no device: nothing to do
  ASSERT_TRUE(OpenFake());
  audio.FeedSilence();
  EXPECT_TRUE(CallsSinceOpen().empty());

  dev.done[0] = true;
  audio.pending = {5, 6};
  audio.FeedSilence();
  EXPECT_EQ(CallsSinceOpen(), (Calls{"queue 2"}));
  EXPECT_EQ(dev.data[2], std::vector<u8>(kOutputSlotBytes, 0));
  EXPECT_EQ(audio.Output().NextSlot(), 3);
  EXPECT_EQ(audio.pending, (std::vector<s16>{5, 6})) << "pending samples are left alone";
}

TEST_F(OutputRingTest, FeedSilenceReusesFinishedSlotsRoundTheRing) {
  dev.finishAtOnce = true;
  ASSERT_TRUE(OpenFake());
  dev.FinishAll();
  SubmitWith(Ramp(kOutputSlotSamples - 2, 1));  // real samples in slot 2
  for (int i = 0; i < kOutputSlotCount; ++i) audio.FeedSilence();
  EXPECT_EQ(CallsSinceOpen(),
            (Calls{"queue 2", "queue 3", "queue 4", "queue 5", "queue 6", "queue 7", "queue 8", "queue 9",
                   "unprepare 0", "queue 0", "unprepare 1", "queue 1", "unprepare 2", "queue 2"}));
  EXPECT_EQ(dev.data[2], std::vector<u8>(kOutputSlotBytes, 0)) << "silence overwrote the samples";
  EXPECT_EQ(audio.Output().NextSlot(), 3);
}

TEST_F(OutputRingTest, FeedSilenceSkipsANextSlotThatStillPlays) {
  ASSERT_TRUE(OpenFake());
  FillRing();
  dev.FinishAll();
  dev.done[0] = false;  // one in flight, and it is the next slot
  const std::size_t before = dev.calls.size();
  audio.FeedSilence();
  EXPECT_EQ(dev.calls.size(), before);
  EXPECT_EQ(audio.Output().NextSlot(), 0);
}

TEST_F(OutputRingTest, CloseResetsUnpreparesEveryQueuedSlotAndCloses) {
  ASSERT_TRUE(OpenFake());
  SubmitWith(Ramp(kOutputSlotSamples - 2));
  audio.Close();
  EXPECT_EQ(CallsSinceOpen(), (Calls{"queue 2", "reset", "unprepare 0", "unprepare 1", "unprepare 2", "close"}));
  EXPECT_FALSE(audio.Output().IsOpen());
  EXPECT_EQ(audio.Output().InFlight(), 0);

  audio.Close();
  audio.FeedSilence();
  EXPECT_EQ(dev.calls.back(), "close") << "nothing more reaches a closed device";
  SubmitWith(std::vector<s16>(4096, 3));
  EXPECT_TRUE(audio.pending.empty()) << "back to discarding";
}

TEST_F(OutputRingTest, MachineResetRestoresTheRateAndLeavesTheDeviceOpen) {
  ASSERT_TRUE(OpenFake());
  SubmitWith(Ramp(kOutputSlotSamples - 2));
  audio.pending = {1, 2};
  ASSERT_NE(audio.RateFactor(), 1.0);
  const std::size_t calls = dev.calls.size();
  bus.Reset();
  EXPECT_EQ(audio.RateFactor(), 1.0);
  EXPECT_TRUE(audio.pending.empty());
  EXPECT_TRUE(audio.Output().IsOpen());
  EXPECT_EQ(audio.Output().NextSlot(), 3);
  EXPECT_EQ(dev.calls.size(), calls);
}

TEST_F(OutputRingTest, ReopeningAndDestructionCloseTheDevice) {
  DeviceRecord second;
  {
    GbaBus machine;
    ASSERT_TRUE(machine.Audio().Open(MakeFakeOutput(dev)));
    ASSERT_TRUE(machine.Audio().Open(MakeFakeOutput(second)));
    EXPECT_EQ(dev.calls.back(), "close");
    EXPECT_EQ(second.calls, (Calls{"open", "queue 0", "queue 1"}));
  }
  EXPECT_EQ(second.calls.back(), "close");
}

}  // namespace
}  // namespace gba
