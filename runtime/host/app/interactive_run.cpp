#include "runtime/host/app/interactive_run.h"

#include "runtime/host/app/runtime_app.h"

#if !defined(_WIN32)

namespace gba {

struct WinHost {};
void WinHostDeleter::operator()(WinHost* win) const { delete win; }

int RunInteractive(RuntimeApp&) { return 0; }

}  // namespace gba

#else

#include <windows.h>

#include <memory>

#include "imgui.h"
#include "imgui_impl_dx11.h"
#include "imgui_impl_win32.h"
#include "runtime/core/bundle_loader.h"
#include "runtime/host/input/hotkeys.h"
#include "runtime/host/input/keypad.h"
#include "runtime/host/input/pad_buttons.h"
#include "runtime/host/menu/menu.h"
#include "runtime/host/menu/menu_texts.h"
#include "runtime/host/menu/settings_menu.h"
#include "runtime/host/menu/ui_language.h"
#include "runtime/host/settings/settings_file.h"
#include "runtime/host/win/frame_loop.h"
#include "runtime/host/win/frame_pacing.h"
#include "runtime/host/win/host_actions.h"
#include "runtime/host/win/picture_placement.h"
#include "runtime/host/win/wave_output.h"
#include "runtime/host/win/win_host.h"
#include "runtime/hw/video/frame_schedule.h"

namespace gba {

void WinHostDeleter::operator()(WinHost* win) const { delete win; }

namespace {

void PollControllerState(RuntimeApp& app) {
  HostState& host = app.host;
  host.padButtonsPrev = host.padButtonsNow;
  const PadPoll poll = PollController(host.win->controllers.Query(), host.padButtonsPrev);
  host.padButtonsNow = poll.buttons;
  host.padConnected = poll.connected;
  host.padLastPressed = poll.lastPressed;
}

void StartMenuLibrary(WinHost& win) {
  CreateMenuContext();
  ImGui_ImplWin32_Init(win.window);
  ImGui_ImplDX11_Init(win.device, win.context);
}

void StopMenuLibrary() {
  ImGui_ImplDX11_Shutdown();
  ImGui_ImplWin32_Shutdown();
  ImGui::DestroyContext();
}

// Start-up steps that need the window system; false ends the run with 1.
bool StartWindow(RuntimeApp& app) {
  WinHost& win = *app.host.win;
  win.controllers.Load();
  const ClientSize client = ClientSizeForScale(app.settings.windowScale);
  if (!CreateGameWindow(app, GameWindowTitle(GetRecompRomInfo().title), client.width, client.height)) return false;
  return CreateDeviceObjects(win);
}

void StartSound(RuntimeApp& app) {
  AudioUnit& audio = app.bus.Audio();
  audio.Open(std::make_unique<WaveOutput>());
  audio.SetVolume(app.settings.masterVolume, app.settings.muteAudio);
}

// Loop step 6: the machine runs unless the menu pauses it.
void RunMachine(RuntimeApp& app) {
  const RuntimeSettings& settings = app.settings;
  AudioUnit& audio = app.bus.Audio();
  if (app.menu.open && settings.pauseOnMenu) {
    audio.FeedSilence();
    return;
  }
  app.bus.SetKeys(SampleKeypad(settings, app.menu.open, app.host.padButtonsNow, AsyncKeyDown));
  audio.SetVolume(settings.masterVolume, settings.muteAudio);
  const s32 fastForwardKey = settings.keyBinds[static_cast<int>(Action::FastForward)];
  const bool keyHeld = fastForwardKey >= 1 && AsyncKeyDown(fastForwardKey);
  const int frames = EmulatedFramesPerHostFrame(settings, app.menu.open, keyHeld, app.host.padButtonsNow);
  for (int i = 0; i < frames; ++i) RunFrame(app.cpu, settings.enableRecomp);
  UploadFrame(*app.host.win, app.bus.Video().frameBuffer);
}

void CopyStatistics(RuntimeApp& app) {
  app.host.statNativeCalls = app.cpu.nativeCalls;
  app.host.statFallbackInstrs = app.cpu.fallbackInstrs;
  app.host.statQuickSaveValid = app.quickSave.valid;
}

// Loop steps 10-12: the menu library's frame over the picture, its requests
// in their fixed order, and the present.
void DrawFrame(RuntimeApp& app) {
  WinHost& win = *app.host.win;
  ImGui_ImplDX11_NewFrame();
  ImGui_ImplWin32_NewFrame();
  if (app.menu.open) FeedGamepadNavigation(PadStateFromButtonMask(app.host.padButtonsNow), app.host.padConnected);
  ImGui::NewFrame();
  QueueGamePicture(win, app.settings);
  for (HostAction action : RequestedActions(DrawMenuAndOverlays(app))) RunHostAction(app, action);
  RenderAndPresent(win, app.settings.vsync);
}

void RunLoop(RuntimeApp& app) {
  HostState& host = app.host;
  BatterySaveSchedule batterySave;
  s64 frameStart = HostClockNs();
  s64 previousNow = frameStart;
  FpsMeter fpsMeter(frameStart);
  while (host.running) {
    const s64 deadline = frameStart + kFramePeriodNs;
    PumpMessages(app);
    if (!host.running) break;
    PollControllerState(app);
    for (HotkeyAction hotkey : DetectControllerHotkeys(app.settings, app.menu.open, CaptureActive(app.menu),
                                                       host.padButtonsNow, host.padButtonsPrev)) {
      RunHotkey(app, hotkey);
    }
    const s64 now = HostClockNs();
    host.toastSecondsLeft = CountDownNotice(host.toastSecondsLeft, now - previousNow);
    previousNow = now;
    RunMachine(app);
    if (batterySave.WriteDue(app.bus.saveDirty)) {
      app.bus.StoreSave(host.savePath);
      app.bus.saveDirty = false;
    }
    if (const auto fps = fpsMeter.Count(HostClockNs())) host.fps = *fps;
    CopyStatistics(app);
    DrawFrame(app);
    const s64 waited = WaitUntil(deadline, HostClockNs, SleepMillis);
    frameStart = NextFrameStart(frameStart, waited);
  }
}

}  // namespace

int RunInteractive(RuntimeApp& app) {
  LoadSettings(app.settings, app.host.configPath);
  app.host.win.reset(new WinHost());
  if (!StartWindow(app)) return 1;
  StartSound(app);
  StartMenuLibrary(*app.host.win);
  if (app.settings.fullscreen) ToggleFullscreen(app);
  ShowNotice(app.host, NoticeText(Notice::StartupHint, EffectiveLanguage(app.settings.uiLanguage)));
  {
    FineTimerResolution fineTimer;
    RunLoop(app);
  }
  if (app.bus.saveDirty) app.bus.StoreSave(app.host.savePath);
  SaveSettings(app.settings, app.host.configPath);
  StopMenuLibrary();
  return 0;
}

}  // namespace gba

#endif
