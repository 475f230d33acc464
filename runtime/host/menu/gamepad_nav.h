// Controller navigation of the settings window: the controller state the
// loop polls, turned into the menu library's gamepad inputs.
#pragma once

#include <array>

#include "common/gba_types.h"
#include "runtime/host/input/pad_buttons.h"

namespace gba {

// A state standing for the host's button mask (bit i = controller button
// index i, 1-20), for callers that keep only the mask: stick directions and
// triggers at full deflection.
PadState PadStateFromButtonMask(u32 padButtons);

// The menu library's gamepad inputs, in the order of its key list.
enum class NavPadKey : int {
  Start, Back, FaceLeft, FaceRight, FaceUp, FaceDown,
  DpadLeft, DpadRight, DpadUp, DpadDown,
  L1, R1, L2, R2, L3, R3,
  LStickLeft, LStickRight, LStickUp, LStickDown,
  RStickLeft, RStickRight, RStickUp, RStickDown,
};
constexpr int kNavPadKeyCount = 24;

struct NavPadInput {
  bool down = false;
  float value = 0.0f;  // 0.0-1.0; analog inputs scale past their dead zone
};

// The inputs of one controller state; all released when `connected` is false.
std::array<NavPadInput, kNavPadKeyCount> NavPadInputs(const PadState& pad, bool connected);

}  // namespace gba
