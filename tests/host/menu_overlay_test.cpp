#include <gtest/gtest.h>

#include "runtime/host/input/pad_buttons.h"
#include "runtime/host/menu/gamepad_nav.h"
#include "runtime/host/menu/overlays.h"

namespace gba {
namespace {

TEST(StatsOverlay, TwoUntranslatedLines) {
  RuntimeSettings settings;
  RecompRomInfo info;
  info.functionCount = 1234;
  HostState host;
  host.fps = 59.94f;
  host.statNativeCalls = 123456789012ull;
  settings.uiLanguage = 2;  // the overlay is never translated

  auto lines = StatsOverlayLines(settings, info, host, "F10");
  EXPECT_EQ(lines[0], "FPS: 59.9 | Speed: 100% | Recomp: ON (1234 funcs)");
  EXPECT_EQ(lines[1], "Native calls: 123456789012 | Menu: F10");

  settings.enableRecomp = false;
  host.fps = 60.0f;
  host.statNativeCalls = 0;
  info.functionCount = 0;
  lines = StatsOverlayLines(settings, info, host, "Right Arrow");
  EXPECT_EQ(lines[0], "FPS: 60.0 | Speed: 100% | Recomp: OFF (0 funcs)");
  EXPECT_EQ(lines[1], "Native calls: 0 | Menu: Right Arrow");
}

TEST(StatsOverlay, ShowsTheMeasuredSpeed) {
  RuntimeSettings settings;
  RecompRomInfo info;
  HostState host;
  host.fps = 41.3f;  // a slow machine: the rate measured, not the 60 aimed at
  host.speed = 0.688f;
  EXPECT_EQ(StatsOverlayLines(settings, info, host, "F10")[0], "FPS: 41.3 | Speed: 69% | Recomp: ON (0 funcs)");
  host.fps = 60.0f;
  host.speed = 3.0f;
  EXPECT_EQ(StatsOverlayLines(settings, info, host, "F10")[0], "FPS: 60.0 | Speed: 300% | Recomp: ON (0 funcs)");
}

TEST(PlayStateBadge, RewindFastForwardAndPause) {
  RuntimeSettings settings;
  const struct {
    bool rewinding, userPaused, focusLost, pauseOnFocusLoss;
    int emulatedFrames;
    const char* badge;
  } cases[] = {
      {false, false, false, false, 1, ""},
      {false, false, false, false, 3, ">> 3x"},
      {true, false, false, false, 0, "<< Rewind"},
      {false, true, false, false, 0, "|| Paused"},
      {false, true, false, false, 1, "|| Paused"},  // a frame advance
      {false, false, true, true, 0, "|| Paused"},
      {false, false, true, false, 1, ""},  // focus lost without the setting plays on
  };
  for (const auto& c : cases) {
    HostState host;
    host.rewinding = c.rewinding;
    host.userPaused = c.userPaused;
    host.focusLost = c.focusLost;
    host.emulatedFrames = c.emulatedFrames;
    settings.pauseOnFocusLoss = c.pauseOnFocusLoss;
    EXPECT_EQ(PlayStateBadge(settings, host), c.badge) << (&c - cases);
  }
}

TEST(NoticeOverlay, ShownWhileTimeAndTextRemain) {
  const struct {
    float secondsLeft;
    const char* text;
    bool visible;
  } cases[] = {
      {2.5f, "Game reset.", true}, {0.01f, "Game reset.", true}, {0.0f, "Game reset.", false},
      {-0.5f, "Game reset.", false}, {2.5f, "", false},
  };
  for (const auto& c : cases) {
    HostState host;
    host.toastSecondsLeft = c.secondsLeft;
    host.toastText = c.text;
    EXPECT_EQ(NoticeVisible(host), c.visible) << c.secondsLeft << " '" << c.text << "'";
  }
}

NavPadInput At(const std::array<NavPadInput, kNavPadKeyCount>& inputs, NavPadKey key) {
  return inputs[static_cast<int>(key)];
}

TEST(GamepadNavigation, DigitalButtons) {
  const struct {
    u16 bit;
    NavPadKey key;
  } cases[] = {
      {0x0001, NavPadKey::DpadUp},   {0x0002, NavPadKey::DpadDown},  {0x0004, NavPadKey::DpadLeft},
      {0x0008, NavPadKey::DpadRight}, {0x0010, NavPadKey::Start},    {0x0020, NavPadKey::Back},
      {0x0040, NavPadKey::L3},       {0x0080, NavPadKey::R3},        {0x0100, NavPadKey::L1},
      {0x0200, NavPadKey::R1},       {0x1000, NavPadKey::FaceDown},  {0x2000, NavPadKey::FaceRight},
      {0x4000, NavPadKey::FaceLeft}, {0x8000, NavPadKey::FaceUp},
  };
  for (const auto& c : cases) {
    PadState pad;
    pad.buttons = c.bit;
    const auto inputs = NavPadInputs(pad, true);
    for (int k = 0; k < kNavPadKeyCount; ++k) {
      const bool expected = k == static_cast<int>(c.key);
      EXPECT_EQ(inputs[k].down, expected) << std::hex << c.bit << " key " << std::dec << k;
      EXPECT_EQ(inputs[k].value, expected ? 1.0f : 0.0f);
    }
  }
}

TEST(GamepadNavigation, SticksAndTriggersPastTheirDeadZones) {
  const struct {
    s16 lx, ly;
    u8 lt;
    NavPadKey key;
    bool down;
    float value;
  } cases[] = {
      {0, 32767, 0, NavPadKey::LStickUp, true, 1.0f},
      {0, -32768, 0, NavPadKey::LStickDown, true, 1.0f},  // clamped at full
      {-32767, 0, 0, NavPadKey::LStickLeft, true, 1.0f},
      {32767, 0, 0, NavPadKey::LStickRight, true, 1.0f},
      {0, 7849, 0, NavPadKey::LStickUp, false, 0.0f},  // inside the dead zone
      {0, 10340, 0, NavPadKey::LStickUp, false, (10340.0f - 7849.0f) / (32767.0f - 7849.0f)},
      {0, 10341, 0, NavPadKey::LStickUp, true, (10341.0f - 7849.0f) / (32767.0f - 7849.0f)},
      {0, 32767, 0, NavPadKey::LStickDown, false, 0.0f},  // the other direction stays released
      {0, 0, 255, NavPadKey::L2, true, 1.0f},
      {0, 0, 30, NavPadKey::L2, false, 0.0f},
  };
  for (const auto& c : cases) {
    PadState pad;
    pad.thumbLX = c.lx;
    pad.thumbLY = c.ly;
    pad.leftTrigger = c.lt;
    const NavPadInput in = At(NavPadInputs(pad, true), c.key);
    EXPECT_EQ(in.down, c.down) << c.lx << "," << c.ly << "," << int(c.lt);
    EXPECT_FLOAT_EQ(in.value, c.value) << c.lx << "," << c.ly << "," << int(c.lt);
  }
}

TEST(GamepadNavigation, RightStickAndTrigger) {
  PadState pad;
  pad.thumbRX = -32767;
  pad.thumbRY = 32767;
  pad.rightTrigger = 255;
  const auto inputs = NavPadInputs(pad, true);
  EXPECT_TRUE(At(inputs, NavPadKey::RStickLeft).down);
  EXPECT_TRUE(At(inputs, NavPadKey::RStickUp).down);
  EXPECT_FALSE(At(inputs, NavPadKey::RStickRight).down);
  EXPECT_FALSE(At(inputs, NavPadKey::LStickLeft).down);
  EXPECT_TRUE(At(inputs, NavPadKey::R2).down);
  EXPECT_FALSE(At(inputs, NavPadKey::L2).down);
}

TEST(GamepadNavigation, AbsentControllerReleasesEverything) {
  PadState pad;
  pad.buttons = 0xFFFF;
  pad.thumbLY = 32767;
  pad.leftTrigger = 255;
  for (const NavPadInput& in : NavPadInputs(pad, false)) {
    EXPECT_FALSE(in.down);
    EXPECT_EQ(in.value, 0.0f);
  }
}

TEST(GamepadNavigation, ButtonMaskStandsForTheSameState) {
  // Every controller button index survives the trip through a state.
  for (int index = 1; index <= kPadButtonCount; ++index) {
    EXPECT_EQ(PadButtonsFromState(PadStateFromButtonMask(1u << index)), 1u << index) << index;
  }
  EXPECT_EQ(PadButtonsFromState(PadStateFromButtonMask(0)), 0u);
  EXPECT_EQ(PadStateFromButtonMask(1u << 0).buttons, 0);  // bit 0 names no button

  const PadState a = PadStateFromButtonMask(1u << kPadA);
  EXPECT_TRUE(At(NavPadInputs(a, true), NavPadKey::FaceDown).down);
  const PadState up = PadStateFromButtonMask(1u << kPadStickUp);
  EXPECT_TRUE(At(NavPadInputs(up, true), NavPadKey::LStickUp).down);
}

}  // namespace
}  // namespace gba
