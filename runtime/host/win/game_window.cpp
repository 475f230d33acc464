// The game window: class, creation, the window procedures, the message drain
// and full-screen switching.
#include <windows.h>
#include <windowsx.h>

#include "imgui.h"

#include "imgui_impl_win32.h"
#include "runtime/host/app/runtime_app.h"
#include "runtime/host/input/hotkeys.h"
#include "runtime/host/menu/settings_menu.h"
#include "runtime/host/app/host_actions.h"
#include "runtime/host/win/win_host.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

namespace gba {
namespace {

constexpr char kWindowClassName[] = "VelmoraRecompWndClass";
constexpr LPARAM kKeyWasDown = 1 << 30;  // previous key state: an auto-repeat
constexpr WPARAM kSysCommandMask = 0xFFF0;
constexpr LONG kFramedStyle = WS_CAPTION | WS_THICKFRAME;
constexpr LONG kFramedExStyle = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_STATICEDGE;
constexpr UINT kReframeFlags = SWP_NOZORDER | SWP_FRAMECHANGED;

RECT ClientRectForScale(int scale) { return RECT{0, 0, kScreenWidth * scale, kScreenHeight * scale}; }

void ResizeSwapChain(WinHost& win, UINT width, UINT height) {
  if (win.renderTargetView) {
    win.renderTargetView->Release();
    win.renderTargetView = nullptr;
  }
  win.swapChain->ResizeBuffers(0, width, height, DXGI_FORMAT_UNKNOWN, 0);
  ID3D11Texture2D* backBuffer = nullptr;
  if (FAILED(win.swapChain->GetBuffer(0, IID_PPV_ARGS(&backBuffer)))) return;
  win.device->CreateRenderTargetView(backBuffer, nullptr, &win.renderTargetView);
  backBuffer->Release();
}

LRESULT AppWindowProc(WinHost& win, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const bool keyDown = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  if (ImGui_ImplWin32_WndProcHandler(window, message, wParam, lParam) && !keyDown) return 1;
  RuntimeApp& app = *win.app;
  switch (message) {
    case WM_DESTROY:
      app.host.running = false;
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED || !win.device) return 0;
      ResizeSwapChain(win, LOWORD(lParam), HIWORD(lParam));
      win.stale = true;
      return 0;
    case WM_PAINT:
      // Uncovered or restored: the next frame draws the picture again.
      win.stale = true;
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    {
      const KeyDownResult key = DispatchKeyDown(app.settings, app.menu.open, CaptureActive(app.menu),
                                                static_cast<int>(wParam), (lParam & kKeyWasDown) != 0);
      RunHotkey(app, key.action);
      if (key.handled) return 0;
      break;
    }
    case WM_ACTIVATE:
      app.host.focusLost = LOWORD(wParam) == WA_INACTIVE;
      break;
    case WM_GETMINMAXINFO: {
      // Below one console screen the picture would be cropped.
      RECT rect = ClientRectForScale(1);
      AdjustWindowRect(&rect, static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), FALSE);
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      limits->ptMinTrackSize = {rect.right - rect.left, rect.bottom - rect.top};
      return 0;
    }
    case WM_SYSCOMMAND:
      if ((wParam & kSysCommandMask) == SC_KEYMENU) return 0;
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcA(window, message, wParam, lParam);
  }
  auto* win = reinterpret_cast<WinHost*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (win && win->app) return AppWindowProc(*win, window, message, wParam, lParam);
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

bool CreateGameWindow(WinHost& win, const std::string& title, int clientWidth, int clientHeight) {
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_CLASSDC;
  windowClass.lpfnWndProc = StaticWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kWindowClassName;
  RegisterClassExA(&windowClass);

  RECT rect{0, 0, clientWidth, clientHeight};
  AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
  const HWND window = CreateWindowExA(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                      CW_USEDEFAULT, rect.right - rect.left, rect.bottom - rect.top, nullptr,
                                      nullptr, instance, &win);
  if (!window) return false;
  win.window = window;
  ShowWindow(window, SW_SHOWDEFAULT);
  UpdateWindow(window);
  return true;
}

void ToggleFullscreen(WinHost& win) {
  RuntimeApp& app = *win.app;
  const HWND window = win.window;
  if (!app.host.isFullscreen) {
    win.savedStyle = GetWindowLongA(window, GWL_STYLE);
    win.savedExStyle = GetWindowLongA(window, GWL_EXSTYLE);
    GetWindowRect(window, &win.savedRect);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    SetWindowLongA(window, GWL_STYLE, win.savedStyle & ~kFramedStyle);
    SetWindowLongA(window, GWL_EXSTYLE, win.savedExStyle & ~kFramedExStyle);
    const RECT& area = monitor.rcMonitor;
    SetWindowPos(window, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 kReframeFlags);
  } else {
    SetWindowLongA(window, GWL_STYLE, win.savedStyle);
    SetWindowLongA(window, GWL_EXSTYLE, win.savedExStyle);
    const RECT& area = win.savedRect;
    SetWindowPos(window, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 kReframeFlags);
  }
  app.host.isFullscreen = !app.host.isFullscreen;
  app.settings.fullscreen = app.host.isFullscreen;
}

bool IsMouseButtonMessage(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDOWN: case WM_XBUTTONUP: case WM_XBUTTONDBLCLK:
      return true;
    default:
      return false;
  }
}

bool PumpMessages(WinHost& win) {
  MSG message;
  bool any = false;
  bool moved = false;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
    if (IsMouseButtonMessage(message.message) && message.hwnd == win.window) {
      const POINT at = {GET_X_LPARAM(message.lParam), GET_Y_LPARAM(message.lParam)};
      if (moved || at.x != win.menuPointer.x || at.y != win.menuPointer.y) {
        // The menu's tabs take a click only where the pointer already was
        // in the frame before: the pointer goes there now, the button
        // stays queued for the next frame.
        win.menuPointer = at;
        ImGui::GetIO().AddMousePosEvent(static_cast<float>(at.x), static_cast<float>(at.y));
        return true;
      }
    }
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) break;
    // The system's own traffic (timers, painting) is not the user acting.
    any |= (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST) ||
           (message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST) || message.message == WM_QUIT;
    if (message.message == WM_MOUSEMOVE && message.hwnd == win.window) {
      moved = true;
      win.menuPointer = {GET_X_LPARAM(message.lParam), GET_Y_LPARAM(message.lParam)};
    }
    if (message.message == WM_QUIT) win.app->host.running = false;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return any;
}

void SetWindowScale(WinHost& win, int scale) {
  RECT rect = ClientRectForScale(scale);
  AdjustWindowRect(&rect, static_cast<DWORD>(GetWindowLongA(win.window, GWL_STYLE)), FALSE);
  SetWindowPos(win.window, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace gba
