// The settings window: what each widget edits in the settings record, the
// key and controller binding captures, and the requests handed to the loop.
#pragma once

#include <functional>
#include <string>

#include "runtime/core/bundle_loader.h"
#include "runtime/host/app/runtime_app.h"
#include "runtime/host/menu/menu_ui.h"
#include "runtime/host/settings/runtime_settings.h"

namespace gba {

// What the menu asks the loop to do this frame, carried out in this order:
// select the state slot, resize the window, save settings, toggle full
// screen, quick save, quick load, undo load, undo save, delete state, reset,
// start or stop the recording, exit; a cheat switched on or off.
struct MenuRequests {
  bool saveSettings = false;
  bool resetGame = false;
  bool quickSave = false;
  bool quickLoad = false;
  bool deleteState = false;
  bool undoLoad = false;
  bool undoSave = false;
  int windowScale = 0;  // 1-6: a window-size preset was chosen; 0 none
  int stateSlot = 0;  // 1-9: the slot to select first; 0 none
  bool toggleFullscreen = false;
  bool exitGame = false;
  bool toggleRecording = false;
  int toggleCheat = -1;  // the cheat to switch on or off; -1 none

  bool operator==(const MenuRequests&) const = default;
};

// What the menu reads from the keyboard and the input module's names.
struct MenuInput {
  // The key is down now (GetAsyncKeyState's high bit).
  std::function<bool(int virtualKey)> keyDown;
  std::function<std::string(int virtualKey)> keyName;
  std::function<std::string(int button, int language)> padButtonName;
};

constexpr int kNoCapture = -1;
constexpr int kVirtualKeyEscape = 27;
constexpr int kVirtualKeyDelete = 46;

// Opens or closes the menu; both captures end.
void ToggleMenu(MenuState& menu);
// Escape with a capture running ends both captures (true); any other key, or
// Escape without a capture, does nothing (false).
bool CancelCaptureOnEscape(MenuState& menu, int virtualKey);
bool CaptureActive(const MenuState& menu);

// A click on the keyboard or controller button of binding `slot`.
void StartKeyCapture(MenuState& menu, int slot);
void StartPadCapture(MenuState& menu, int slot);

// The lowest virtual key from 8 to 254 that is down, 0 if none; mouse
// buttons (1-7) are never taken.
int FirstKeyDown(const std::function<bool(int)>& keyDown);
// The same for a running keyboard capture: on its first frame every key
// down is noted and ignored until released (the key that pressed the
// binding's button is not bound); the lowest other key down, 0 if none.
int FirstNewKeyDown(MenuState& menu, const std::function<bool(int)>& keyDown);
// One frame of a running keyboard capture with `key` down (0: none): Escape
// ends it unchanged, Delete unbinds the slot, another key becomes the
// binding. True when the capture took the key.
bool StepKeyCapture(MenuState& menu, RuntimeSettings& settings, int key, MenuRequests& requests);
// One frame of a running controller capture: Escape ends it unchanged,
// Delete unbinds the slot, else a newly pressed button (`padLastPressed`,
// 0: none) becomes the binding. True when the capture took an input.
bool StepPadCapture(MenuState& menu, RuntimeSettings& settings, bool escapeDown, bool deleteDown,
                    int padLastPressed, MenuRequests& requests);

// The volume slider's 0-100 and the stored 0.0-1.0.
int VolumePercent(float masterVolume);
float VolumeFromPercent(int percent);

// A state's time of saving in local time, "2026-12-18 21:05:09".
std::string FormatSavedAt(s64 savedAt);

// The window's visible title: text 0 and the menu key's name.
std::string SettingsWindowTitle(int language, const std::string& menuKeyName);

// Runs one frame of the settings window. With the menu closed nothing is
// drawn and no request is made.
MenuRequests DrawSettingsMenu(MenuUi& ui, MenuState& menu, RuntimeSettings& settings, const RecompRomInfo& info,
                              const HostState& host, const MenuInput& input);

}  // namespace gba
