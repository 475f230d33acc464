#include "runtime/host/input/pad_buttons.h"

#include <array>

namespace gba {
namespace {

// XINPUT_GAMEPAD_* bits of the digital buttons.
struct DigitalButton {
  PadButton index;
  u16 xinputBit;
};
constexpr DigitalButton kDigitalButtons[] = {
    {kPadDpadUp, 0x0001},       {kPadDpadDown, 0x0002},      {kPadDpadLeft, 0x0004},
    {kPadDpadRight, 0x0008},    {kPadStart, 0x0010},         {kPadBack, 0x0020},
    {kPadLeftThumb, 0x0040},    {kPadRightThumb, 0x0080},    {kPadLeftShoulder, 0x0100},
    {kPadRightShoulder, 0x0200}, {kPadA, 0x1000},             {kPadB, 0x2000},
    {kPadX, 0x4000},            {kPadY, 0x8000},
};

// Names by index: English, Portuguese, Spanish.
struct ButtonName {
  std::string_view english;
  std::string_view portuguese;
  std::string_view spanish;
};
constexpr ButtonName kButtonNames[kPadButtonCount + 1] = {
    {"---", "---", "---"},
    {"D-Pad Up", "D-Pad Up", "D-Pad Up"},
    {"D-Pad Down", "D-Pad Down", "D-Pad Down"},
    {"D-Pad Left", "D-Pad Left", "D-Pad Left"},
    {"D-Pad Right", "D-Pad Right", "D-Pad Right"},
    {"Start", "Start", "Start"},
    {"Back / Select", "Back / Select", "Back / Select"},
    {"L3 (Left Stick)", "L3 (Stick Esq.)", "L3 (Stick Izq.)"},
    {"R3 (Right Stick)", "R3 (Stick Dir.)", "R3 (Stick Der.)"},
    {"LB / L1", "LB / L1", "LB / L1"},
    {"RB / R1", "RB / R1", "RB / R1"},
    {"A / Cross", "A / Cruz", "A / Cruz"},
    {"B / Circle", "B / Circulo", "B / Circulo"},
    {"X / Square", "X / Quadrado", "X / Cuadrado"},
    {"Y / Triangle", "Y / Triangulo", "Y / Triangulo"},
    {"LT / L2", "LT / L2", "LT / L2"},
    {"RT / R2", "RT / R2", "RT / R2"},
    {"Left Stick Up", "Analogico Cima", "Stick Arriba"},
    {"Left Stick Down", "Analogico Baixo", "Stick Abajo"},
    {"Left Stick Left", "Analogico Esq.", "Stick Izq."},
    {"Left Stick Right", "Analogico Dir.", "Stick Der."},
};

constexpr int kPortuguese = 2;
constexpr int kSpanish = 3;

u32 Bit(int index) { return 1u << index; }

}  // namespace

u32 PadButtonsFromState(const PadState& state) {
  u32 mask = 0;
  for (const DigitalButton& button : kDigitalButtons) {
    if (state.buttons & button.xinputBit) mask |= Bit(button.index);
  }
  if (state.leftTrigger > kTriggerThreshold) mask |= Bit(kPadLeftTrigger);
  if (state.rightTrigger > kTriggerThreshold) mask |= Bit(kPadRightTrigger);
  if (state.thumbLY > kStickThreshold) mask |= Bit(kPadStickUp);
  if (state.thumbLY < -kStickThreshold) mask |= Bit(kPadStickDown);
  if (state.thumbLX < -kStickThreshold) mask |= Bit(kPadStickLeft);
  if (state.thumbLX > kStickThreshold) mask |= Bit(kPadStickRight);
  return mask;
}

bool IsPadButtonIndex(s32 binding) { return binding >= 1 && binding <= kPadButtonCount; }

bool PadBindingDown(s32 binding, u32 buttons) { return IsPadButtonIndex(binding) && (buttons & Bit(binding)) != 0; }

bool PadBindingPressed(s32 binding, u32 buttonsNow, u32 buttonsPrev) {
  return PadBindingDown(binding, buttonsNow) && !PadBindingDown(binding, buttonsPrev);
}

int LowestNewlyPressed(u32 buttonsNow, u32 buttonsPrev) {
  for (int index = 1; index <= kPadButtonCount; ++index) {
    if (PadBindingPressed(index, buttonsNow, buttonsPrev)) return index;
  }
  return 0;
}

std::string_view PadButtonName(s32 index, int language) {
  const ButtonName& name = kButtonNames[IsPadButtonIndex(index) ? index : kPadUnbound];
  switch (language) {
    case kPortuguese: return name.portuguese;
    case kSpanish: return name.spanish;
    default: return name.english;
  }
}

PadPoll PollController(const PadStateQuery& query, u32 previousButtons) {
  PadPoll poll;
  if (!query) return poll;
  for (int index = 0; index < kPadSlots; ++index) {
    PadState state;
    if (!query(index, state)) continue;
    poll.connected = true;
    poll.buttons = PadButtonsFromState(state);
    poll.lastPressed = LowestNewlyPressed(poll.buttons, previousButtons);
    break;
  }
  return poll;
}

}  // namespace gba
