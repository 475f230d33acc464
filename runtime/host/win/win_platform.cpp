// The Windows host platform: the game window on Win32, the picture and menu
// on Direct3D 11, the wave-out sound device and XInput controllers.
#include <windows.h>

#include <memory>

#include "imgui_impl_dx11.h"
#include "imgui_impl_win32.h"
#include "runtime/host/app/host_platform.h"
#include "runtime/host/app/runtime_app.h"
#include "runtime/host/input/win_input.h"
#include "runtime/host/win/wave_output.h"
#include "runtime/host/win/win_host.h"

namespace gba {
namespace {

class WinPlatform final : public HostPlatform {
 public:
  bool Open(RuntimeApp& app, const std::string& title, int clientWidth, int clientHeight) override {
    win_.app = &app;
    win_.controllers.Load();
    if (!CreateGameWindow(win_, title, clientWidth, clientHeight)) return false;
    return CreateDeviceObjects(win_);
  }
  std::unique_ptr<SoundOutput> CreateSoundOutput() override { return std::make_unique<WaveOutput>(); }
  void StartMenuLibrary() override {
    ImGui_ImplWin32_Init(win_.window);
    ImGui_ImplDX11_Init(win_.device, win_.context);
  }
  void StopMenuLibrary() override {
    ImGui_ImplDX11_Shutdown();
    ImGui_ImplWin32_Shutdown();
  }
  bool PumpEvents(RuntimeApp&) override { return PumpMessages(win_); }
  void WaitForEvents(s64 timeoutNs) override {
    constexpr s64 kNsPerMs = 1'000'000;
    const DWORD ms = static_cast<DWORD>(timeoutNs > kNsPerMs ? timeoutNs / kNsPerMs : 1);
    MsgWaitForMultipleObjectsEx(0, nullptr, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  std::string ControllerService() const override { return "XInput"; }
  void SetWindowScale(RuntimeApp& app, int scale) override {
    if (!app.host.isFullscreen) gba::SetWindowScale(win_, scale);
  }
  void SetRumble(bool on) override { win_.controllers.SetVibration(on); }

  PadPoll PollController(u32 previousButtons) override {
    return gba::PollController(win_.controllers.Query(), previousButtons);
  }
  bool KeyDown(int virtualKey) const override { return AsyncKeyDown(virtualKey); }
  void UploadFrame(const std::vector<u32>& frameBuffer) override { gba::UploadFrame(win_, frameBuffer); }
  void BeginMenuFrame() override {
    ImGui_ImplDX11_NewFrame();
    ImGui_ImplWin32_NewFrame();
  }
  void QueueGamePicture(const RuntimeSettings& settings) override { gba::QueueGamePicture(win_, settings); }
  void RenderAndPresent(bool vsync) override { gba::RenderAndPresent(win_, vsync); }
  void ToggleFullscreen(RuntimeApp&) override { gba::ToggleFullscreen(win_); }
  void* UpdateMenuPicture(int id, std::span<const u8> rgba, int width, int height) override {
    return gba::UpdateMenuPicture(win_, id, rgba, width, height);
  }

 private:
  WinHost win_;
};

}  // namespace

std::unique_ptr<HostPlatform> CreateHostPlatform() { return std::make_unique<WinPlatform>(); }

}  // namespace gba
