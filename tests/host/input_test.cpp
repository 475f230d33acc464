#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "runtime/host/input/hotkeys.h"
#include "runtime/host/input/key_names.h"
#include "runtime/host/input/keypad.h"
#include "runtime/host/input/pad_buttons.h"
#include "runtime/hw/bus/gba_bus.h"
#include "runtime/hw/bus/io_registers.h"

namespace gba {
namespace {

constexpr int kEnglish = 1, kPortuguese = 2, kSpanish = 3;

u32 Bit(int index) { return 1u << index; }

// ---- Controller state to button mask ----

struct StateCase {
  const char* what;
  PadState state;
  u32 buttons;
};

PadState Digital(u16 bits) { return PadState{.buttons = bits}; }
PadState Triggers(u8 left, u8 right) { return PadState{.leftTrigger = left, .rightTrigger = right}; }
PadState LeftStick(s16 x, s16 y) { return PadState{.thumbLX = x, .thumbLY = y}; }

TEST(PadButtons, StateConversion) {
  const StateCase cases[] = {
      {"nothing", PadState{}, 0},
      {"d-pad up", Digital(0x0001), Bit(kPadDpadUp)},
      {"d-pad down", Digital(0x0002), Bit(kPadDpadDown)},
      {"d-pad left", Digital(0x0004), Bit(kPadDpadLeft)},
      {"d-pad right", Digital(0x0008), Bit(kPadDpadRight)},
      {"start", Digital(0x0010), Bit(kPadStart)},
      {"back", Digital(0x0020), Bit(kPadBack)},
      {"left thumb", Digital(0x0040), Bit(kPadLeftThumb)},
      {"right thumb", Digital(0x0080), Bit(kPadRightThumb)},
      {"left shoulder", Digital(0x0100), Bit(kPadLeftShoulder)},
      {"right shoulder", Digital(0x0200), Bit(kPadRightShoulder)},
      {"A", Digital(0x1000), Bit(kPadA)},
      {"B", Digital(0x2000), Bit(kPadB)},
      {"X", Digital(0x4000), Bit(kPadX)},
      {"Y", Digital(0x8000), Bit(kPadY)},
      {"unused bits 0x0C00", Digital(0x0C00), 0},
      {"every digital button", Digital(0xF3FF), 0x7FFEu},
      {"triggers at 80", Triggers(80, 80), 0},
      {"left trigger 81", Triggers(81, 0), Bit(kPadLeftTrigger)},
      {"right trigger 81", Triggers(0, 81), Bit(kPadRightTrigger)},
      {"triggers full", Triggers(255, 255), Bit(kPadLeftTrigger) | Bit(kPadRightTrigger)},
      {"stick 14000 up", LeftStick(0, 14000), 0},
      {"stick 14001 up", LeftStick(0, 14001), Bit(kPadStickUp)},
      {"stick -14000 down", LeftStick(0, -14000), 0},
      {"stick -14001 down", LeftStick(0, -14001), Bit(kPadStickDown)},
      {"stick -14000 left", LeftStick(-14000, 0), 0},
      {"stick -14001 left", LeftStick(-14001, 0), Bit(kPadStickLeft)},
      {"stick 14000 right", LeftStick(14000, 0), 0},
      {"stick 14001 right", LeftStick(14001, 0), Bit(kPadStickRight)},
      {"stick corner", LeftStick(-32768, 32767), Bit(kPadStickLeft) | Bit(kPadStickUp)},
      {"right stick is ignored", PadState{.thumbRX = 32767, .thumbRY = -32768}, 0},
  };
  for (const StateCase& c : cases) EXPECT_EQ(PadButtonsFromState(c.state), c.buttons) << c.what;
}

TEST(PadButtons, BindingTestsOnlyIndicesOneToTwenty) {
  const u32 all = 0xFFFFFFFFu;
  EXPECT_FALSE(PadBindingDown(0, all));
  EXPECT_FALSE(PadBindingDown(-1, all));
  EXPECT_FALSE(PadBindingDown(21, all));
  EXPECT_FALSE(PadBindingDown(31, all));
  EXPECT_TRUE(PadBindingDown(1, Bit(1)));
  EXPECT_TRUE(PadBindingDown(20, Bit(20)));
  EXPECT_FALSE(PadBindingDown(20, Bit(19)));
}

TEST(PadButtons, PressEdgeAndLowestNewlyPressed) {
  EXPECT_TRUE(PadBindingPressed(5, Bit(5), 0));
  EXPECT_FALSE(PadBindingPressed(5, Bit(5), Bit(5)));
  EXPECT_FALSE(PadBindingPressed(5, 0, Bit(5)));
  EXPECT_EQ(LowestNewlyPressed(Bit(3) | Bit(9) | Bit(17), Bit(3)), 9);
  EXPECT_EQ(LowestNewlyPressed(Bit(20), 0), 20);
  EXPECT_EQ(LowestNewlyPressed(Bit(3), Bit(3)), 0);
  EXPECT_EQ(LowestNewlyPressed(Bit(0) | Bit(21), 0), 0);
}

TEST(PadButtons, Names) {
  struct Case {
    s32 index;
    const char* english;
    const char* portuguese;
    const char* spanish;
  };
  const Case cases[] = {
      {0, "---", "---", "---"},
      {1, "D-Pad Up", "D-Pad Up", "D-Pad Up"},
      {2, "D-Pad Down", "D-Pad Down", "D-Pad Down"},
      {3, "D-Pad Left", "D-Pad Left", "D-Pad Left"},
      {4, "D-Pad Right", "D-Pad Right", "D-Pad Right"},
      {5, "Start", "Start", "Start"},
      {6, "Back / Select", "Back / Select", "Back / Select"},
      {7, "L3 (Left Stick)", "L3 (Stick Esq.)", "L3 (Stick Izq.)"},
      {8, "R3 (Right Stick)", "R3 (Stick Dir.)", "R3 (Stick Der.)"},
      {9, "LB / L1", "LB / L1", "LB / L1"},
      {10, "RB / R1", "RB / R1", "RB / R1"},
      {11, "A / Cross", "A / Cruz", "A / Cruz"},
      {12, "B / Circle", "B / Circulo", "B / Circulo"},
      {13, "X / Square", "X / Quadrado", "X / Cuadrado"},
      {14, "Y / Triangle", "Y / Triangulo", "Y / Triangulo"},
      {15, "LT / L2", "LT / L2", "LT / L2"},
      {16, "RT / R2", "RT / R2", "RT / R2"},
      {17, "Left Stick Up", "Analogico Cima", "Stick Arriba"},
      {18, "Left Stick Down", "Analogico Baixo", "Stick Abajo"},
      {19, "Left Stick Left", "Analogico Esq.", "Stick Izq."},
      {20, "Left Stick Right", "Analogico Dir.", "Stick Der."},
      {21, "---", "---", "---"},
      {-3, "---", "---", "---"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PadButtonName(c.index, kEnglish), c.english) << c.index;
    EXPECT_EQ(PadButtonName(c.index, kPortuguese), c.portuguese) << c.index;
    EXPECT_EQ(PadButtonName(c.index, kSpanish), c.spanish) << c.index;
  }
  // Languages outside 1-3 show English.
  EXPECT_EQ(PadButtonName(17, 0), "Left Stick Up");
  EXPECT_EQ(PadButtonName(17, 4), "Left Stick Up");
}

// ---- Controller poll ----

// Controllers that answer by index, recording the order they were asked in.
struct FakeControllers {
  std::vector<int> asked;
  std::vector<std::pair<int, PadState>> present;

  PadStateQuery Query() {
    return [this](int index, PadState& state) {
      asked.push_back(index);
      for (const auto& [i, s] : present) {
        if (i == index) {
          state = s;
          return true;
        }
      }
      return false;
    };
  }
};

TEST(PollController, WithoutLibraryNothingIsConnected) {
  const PadPoll poll = PollController(PadStateQuery{}, Bit(kPadA));
  EXPECT_FALSE(poll.connected);
  EXPECT_EQ(poll.buttons, 0u);
  EXPECT_EQ(poll.lastPressed, 0);
}

TEST(PollController, NoControllerAnsweringAsksAllFour) {
  FakeControllers pads;
  const PadPoll poll = PollController(pads.Query(), Bit(kPadA));
  EXPECT_EQ(pads.asked, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_FALSE(poll.connected);
  EXPECT_EQ(poll.buttons, 0u);
}

TEST(PollController, LowestAnsweringControllerIsRead) {
  FakeControllers pads;
  pads.present = {{3, Digital(0x2000)}, {1, Digital(0x1000)}};
  const PadPoll poll = PollController(pads.Query(), 0);
  EXPECT_EQ(pads.asked, (std::vector<int>{0, 1}));
  EXPECT_TRUE(poll.connected);
  EXPECT_EQ(poll.buttons, Bit(kPadA));
  EXPECT_EQ(poll.lastPressed, kPadA);
}

TEST(PollController, LastPressedIsTheLowestNewButton) {
  FakeControllers pads;
  pads.present = {{0, PadState{.buttons = 0x1001, .rightTrigger = 200}}};
  // D-pad up was already down: A (11) is the lowest new one.
  const PadPoll poll = PollController(pads.Query(), Bit(kPadDpadUp));
  EXPECT_EQ(poll.buttons, Bit(kPadDpadUp) | Bit(kPadA) | Bit(kPadRightTrigger));
  EXPECT_EQ(poll.lastPressed, kPadA);
  // Held in the next poll: nothing new.
  EXPECT_EQ(PollController(pads.Query(), poll.buttons).lastPressed, 0);
}

// ---- Key names ----

TEST(KeyNames, FixedNamesAndFallback) {
  struct Case {
    int vk;
    const char* name;
  };
  const Case cases[] = {
      {0, "---"},           {-1, "---"},          {-500, "---"},
      {8, "Backspace"},     {9, "Tab"},           {13, "Enter"},
      {16, "LShift"},       {160, "LShift"},      {161, "RShift"},
      {17, "LCtrl"},        {162, "LCtrl"},       {163, "RCtrl"},
      {18, "LAlt"},         {164, "LAlt"},        {165, "RAlt"},
      {27, "Esc"},          {32, "Space"},        {33, "PageUp"},
      {34, "PageDown"},     {35, "End"},          {36, "Home"},
      {37, "Left Arrow"},   {38, "Up Arrow"},     {39, "Right Arrow"},
      {40, "Down Arrow"},   {45, "Insert"},       {46, "Delete"},
      {112, "F1"},          {121, "F10"},         {122, "F11"},
      {135, "F24"},         {48, "0"},            {57, "9"},
      {65, "A"},            {88, "X"},            {90, "Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyName(c.vk), c.name) << c.vk;
}

// Without system key names (this build) other keys show their code.
TEST(KeyNames, KeysWithoutSystemNameShowTheirCode) {
  ASSERT_TRUE(SystemKeyName(0x61).empty());
  EXPECT_EQ(KeyName(0x61), "VK_0x61");  // numeric keypad 1, not the letter
  EXPECT_EQ(KeyName(1), "VK_0x01");
  EXPECT_EQ(KeyName(111), "VK_0x6F");
  EXPECT_EQ(KeyName(136), "VK_0x88");  // just past F24
  EXPECT_EQ(KeyName(300), "VK_0x12C");
}

// ---- Keypad sampling ----

// The keyboard: a set of held keys, recording every key asked about.
struct FakeKeyboard {
  std::set<int> held;
  std::vector<int> asked;

  KeyDownQuery Query() {
    return [this](int vk) {
      asked.push_back(vk);
      return held.count(vk) != 0;
    };
  }
};

class KeypadTest : public ::testing::Test {
 protected:
  u16 Sample(bool menuOpen = false) { return SampleKeypad(settings, menuOpen, pad, keyboard.Query()); }
  u16 KeyInputAfterSample() {
    bus.SetKeys(Sample());
    return bus.ReadIo16(io::kKeyInput);
  }

  RuntimeSettings settings;
  FakeKeyboard keyboard;
  u32 pad = 0;
  GbaBus bus;
};

TEST_F(KeypadTest, NothingHeldReadsAllReleased) { EXPECT_EQ(KeyInputAfterSample(), 0x3FF); }

TEST_F(KeypadTest, XAndUpArrowWithDefaults) {
  keyboard.held = {88, 38};
  EXPECT_EQ(KeyInputAfterSample(), 0x3BE);
}

TEST_F(KeypadTest, EachSlotDrivesItsBit) {
  const int bits[kConsoleKeyCount] = {6, 7, 5, 4, 0, 1, 9, 8, 3, 2};
  for (int slot = 0; slot < kConsoleKeyCount; ++slot) {
    keyboard.held = {settings.keyBinds[slot]};
    EXPECT_EQ(Sample(), 1u << bits[slot]) << "key of slot " << slot;
    keyboard.held.clear();
    pad = Bit(settings.padBinds[slot]);
    EXPECT_EQ(Sample(), 1u << bits[slot]) << "button of slot " << slot;
    pad = 0;
  }
}

TEST_F(KeypadTest, HostActionKeysDoNotReachTheKeypad) {
  for (int slot = kConsoleKeyCount; slot < kActionCount; ++slot) keyboard.held.insert(settings.keyBinds[slot]);
  pad = Bit(kPadRightThumb) | Bit(kPadRightTrigger);
  EXPECT_EQ(Sample(), 0);
}

TEST_F(KeypadTest, MenuOpenPressesNothing) {
  keyboard.held = {88, 38, 13};
  pad = Bit(kPadA) | Bit(kPadStickUp);
  EXPECT_EQ(Sample(/*menuOpen=*/true), 0);
}

TEST_F(KeypadTest, UnboundKeysAreNeverAsked) {
  settings.keyBinds[0] = 0;
  settings.keyBinds[4] = -1;
  keyboard.held = {0, -1};
  EXPECT_EQ(Sample(), 0);
  for (int vk : keyboard.asked) EXPECT_GE(vk, 1);
  EXPECT_EQ(keyboard.asked.size(), 8u);
}

TEST_F(KeypadTest, ControllerBindingOutsideRangeNeverMatches) {
  settings.padLeftStickAsDpad = false;
  settings.padBinds[4] = 21;
  settings.padBinds[5] = 0;
  pad = 0xFFFFFFFFu & ~(Bit(1) | Bit(2) | Bit(3) | Bit(4) | Bit(13) | Bit(9) | Bit(10) | Bit(5) | Bit(6) | Bit(11));
  EXPECT_EQ(Sample(), 0);
}

TEST_F(KeypadTest, LeftStickThresholdsThroughTheStateConversion) {
  struct Case {
    s16 x, y;
    u16 keys;
  };
  const Case cases[] = {
      {0, 14000, 0},      {0, 14001, 1u << 6},   {0, -14000, 0},     {0, -14001, 1u << 7},
      {-14000, 0, 0},     {-14001, 0, 1u << 5},  {14000, 0, 0},      {14001, 0, 1u << 4},
      {20000, -20000, (1u << 4) | (1u << 7)},
  };
  for (const Case& c : cases) {
    pad = PadButtonsFromState(LeftStick(c.x, c.y));
    EXPECT_EQ(Sample(), c.keys) << c.x << "," << c.y;
  }
}

TEST_F(KeypadTest, TriggersPressWhatTheyAreBoundTo) {
  settings.padBinds[static_cast<int>(Action::L)] = kPadLeftTrigger;
  pad = PadButtonsFromState(Triggers(80, 0));
  EXPECT_EQ(Sample(), 0);
  pad = PadButtonsFromState(Triggers(81, 0));
  EXPECT_EQ(Sample(), 1u << 9);
}

TEST_F(KeypadTest, LeftStickAsDpadOff) {
  settings.padLeftStickAsDpad = false;
  pad = Bit(kPadStickUp) | Bit(kPadStickLeft);
  EXPECT_EQ(Sample(), 0);
  // Explicitly bound stick directions still work.
  settings.padBinds[static_cast<int>(Action::Up)] = kPadStickUp;
  EXPECT_EQ(Sample(), 1u << 6);
}

TEST_F(KeypadTest, LeftStickAsDpadIgnoresDirectionBindings) {
  settings.padBinds[static_cast<int>(Action::Up)] = kPadA;
  pad = Bit(kPadStickUp);
  EXPECT_EQ(Sample(), 1u << 6);
  pad = Bit(kPadA);
  EXPECT_EQ(Sample(), (1u << 6) | (1u << 0));  // A is also the A button's binding
}

// ---- Keyboard hotkeys ----

struct KeyCase {
  const char* what;
  bool menuOpen;
  bool capture;
  int vk;
  bool repeat;
  HotkeyAction action;
  bool handled;
};

TEST(KeyboardHotkeys, DefaultBindings) {
  using A = HotkeyAction;
  const KeyCase cases[] = {
      {"menu key", false, false, 121, false, A::ToggleMenu, true},
      {"full screen", false, false, 122, false, A::ToggleFullscreen, true},
      {"quick save", false, false, 116, false, A::QuickSave, true},
      {"quick load", false, false, 118, false, A::QuickLoad, true},
      {"reset", false, false, 119, false, A::ResetGame, true},
      {"next state slot", false, false, 117, false, A::NextStateSlot, true},
      {"previous state slot", false, false, 114, false, A::PreviousStateSlot, true},
      {"rewind is held, not a message hotkey", false, false, 82, false, A::None, false},
      {"F4 is left to the system (Alt+F4)", false, false, 115, false, A::None, false},
      {"menu open: next slot does nothing", true, false, 117, false, A::None, false},
      {"game key", false, false, 88, false, A::None, false},
      {"fast forward is not a message hotkey", false, false, 9, false, A::None, false},
      {"auto-repeat of quick save", false, false, 116, true, A::None, false},
      {"auto-repeat of the menu key is swallowed", false, false, 121, true, A::None, true},
      {"menu open: menu key closes", true, false, 121, false, A::ToggleMenu, true},
      {"menu open: quick save does nothing", true, false, 116, false, A::None, false},
      {"menu open: reset does nothing", true, false, 119, false, A::None, false},
      {"menu open: escape without capture", true, false, 27, false, A::None, false},
      {"capture: escape cancels", true, true, 27, false, A::CancelCapture, true},
      {"capture: menu key is swallowed", true, true, 121, false, A::None, true},
      {"capture: hotkey is left to the capture", true, true, 116, false, A::None, false},
      {"capture: auto-repeat of escape", true, true, 27, true, A::None, false},
      {"capture pending, menu closed: hotkeys run", false, true, 116, false, A::QuickSave, true},
  };
  const RuntimeSettings settings;
  for (const KeyCase& c : cases) {
    const KeyDownResult r = DispatchKeyDown(settings, c.menuOpen, c.capture, c.vk, c.repeat);
    EXPECT_EQ(r.action, c.action) << c.what;
    EXPECT_EQ(r.handled, c.handled) << c.what;
  }
}

TEST(KeyboardHotkeys, FirstMatchInOrderWins) {
  RuntimeSettings settings;
  // One key bound to quick load, reset and full screen: full screen comes first.
  settings.keyBinds[static_cast<int>(Action::QuickLoad)] = 70;
  settings.keyBinds[static_cast<int>(Action::Reset)] = 70;
  settings.keyBinds[static_cast<int>(Action::Fullscreen)] = 70;
  EXPECT_EQ(DispatchKeyDown(settings, false, false, 70, false).action, HotkeyAction::ToggleFullscreen);
  settings.keyBinds[static_cast<int>(Action::MenuToggle)] = 70;
  EXPECT_EQ(DispatchKeyDown(settings, false, false, 70, false).action, HotkeyAction::ToggleMenu);
}

TEST(KeyboardHotkeys, RebindingMovesTheActionAndF10StaysSwallowed) {
  RuntimeSettings settings;
  settings.keyBinds[static_cast<int>(Action::MenuToggle)] = 77;
  EXPECT_EQ(DispatchKeyDown(settings, false, false, 77, false).action, HotkeyAction::ToggleMenu);
  EXPECT_EQ(DispatchKeyDown(settings, true, false, 77, false).action, HotkeyAction::ToggleMenu);
  const KeyDownResult f10 = DispatchKeyDown(settings, false, false, 121, false);
  EXPECT_EQ(f10.action, HotkeyAction::None);
  EXPECT_TRUE(f10.handled);
}

TEST(KeyboardHotkeys, NewControlsHaveDefaultKeysAndWaitWhileTheMenuIsOpen) {
  const RuntimeSettings settings;
  const struct {
    int vk;
    HotkeyAction action;
  } cases[] = {
      {'P', HotkeyAction::TogglePause}, {'M', HotkeyAction::ToggleMute}, {'N', HotkeyAction::FrameAdvance},
      {120, HotkeyAction::UndoLoad},     {113, HotkeyAction::UndoSave},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DispatchKeyDown(settings, false, false, c.vk, false).action, c.action) << c.vk;
    EXPECT_EQ(DispatchKeyDown(settings, false, false, c.vk, true).action, HotkeyAction::None) << c.vk;
    EXPECT_EQ(DispatchKeyDown(settings, true, false, c.vk, false).action, HotkeyAction::None) << c.vk;
  }
}

TEST(KeyboardHotkeys, UnboundSlotsNeverMatch) {
  RuntimeSettings settings;
  settings.keyBinds[static_cast<int>(Action::QuickSave)] = 0;
  settings.keyBinds[static_cast<int>(Action::QuickLoad)] = -1;
  for (int vk : {0, -1, 116, 118}) {
    EXPECT_EQ(DispatchKeyDown(settings, false, false, vk, false).action, HotkeyAction::None) << vk;
  }
}

// ---- Controller hotkeys ----

std::vector<HotkeyAction> Actions(const HotkeyList& list) { return {list.begin(), list.end()}; }

RuntimeSettings PadHotkeySettings() {
  RuntimeSettings s;
  s.padBinds[static_cast<int>(Action::Fullscreen)] = kPadY;
  s.padBinds[static_cast<int>(Action::QuickSave)] = kPadLeftThumb;
  s.padBinds[static_cast<int>(Action::QuickLoad)] = kPadLeftTrigger;
  s.padBinds[static_cast<int>(Action::Reset)] = kPadBack;  // also Select
  return s;
}

TEST(ControllerHotkeys, HeldButtonFiresOnce) {
  const RuntimeSettings s = PadHotkeySettings();
  std::vector<HotkeyAction> fired;
  u32 prev = 0;
  for (u32 now : {0u, Bit(kPadLeftThumb), Bit(kPadLeftThumb), Bit(kPadLeftThumb), 0u, Bit(kPadLeftThumb)}) {
    for (HotkeyAction a : DetectControllerHotkeys(s, false, false, now, prev)) fired.push_back(a);
    prev = now;
  }
  EXPECT_EQ(fired, (std::vector<HotkeyAction>{HotkeyAction::QuickSave, HotkeyAction::QuickSave}));
}

TEST(ControllerHotkeys, AllThatFireRunInOrder) {
  const RuntimeSettings s = PadHotkeySettings();
  const u32 now = Bit(kPadBack) | Bit(kPadLeftTrigger) | Bit(kPadLeftThumb) | Bit(kPadY);
  EXPECT_EQ(Actions(DetectControllerHotkeys(s, false, false, now, 0)),
            (std::vector<HotkeyAction>{HotkeyAction::ToggleFullscreen, HotkeyAction::QuickSave,
                                       HotkeyAction::QuickLoad, HotkeyAction::ResetGame}));
  // Quick load's button was already down: the others still fire.
  EXPECT_EQ(Actions(DetectControllerHotkeys(s, false, false, now, Bit(kPadLeftTrigger))),
            (std::vector<HotkeyAction>{HotkeyAction::ToggleFullscreen, HotkeyAction::QuickSave,
                                       HotkeyAction::ResetGame}));
}

TEST(ControllerHotkeys, StateSlotButtonsFireAfterTheOthers) {
  RuntimeSettings s = PadHotkeySettings();
  s.padBinds[static_cast<int>(Action::NextStateSlot)] = kPadDpadRight;
  s.padBinds[static_cast<int>(Action::PreviousStateSlot)] = kPadDpadLeft;
  const u32 now = Bit(kPadDpadLeft) | Bit(kPadDpadRight) | Bit(kPadBack);
  EXPECT_EQ(Actions(DetectControllerHotkeys(s, false, false, now, 0)),
            (std::vector<HotkeyAction>{HotkeyAction::ResetGame, HotkeyAction::NextStateSlot,
                                       HotkeyAction::PreviousStateSlot}));
  EXPECT_TRUE(DetectControllerHotkeys(s, true, false, now, 0).empty());
}

TEST(ControllerHotkeys, NewControlsFireLastInTheirOrder) {
  RuntimeSettings s = PadHotkeySettings();
  s.padBinds[static_cast<int>(Action::Pause)] = kPadDpadUp;
  s.padBinds[static_cast<int>(Action::Mute)] = kPadDpadDown;
  s.padBinds[static_cast<int>(Action::FrameAdvance)] = kPadDpadLeft;
  s.padBinds[static_cast<int>(Action::UndoLoad)] = kPadDpadRight;
  s.padBinds[static_cast<int>(Action::UndoSave)] = kPadX;
  const u32 now = Bit(kPadDpadUp) | Bit(kPadDpadDown) | Bit(kPadDpadLeft) | Bit(kPadDpadRight) | Bit(kPadX) |
                  Bit(kPadY);
  EXPECT_EQ(Actions(DetectControllerHotkeys(s, false, false, now, 0)),
            (std::vector<HotkeyAction>{HotkeyAction::ToggleFullscreen, HotkeyAction::TogglePause,
                                       HotkeyAction::ToggleMute, HotkeyAction::FrameAdvance, HotkeyAction::UndoLoad,
                                       HotkeyAction::UndoSave}));
}

TEST(ControllerHotkeys, MenuToggleFiresAlone) {
  const RuntimeSettings s = PadHotkeySettings();
  const u32 now = Bit(kPadRightThumb) | Bit(kPadY) | Bit(kPadLeftThumb);
  EXPECT_EQ(Actions(DetectControllerHotkeys(s, false, false, now, 0)),
            (std::vector<HotkeyAction>{HotkeyAction::ToggleMenu}));
  EXPECT_EQ(Actions(DetectControllerHotkeys(s, true, false, now, 0)),
            (std::vector<HotkeyAction>{HotkeyAction::ToggleMenu}));
}

TEST(ControllerHotkeys, MenuOpenBlocksOthersAndCaptureBlocksAll) {
  const RuntimeSettings s = PadHotkeySettings();
  const u32 others = Bit(kPadY) | Bit(kPadLeftThumb) | Bit(kPadLeftTrigger) | Bit(kPadBack);
  EXPECT_TRUE(DetectControllerHotkeys(s, true, false, others, 0).empty());
  EXPECT_TRUE(DetectControllerHotkeys(s, false, true, others | Bit(kPadRightThumb), 0).empty());
  EXPECT_TRUE(DetectControllerHotkeys(s, true, true, Bit(kPadRightThumb), 0).empty());
}

TEST(ControllerHotkeys, DefaultsHaveOnlyTheMenuToggle) {
  const RuntimeSettings s;
  EXPECT_TRUE(DetectControllerHotkeys(s, false, false, 0x001FFFFEu & ~Bit(kPadRightThumb), 0).empty());
  EXPECT_EQ(Actions(DetectControllerHotkeys(s, false, false, Bit(kPadRightThumb), 0)),
            (std::vector<HotkeyAction>{HotkeyAction::ToggleMenu}));
}

TEST(ControllerHotkeys, InvalidBindingsNeverFire) {
  RuntimeSettings s;
  s.padBinds[static_cast<int>(Action::MenuToggle)] = 0;
  s.padBinds[static_cast<int>(Action::QuickSave)] = 21;
  s.padBinds[static_cast<int>(Action::QuickLoad)] = -2;
  EXPECT_TRUE(DetectControllerHotkeys(s, false, false, 0xFFFFFFFFu, 0).empty());
}

}  // namespace
}  // namespace gba
