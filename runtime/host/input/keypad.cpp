#include "runtime/host/input/keypad.h"

#include "runtime/host/input/pad_buttons.h"

namespace gba {
namespace {

// The left stick as a second d-pad.
struct StickDirection {
  Action slot;
  PadButton button;
};
constexpr StickDirection kStickDirections[] = {
    {Action::Up, kPadStickUp},
    {Action::Down, kPadStickDown},
    {Action::Left, kPadStickLeft},
    {Action::Right, kPadStickRight},
};

u16 KeypadBit(int slot) { return static_cast<u16>(1u << kKeypadBitOfSlot[slot]); }

}  // namespace

u16 SampleKeypad(const RuntimeSettings& settings, bool menuOpen, u32 padButtonsNow, const KeyDownQuery& keyDown) {
  if (menuOpen) return 0;
  u16 pressed = 0;
  for (int slot = 0; slot < kConsoleKeyCount; ++slot) {
    const s32 key = settings.keyBinds[slot];
    const bool keyHeld = key >= 1 && keyDown && keyDown(key);
    if (keyHeld || PadBindingDown(settings.padBinds[slot], padButtonsNow)) pressed |= KeypadBit(slot);
  }
  if (settings.padLeftStickAsDpad) {
    for (const StickDirection& direction : kStickDirections) {
      if (PadBindingDown(direction.button, padButtonsNow)) pressed |= KeypadBit(static_cast<int>(direction.slot));
    }
  }
  return pressed;
}

}  // namespace gba
