#include "runtime/host/app/frame_loop.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/host/menu/settings_menu.h"
#include "runtime/host/app/host_actions.h"

namespace gba {
namespace {

TEST(BatterySaveScheduleTest, WritesOnTheSixtiethDirtyFrame) {
  BatterySaveSchedule schedule;
  for (int frame = 1; frame < 60; ++frame) ASSERT_FALSE(schedule.WriteDue(true)) << frame;
  EXPECT_TRUE(schedule.WriteDue(true));
  EXPECT_EQ(schedule.DirtyFrames(), 0);
  // The count starts again after a write.
  for (int frame = 1; frame < 60; ++frame) ASSERT_FALSE(schedule.WriteDue(true)) << frame;
  EXPECT_TRUE(schedule.WriteDue(true));
}

TEST(BatterySaveScheduleTest, CleanFramesNeitherCountNorWrite) {
  BatterySaveSchedule schedule;
  for (int frame = 0; frame < 30; ++frame) schedule.WriteDue(true);
  for (int frame = 0; frame < 100; ++frame) ASSERT_FALSE(schedule.WriteDue(false));
  EXPECT_EQ(schedule.DirtyFrames(), 30);
  for (int frame = 0; frame < 29; ++frame) ASSERT_FALSE(schedule.WriteDue(true));
  EXPECT_TRUE(schedule.WriteDue(true));
}

TEST(FpsMeterTest, MeasuresOverHalfSecondWindows) {
  FpsMeter meter(0);
  const s64 period = 16'667'000;
  std::optional<float> fps;
  int iterations = 0;
  while (!fps) fps = meter.Count(++iterations * period);
  EXPECT_EQ(iterations, 30);  // 30 frames reach 500.01 ms
  EXPECT_NEAR(*fps, 60.0f, 0.01f);
  // The next window starts where the last one closed.
  EXPECT_FALSE(meter.Count(iterations * period + 250'000'000).has_value());
  const auto next = meter.Count(iterations * period + 1'000'000'000);
  ASSERT_TRUE(next.has_value());
  EXPECT_NEAR(*next, 2.0f, 0.001f);
}

TEST(NoticeCountdownTest, CountsDownToZeroAndStays) {
  EXPECT_FLOAT_EQ(CountDownNotice(2.5f, 500'000'000), 2.0f);
  EXPECT_FLOAT_EQ(CountDownNotice(0.1f, 500'000'000), 0.0f);
  EXPECT_FLOAT_EQ(CountDownNotice(0.0f, 500'000'000), 0.0f);
}

TEST(EmulatedFramesTest, FastForwardByKeyOrButtonButNeverInTheMenu) {
  RuntimeSettings settings;
  settings.fastForwardSpeed = 3;
  const u32 rightTrigger = 1u << 16;  // default pad_fast_forward
  EXPECT_EQ(EmulatedFramesPerHostFrame(settings, false, false, 0), 1);
  EXPECT_EQ(EmulatedFramesPerHostFrame(settings, false, true, 0), 3);
  EXPECT_EQ(EmulatedFramesPerHostFrame(settings, false, false, rightTrigger), 3);
  EXPECT_EQ(EmulatedFramesPerHostFrame(settings, true, true, rightTrigger), 1);
  // An unbound or out-of-range controller binding never matches.
  settings.padBinds[static_cast<int>(Action::FastForward)] = 0;
  EXPECT_EQ(EmulatedFramesPerHostFrame(settings, false, false, 0xFFFFFFFFu), 1);
  settings.padBinds[static_cast<int>(Action::FastForward)] = 21;
  EXPECT_EQ(EmulatedFramesPerHostFrame(settings, false, false, 0xFFFFFFFFu), 1);
}

TEST(RequestedActionsTest, MenuRequestsRunInTheLoopsOrder) {
  MenuRequests all;
  all.saveSettings = all.resetGame = all.quickSave = all.quickLoad = all.toggleFullscreen = all.exitGame = true;
  all.deleteState = true;
  const HostActionList list = RequestedActions(all);
  EXPECT_EQ(std::vector<HostAction>(list.begin(), list.end()),
            (std::vector<HostAction>{HostAction::SaveSettings, HostAction::ToggleFullscreen, HostAction::QuickSave,
                                     HostAction::QuickLoad, HostAction::DeleteState, HostAction::ResetGame,
                                     HostAction::Exit}));
  EXPECT_EQ(RequestedActions(MenuRequests{}).count, 0);
  MenuRequests two;
  two.exitGame = two.quickLoad = true;
  const HostActionList pair = RequestedActions(two);
  EXPECT_EQ(std::vector<HostAction>(pair.begin(), pair.end()),
            (std::vector<HostAction>{HostAction::QuickLoad, HostAction::Exit}));
}

TEST(FpsMeterTest, SpeedIsEmulatedFramesAgainstTheSchedule) {
  const s64 period = 16'667'000;
  const struct {
    int perIteration;
    float speed;
  } cases[] = {{1, 1.0f}, {3, 3.0f}, {0, 0.0f}};
  for (const auto& c : cases) {
    FpsMeter meter(0);
    std::optional<float> fps;
    for (int i = 1; !fps; ++i) fps = meter.Count(i * period, c.perIteration);
    EXPECT_NEAR(*fps, 60.0f, 0.01f);
    EXPECT_NEAR(meter.Speed(), c.speed, 0.001f) << c.perIteration;
  }
  // A loop that manages only 30 iterations a second shows half speed.
  FpsMeter slow(0);
  std::optional<float> fps;
  for (int i = 1; !fps; ++i) fps = slow.Count(i * 2 * period, 1);
  EXPECT_NEAR(*fps, 30.0f, 0.01f);
  EXPECT_NEAR(slow.Speed(), 0.5f, 0.001f);
}

TEST(MachinePausedTest, MenuPauseKeyAndFocusLoss) {
  const struct {
    bool pauseOnMenu, pauseOnFocusLoss;
    PauseInputs inputs;
    bool paused;
  } cases[] = {
      {true, false, {}, false},
      {true, false, {true, false, false}, true},
      {false, false, {true, false, false}, false},
      {false, false, {false, true, false}, true},
      {false, false, {false, false, true}, false},  // focus loss pauses only with its setting
      {false, true, {false, false, true}, true},
  };
  for (const auto& c : cases) {
    RuntimeSettings settings;
    settings.pauseOnMenu = c.pauseOnMenu;
    settings.pauseOnFocusLoss = c.pauseOnFocusLoss;
    EXPECT_EQ(MachinePaused(settings, c.inputs), c.paused) << (&c - cases);
  }
}

TEST(IdleWaitTest, AStandingGameWaitsForEventsAfterAFewQuietFrames) {
  IdleWait idle;
  for (int frame = 1; frame < IdleWait::kActiveFrames; ++frame) {
    idle.Count(true, false);
    ASSERT_FALSE(idle.Idle()) << frame;
  }
  idle.Count(true, false);
  EXPECT_TRUE(idle.Idle());
  // Input draws at full rate again for a few frames (the menu reacts).
  idle.Count(true, true);
  EXPECT_FALSE(idle.Idle());
  for (int frame = 0; frame < IdleWait::kActiveFrames; ++frame) idle.Count(true, false);
  EXPECT_TRUE(idle.Idle());
  // A running game never waits for events.
  idle.Count(false, false);
  EXPECT_FALSE(idle.Idle());
  EXPECT_EQ(IdleWait::TimeoutNs(false, 0.0f), IdleWait::kIdleTimeoutNs);
  EXPECT_EQ(IdleWait::TimeoutNs(true, 0.0f), IdleWait::kIdleTimeoutWithPadNs);
  // A notice is taken down on time.
  EXPECT_NEAR(static_cast<double>(IdleWait::TimeoutNs(false, 0.25f)), 250'000'000.0, 1000.0);
  EXPECT_EQ(IdleWait::TimeoutNs(true, 0.5f), IdleWait::kIdleTimeoutWithPadNs);
}

TEST(FrameTimeLogTest, ReportsPercentilesHitchesAndThePhases) {
  FrameTimeLog log;
  const std::array<s64, kFramePhaseCount> onTime = {100'000, 2'000'000, 1'000'000, 13'567'000};
  for (int i = 0; i < 98; ++i) log.Add(16'667'000, onTime);
  log.Add(25'000'000, {100'000, 2'000'000, 20'000'000, 0});  // late in the present
  log.Add(40'000'000, {100'000, 30'000'000, 1'000'000, 0});  // a hitch in the machine
  EXPECT_EQ(log.Report(2'000'000'000, 200'000'000),
            "frames 100, p50 16.667 ms, p99 25.000 ms, max 40.000 ms, over 33 ms 1, cpu 10.0 % of a core; "
            "phases mean/max ms: events 0.100/0.100 machine 2.280/30.000 present 1.190/20.000 wait 13.296/13.567");
}

}  // namespace
}  // namespace gba
