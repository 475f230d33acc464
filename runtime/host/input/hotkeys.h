// The runtime's hotkeys: keyboard presses arriving as window messages and
// controller buttons edge-detected once per host frame, turned into the host
// actions the loop carries out.
#pragma once

#include <array>
#include <cstddef>

#include "common/gba_types.h"
#include "runtime/host/settings/runtime_settings.h"

namespace gba {

enum class HotkeyAction {
  None,
  ToggleMenu,
  ToggleFullscreen,
  QuickSave,
  QuickLoad,
  ResetGame,
  NextStateSlot,
  PreviousStateSlot,
  TogglePause,
  ToggleMute,
  FrameAdvance,
  UndoLoad,
  UndoSave,
  Screenshot,
  ToggleRecording,
  CancelCapture,  // end a binding capture (the menu's CancelCaptureOnEscape)
};

constexpr int kVkEscape = 27;
constexpr int kVkF10 = 121;

// What the window procedure does with one WM_KEYDOWN / WM_SYSKEYDOWN.
struct KeyDownResult {
  HotkeyAction action = HotkeyAction::None;
  // True: the message is handled here and does not reach the default window
  // procedure. F10 is always handled, so it never opens the system menu.
  bool handled = false;
};

// `repeat` is the message's previous-key-state bit (30): auto-repeats run
// nothing. With the menu open, a capture in progress lets only Escape
// (cancel) act; without one only the menu-toggle key acts. With the menu
// closed the first binding that matches runs, in the order menu toggle, full
// screen, quick save, quick load, reset, next and previous state slot,
// pause, mute, frame advance, undo load, undo save, screenshot, recording.
KeyDownResult DispatchKeyDown(const RuntimeSettings& settings, bool menuOpen, bool captureInProgress, int virtualKey,
                              bool repeat);

// The controller hotkeys that fired in this frame, in the order to run them.
class HotkeyList {
 public:
  static constexpr std::size_t kCapacity = 13;
  void Add(HotkeyAction action) { actions_[size_++] = action; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const HotkeyAction* begin() const { return actions_.data(); }
  const HotkeyAction* end() const { return actions_.data() + size_; }
  HotkeyAction operator[](std::size_t i) const { return actions_[i]; }

 private:
  std::array<HotkeyAction, kCapacity> actions_{};
  std::size_t size_ = 0;
};

// A hotkey fires on the press edge of its bound button. Nothing fires while a
// capture is in progress. The menu toggle fires alone; the others (full
// screen, quick save, quick load, reset, next and previous state slot,
// pause, mute, frame advance, undo load, undo save, in this order, every one
// that fires) only with the menu closed.
HotkeyList DetectControllerHotkeys(const RuntimeSettings& settings, bool menuOpen, bool captureInProgress,
                                   u32 buttonsNow, u32 buttonsPrev);

}  // namespace gba
