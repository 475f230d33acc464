// The host actions of the interactive run (menu, full screen, quick save and
// load, reset, settings, exit) as they arrive from keyboard hotkeys,
// controller hotkeys and the menu, and how each is carried out.
#pragma once

#include <array>
#include <string>

#include "runtime/host/input/hotkeys.h"

namespace gba {

class RuntimeApp;
struct HostState;
struct MenuRequests;

// Quick save, quick load and delete state act on the selected state slot.
enum class HostAction {
  ToggleMenu, ToggleFullscreen, QuickSave, QuickLoad, DeleteState, ResetGame, SaveSettings, Exit,
  NextStateSlot, PreviousStateSlot,
  TogglePause, ToggleMute, FrameAdvance, UndoLoad, UndoSave, Screenshot, ToggleRecording,
};

// A few actions in the order they are to run.
struct HostActionList {
  std::array<HostAction, 10> items{};
  int count = 0;

  void Add(HostAction action) { items[count++] = action; }
  const HostAction* begin() const { return items.data(); }
  const HostAction* end() const { return items.data() + count; }
};

// The menu's requests in the order the loop runs them: save settings, full
// screen, quick save, quick load, undo load, undo save, delete state, reset,
// start or stop the recording, exit. (A state slot
// the menu names is selected before any of them.)
HostActionList RequestedActions(const MenuRequests& requests);

// A notice shown for 2.5 seconds; one about files found unusable at
// start-up stays longer, so its names can be read.
constexpr float kNoticeSeconds = 2.5f;
constexpr float kFileProblemNoticeSeconds = 10.0f;
void ShowNotice(HostState& host, std::string text, float seconds = kNoticeSeconds);

// Carries out one action, with its notice in the effective language. Reset
// and deleting a state slot only ask for confirmation on their first
// request and run on a second one within Confirmation::kSeconds.
void RunHostAction(RuntimeApp& app, HostAction action);
// A hotkey's action; capture cancelling ends both binding captures.
void RunHotkey(RuntimeApp& app, HotkeyAction hotkey);

}  // namespace gba
