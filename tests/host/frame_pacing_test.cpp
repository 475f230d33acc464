#include "runtime/host/app/frame_pacing.h"

#include <gtest/gtest.h>

#include <vector>

namespace gba {
namespace {

TEST(FramePacingTest, LateFramesKeepTheScheduleUntilALongStall) {
  const s64 start = 1'000'000'000;
  // On time and late by less than the limit: the next frame starts at this deadline.
  EXPECT_EQ(NextFrameStart(start, start + kFramePeriodNs), start + kFramePeriodNs);
  EXPECT_EQ(NextFrameStart(start, start + 83'334'000), start + kFramePeriodNs);
  // Beyond it the schedule restarts at the clock.
  EXPECT_EQ(NextFrameStart(start, start + 83'334'001), start + 83'334'001);
}

// A clock that moves only when read or slept on.
struct FakeClock {
  s64 now = 0;
  s64 step = 0;  // added by every read
  std::vector<s64> sleeps;  // the times slept until

  s64 Read() { return now += step; }
  void SleepUntil(s64 until) {
    sleeps.push_back(until);
    if (until > now) now = until;
  }
};

TEST(FramePacingTest, WaitSleepsToJustBeforeTheDeadlineThenReadsTheClock) {
  FakeClock clock;
  clock.step = 10'000;
  const s64 waited =
      WaitUntil(kFramePeriodNs, [&] { return clock.Read(); }, [&](s64 until) { clock.SleepUntil(until); });
  ASSERT_EQ(clock.sleeps.size(), 1u);
  EXPECT_EQ(clock.sleeps[0], kFramePeriodNs - kSpinNs);
  EXPECT_GE(waited, kFramePeriodNs);
  EXPECT_LT(waited, kFramePeriodNs + clock.step);
  // The clock was read only for the last fraction of a millisecond.
  EXPECT_LE(kSpinNs, 1'000'000);
}

TEST(FramePacingTest, ShortWaitOnlyReadsTheClockAndAPassedDeadlineReturnsAtOnce) {
  FakeClock clock;
  clock.step = 20'000;
  WaitUntil(kSpinNs, [&] { return clock.Read(); }, [&](s64 until) { clock.SleepUntil(until); });
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_GE(clock.now, kSpinNs);

  FakeClock late;
  late.now = 5'000'000;
  late.step = 1;
  EXPECT_EQ(WaitUntil(4'000'000, [&] { return late.Read(); }, [&](s64 until) { late.SleepUntil(until); }), 5'000'001);
  EXPECT_TRUE(late.sleeps.empty());
}

TEST(FramePacingTest, TheTimerSleepsUntilItsTimeOnTheLoopClock) {
  FrameTimer timer;
  const s64 start = HostClockNs();
  const s64 cpuStart = ProcessCpuNs();
  timer.SleepUntil(start + 20'000'000);
  const s64 end = HostClockNs();
  EXPECT_GE(end - start, 20'000'000);
  // A sleep, not a spin: far less CPU time than wall time went by.
  EXPECT_LT(ProcessCpuNs() - cpuStart, 10'000'000);
  // A time already passed returns at once.
  timer.SleepUntil(start);
  EXPECT_LT(HostClockNs() - end, 10'000'000);
}

}  // namespace
}  // namespace gba
