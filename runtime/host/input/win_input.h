// The Windows input services behind the portable input code: the keyboard
// state query and the XInput controller library. Built only on Windows.
#pragma once

#include "runtime/host/input/pad_buttons.h"

namespace gba {

// The key is down now (GetAsyncKeyState's high bit); the window need not
// have focus. False for codes outside 1-255.
bool AsyncKeyDown(int virtualKey);

// The controller library, loaded on demand and kept until destruction.
class XInputLibrary {
 public:
  XInputLibrary() = default;
  XInputLibrary(const XInputLibrary&) = delete;
  XInputLibrary& operator=(const XInputLibrary&) = delete;
  ~XInputLibrary();

  // Loads "xinput1_4.dll", else "xinput9_1_0.dll", and takes its
  // "XInputGetState". Does nothing once an entry point is known; false when
  // neither library provides one.
  bool Load();
  bool Loaded() const { return getState_ != nullptr; }

  // One controller's state; false when it does not answer or no library is loaded.
  bool GetState(int index, PadState& state) const;
  // The query for PollController; empty without a library.
  PadStateQuery Query() const;
  // Sets both motors of every answering controller full on or off (when the
  // library has "XInputSetState").
  void SetVibration(bool on) const;

 private:
  void* module_ = nullptr;    // HMODULE
  void* getState_ = nullptr;  // XInputGetState
  void* setState_ = nullptr;  // XInputSetState, or none
};

}  // namespace gba
