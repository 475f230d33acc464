#include "runtime/host/input/hotkeys.h"

#include <iterator>

#include "runtime/host/input/pad_buttons.h"

namespace gba {
namespace {

struct HotkeySlot {
  Action slot;
  HotkeyAction action;
};

// Host actions in the order their bindings are compared; the menu toggle first.
constexpr HotkeySlot kHotkeyOrder[] = {
    {Action::MenuToggle, HotkeyAction::ToggleMenu},
    {Action::Fullscreen, HotkeyAction::ToggleFullscreen},
    {Action::QuickSave, HotkeyAction::QuickSave},
    {Action::QuickLoad, HotkeyAction::QuickLoad},
    {Action::Reset, HotkeyAction::ResetGame},
    {Action::NextStateSlot, HotkeyAction::NextStateSlot},
    {Action::PreviousStateSlot, HotkeyAction::PreviousStateSlot},
    {Action::Pause, HotkeyAction::TogglePause},
    {Action::Mute, HotkeyAction::ToggleMute},
    {Action::FrameAdvance, HotkeyAction::FrameAdvance},
    {Action::UndoLoad, HotkeyAction::UndoLoad},
    {Action::UndoSave, HotkeyAction::UndoSave},
    {Action::Screenshot, HotkeyAction::Screenshot},
    {Action::ToggleRecording, HotkeyAction::ToggleRecording},
};
// Every hotkey but the menu toggle can fire in one frame.
static_assert(std::size(kHotkeyOrder) == HotkeyList::kCapacity + 1);

s32 KeyBind(const RuntimeSettings& settings, Action slot) { return settings.keyBinds[static_cast<int>(slot)]; }
s32 PadBind(const RuntimeSettings& settings, Action slot) { return settings.padBinds[static_cast<int>(slot)]; }

bool IsBoundKey(const RuntimeSettings& settings, Action slot, int virtualKey) {
  const s32 bind = KeyBind(settings, slot);
  return bind >= 1 && bind == virtualKey;
}

KeyDownResult Run(HotkeyAction action) { return {action, true}; }

KeyDownResult Unhandled(int virtualKey) { return {HotkeyAction::None, virtualKey == kVkF10}; }

}  // namespace

KeyDownResult DispatchKeyDown(const RuntimeSettings& settings, bool menuOpen, bool captureInProgress, int virtualKey,
                              bool repeat) {
  if (repeat) return Unhandled(virtualKey);
  if (menuOpen) {
    // The capture reads the keyboard itself; only Escape is taken here.
    if (captureInProgress) return virtualKey == kVkEscape ? Run(HotkeyAction::CancelCapture) : Unhandled(virtualKey);
    if (IsBoundKey(settings, Action::MenuToggle, virtualKey)) return Run(HotkeyAction::ToggleMenu);
    return Unhandled(virtualKey);
  }
  for (const HotkeySlot& hotkey : kHotkeyOrder) {
    if (IsBoundKey(settings, hotkey.slot, virtualKey)) return Run(hotkey.action);
  }
  return Unhandled(virtualKey);
}

HotkeyList DetectControllerHotkeys(const RuntimeSettings& settings, bool menuOpen, bool captureInProgress,
                                   u32 buttonsNow, u32 buttonsPrev) {
  HotkeyList fired;
  if (captureInProgress) return fired;
  auto pressed = [&](Action slot) { return PadBindingPressed(PadBind(settings, slot), buttonsNow, buttonsPrev); };
  if (pressed(Action::MenuToggle)) {
    fired.Add(HotkeyAction::ToggleMenu);
    return fired;
  }
  if (menuOpen) return fired;
  for (const HotkeySlot& hotkey : kHotkeyOrder) {
    if (hotkey.action != HotkeyAction::ToggleMenu && pressed(hotkey.slot)) fired.Add(hotkey.action);
  }
  return fired;
}

}  // namespace gba
