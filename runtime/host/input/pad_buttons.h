// The controller side of the bindings: the twenty button indices a binding
// can name, the conversion of a controller state into a mask of them, their
// names, and the once-per-frame poll.
#pragma once

#include <functional>
#include <string_view>

#include "common/gba_types.h"
#include "runtime/host/settings/runtime_settings.h"

namespace gba {

// Controller button indices as bindings store them; bit i of a button mask
// is index i. 0 is unbound.
enum PadButton : int {
  kPadUnbound = 0,
  kPadDpadUp = 1,
  kPadDpadDown = 2,
  kPadDpadLeft = 3,
  kPadDpadRight = 4,
  kPadStart = 5,
  kPadBack = 6,
  kPadLeftThumb = 7,
  kPadRightThumb = 8,
  kPadLeftShoulder = 9,
  kPadRightShoulder = 10,
  kPadA = 11,
  kPadB = 12,
  kPadX = 13,
  kPadY = 14,
  kPadLeftTrigger = 15,
  kPadRightTrigger = 16,
  kPadStickUp = 17,
  kPadStickDown = 18,
  kPadStickLeft = 19,
  kPadStickRight = 20,
};

// A trigger counts as pressed above this value (of 255), a left-stick axis
// beyond plus or minus this value (of 32767).
constexpr int kTriggerThreshold = 80;
constexpr int kStickThreshold = 14000;

// One controller's state, field for field as XINPUT_GAMEPAD holds it.
struct PadState {
  u16 buttons = 0;  // wButtons, XINPUT_GAMEPAD_* bits
  u8 leftTrigger = 0;
  u8 rightTrigger = 0;
  s16 thumbLX = 0;
  s16 thumbLY = 0;
  s16 thumbRX = 0;
  s16 thumbRY = 0;
};

// The button mask of a state: the fourteen digital buttons, the triggers and
// the four left-stick directions.
u32 PadButtonsFromState(const PadState& state);

// A binding names a button (1-20).
bool IsPadButtonIndex(s32 binding);
// The bound button is down in `buttons`; never for an unbound or invalid binding.
bool PadBindingDown(s32 binding, u32 buttons);
// The bound button went down between two polls.
bool PadBindingPressed(s32 binding, u32 buttonsNow, u32 buttonsPrev);
// The lowest button index down in `buttonsNow` and up in `buttonsPrev`, or 0.
int LowestNewlyPressed(u32 buttonsNow, u32 buttonsPrev);

// The name the menu shows for a button index, in `language` (1 English,
// 2 Portuguese, 3 Spanish; anything else English). "---" for 0 and for
// indices outside 1-20.
std::string_view PadButtonName(s32 index, int language);

// The controller library's state query for controller `index` (0-3): true,
// with `state` filled in, when that controller answered.
using PadStateQuery = std::function<bool(int index, PadState& state)>;

constexpr int kPadSlots = 4;

// One poll: what becomes padButtonsNow, padConnected and padLastPressed.
struct PadPoll {
  u32 buttons = 0;
  bool connected = false;
  int lastPressed = 0;
};

// Asks controllers 0-3 in order and reads the first that answers; an empty
// query (no controller library) or no answer gives an empty poll.
// `previousButtons` is the mask of the poll before.
PadPoll PollController(const PadStateQuery& query, u32 previousButtons);

}  // namespace gba
