// Keyboard state, key names and the XInput library through the Win32 API.
#include <windows.h>
#include <xinput.h>

#include "runtime/host/input/key_names.h"
#include "runtime/host/input/win_input.h"

namespace gba {
namespace {

constexpr int kKeyNameBufferSize = 64;
constexpr int kScanCodeShift = 16;
constexpr SHORT kKeyDownBit = static_cast<SHORT>(0x8000);
constexpr int kLastVirtualKey = 255;

using GetStateFn = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);
using SetStateFn = DWORD(WINAPI*)(DWORD, XINPUT_VIBRATION*);
constexpr int kControllerSlots = 4;  // XUSER_MAX_COUNT
constexpr WORD kFullMotorSpeed = 0xFFFF;

// Library file names, in the order they are tried.
constexpr const char* kLibraryNames[] = {"xinput1_4.dll", "xinput9_1_0.dll"};

}  // namespace

std::string SystemKeyName(int virtualKey) {
  const UINT scanCode = MapVirtualKeyA(static_cast<UINT>(virtualKey), MAPVK_VK_TO_VSC);
  char name[kKeyNameBufferSize] = {};
  const LONG keyParam = static_cast<LONG>(scanCode << kScanCodeShift);
  if (GetKeyNameTextA(keyParam, name, kKeyNameBufferSize) <= 0) return {};
  return name;
}

bool AsyncKeyDown(int virtualKey) {
  if (virtualKey < 1 || virtualKey > kLastVirtualKey) return false;
  return (GetAsyncKeyState(virtualKey) & kKeyDownBit) != 0;
}

XInputLibrary::~XInputLibrary() {
  if (module_) FreeLibrary(static_cast<HMODULE>(module_));
}

bool XInputLibrary::Load() {
  if (getState_) return true;
  for (const char* name : kLibraryNames) {
    HMODULE module = LoadLibraryA(name);
    if (!module) continue;
    FARPROC entry = GetProcAddress(module, "XInputGetState");
    if (!entry) {
      FreeLibrary(module);
      continue;
    }
    module_ = module;
    getState_ = reinterpret_cast<void*>(entry);
    setState_ = reinterpret_cast<void*>(GetProcAddress(module, "XInputSetState"));
    return true;
  }
  return false;
}

bool XInputLibrary::GetState(int index, PadState& state) const {
  if (!getState_) return false;
  XINPUT_STATE raw = {};
  const auto getState = reinterpret_cast<GetStateFn>(getState_);
  if (getState(static_cast<DWORD>(index), &raw) != ERROR_SUCCESS) return false;
  const XINPUT_GAMEPAD& pad = raw.Gamepad;
  state.buttons = pad.wButtons;
  state.leftTrigger = pad.bLeftTrigger;
  state.rightTrigger = pad.bRightTrigger;
  state.thumbLX = pad.sThumbLX;
  state.thumbLY = pad.sThumbLY;
  state.thumbRX = pad.sThumbRX;
  state.thumbRY = pad.sThumbRY;
  return true;
}

void XInputLibrary::SetVibration(bool on) const {
  if (!setState_) return;
  const auto setState = reinterpret_cast<SetStateFn>(setState_);
  XINPUT_VIBRATION vibration = {};
  vibration.wLeftMotorSpeed = on ? kFullMotorSpeed : 0;
  vibration.wRightMotorSpeed = on ? kFullMotorSpeed : 0;
  for (int index = 0; index < kControllerSlots; ++index) setState(static_cast<DWORD>(index), &vibration);
}

PadStateQuery XInputLibrary::Query() const {
  if (!getState_) return {};
  return [this](int index, PadState& state) { return GetState(index, state); };
}

}  // namespace gba
