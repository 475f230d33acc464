// The console keypad as the bindings see it: which KEYINPUT bit each of the
// ten console-key slots drives, and the once-per-frame sampling.
#pragma once

#include <array>
#include <functional>

#include "common/gba_types.h"
#include "runtime/host/settings/runtime_settings.h"

namespace gba {

// KEYINPUT bit of slots 0-9: up, down, left, right, A, B, L, R, Start, Select.
constexpr std::array<int, kConsoleKeyCount> kKeypadBitOfSlot = {6, 7, 5, 4, 0, 1, 9, 8, 3, 2};

// Whether a keyboard key (virtual-key code) is held right now.
using KeyDownQuery = std::function<bool(int virtualKey)>;

// The pressed-key mask for SetKeys: 0 while the menu is open; otherwise each
// console key is pressed when its bound key (binding 1 or more) is held or
// its bound controller button is down in `padButtonsNow`, and with
// padLeftStickAsDpad the left stick also presses the four directions.
u16 SampleKeypad(const RuntimeSettings& settings, bool menuOpen, u32 padButtonsNow, const KeyDownQuery& keyDown);

}  // namespace gba
