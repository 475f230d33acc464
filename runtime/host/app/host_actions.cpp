#include "runtime/host/app/host_actions.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "common/utf8_path.h"
#include "runtime/host/app/runtime_app.h"
#include "runtime/host/app/saving.h"
#include "runtime/host/menu/menu_texts.h"
#include "runtime/host/menu/settings_menu.h"
#include "runtime/host/menu/ui_language.h"
#include "runtime/host/savestate/state_slots.h"

namespace gba {
namespace {

void Notify(RuntimeApp& app, Notice notice) {
  ShowNotice(app.host, NoticeText(notice, EffectiveLanguage(app.settings.uiLanguage)));
}

// A notice whose text carries the selected slot's number.
void NotifySlot(RuntimeApp& app, Notice notice) {
  char text[128];
  std::snprintf(text, sizeof text, NoticeText(notice, EffectiveLanguage(app.settings.uiLanguage)),
                app.states.Selected());
  ShowNotice(app.host, text);
}

// "Cannot read demo.ss1 (Is a directory)."
void NotifyUnreadableSlot(RuntimeApp& app) {
  const int slot = app.states.Selected();
  const std::string file = PathToUtf8(app.states.SlotPath(slot).filename());
  char text[512];
  std::snprintf(text, sizeof text, NoticeText(Notice::FileUnreadable, EffectiveLanguage(app.settings.uiLanguage)),
                file.c_str(), app.states.Info(slot).reason.c_str());
  ShowNotice(app.host, text);
}

Notice LoadNotice(StateFileResult result) {
  switch (result) {
    case StateFileResult::Ok: return Notice::QuickLoaded;
    case StateFileResult::Missing: return Notice::NoQuickSave;
    case StateFileResult::Unreadable: return Notice::FileUnreadable;
    case StateFileResult::OtherGame: return Notice::StateOtherGame;
    case StateFileResult::OtherVersion: return Notice::StateOtherVersion;
    case StateFileResult::NotAStateFile:
    case StateFileResult::Damaged: return Notice::StateDamaged;
  }
  return Notice::StateDamaged;
}

s64 SecondsSinceEpoch() { return static_cast<s64>(std::time(nullptr)); }

}  // namespace

HostActionList RequestedActions(const MenuRequests& requests) {
  const std::pair<bool, HostAction> ordered[] = {
      {requests.saveSettings, HostAction::SaveSettings}, {requests.toggleFullscreen, HostAction::ToggleFullscreen},
      {requests.quickSave, HostAction::QuickSave},       {requests.quickLoad, HostAction::QuickLoad},
      {requests.deleteState, HostAction::DeleteState},   {requests.resetGame, HostAction::ResetGame},
      {requests.exitGame, HostAction::Exit},
  };
  HostActionList actions;
  for (const auto& [requested, action] : ordered) {
    if (requested) actions.Add(action);
  }
  return actions;
}

void ShowNotice(HostState& host, std::string text, float seconds) {
  host.toastText = std::move(text);
  host.toastSecondsLeft = seconds;
}

void RunHostAction(RuntimeApp& app, HostAction action) {
  switch (action) {
    case HostAction::ToggleMenu:
      ToggleMenu(app.menu);
      break;
    case HostAction::ToggleFullscreen:
      if (app.host.platform) app.host.platform->ToggleFullscreen(app);
      break;
    case HostAction::QuickSave:
      Notify(app, WriteSelectedStateSlot(app, SecondsSinceEpoch()) ? Notice::QuickSaved : Notice::StateNotWritten);
      break;
    case HostAction::QuickLoad: {
      const StateFileResult result = app.states.Load(app.cpu);
      if (result == StateFileResult::Ok) app.OnMachineStateReplaced();
      if (result == StateFileResult::Unreadable) {
        NotifyUnreadableSlot(app);
      } else {
        Notify(app, LoadNotice(result));
      }
      break;
    }
    case HostAction::DeleteState:
      app.files.Drop(app.states.SlotPath(app.states.Selected()));
      app.states.Delete();
      NotifySlot(app, Notice::StateDeleted);
      break;
    case HostAction::NextStateSlot:
      app.states.SelectNext();
      NotifySlot(app, Notice::SlotSelected);
      break;
    case HostAction::PreviousStateSlot:
      app.states.SelectPrevious();
      NotifySlot(app, Notice::SlotSelected);
      break;
    case HostAction::ResetGame:
      app.bus.Reset();
      app.cpu.Reset();
      app.OnMachineStateReplaced();
      Notify(app, Notice::GameReset);
      break;
    case HostAction::SaveSettings:
      WriteSettingsIfChanged(app);
      break;
    case HostAction::Exit:
      app.host.running = false;
      break;
  }
}

void RunHotkey(RuntimeApp& app, HotkeyAction hotkey) {
  switch (hotkey) {
    case HotkeyAction::None: break;
    case HotkeyAction::ToggleMenu: RunHostAction(app, HostAction::ToggleMenu); break;
    case HotkeyAction::ToggleFullscreen: RunHostAction(app, HostAction::ToggleFullscreen); break;
    case HotkeyAction::QuickSave: RunHostAction(app, HostAction::QuickSave); break;
    case HotkeyAction::QuickLoad: RunHostAction(app, HostAction::QuickLoad); break;
    case HotkeyAction::ResetGame: RunHostAction(app, HostAction::ResetGame); break;
    case HotkeyAction::NextStateSlot: RunHostAction(app, HostAction::NextStateSlot); break;
    case HotkeyAction::PreviousStateSlot: RunHostAction(app, HostAction::PreviousStateSlot); break;
    case HotkeyAction::CancelCapture: CancelCaptureOnEscape(app.menu, kVkEscape); break;
  }
}

}  // namespace gba
