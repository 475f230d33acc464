#include "runtime/host/menu/gamepad_nav.h"

#include <algorithm>

namespace gba {
namespace {

// XINPUT_GAMEPAD button bits.
constexpr u16 kBitDpadUp = 0x0001;
constexpr u16 kBitDpadDown = 0x0002;
constexpr u16 kBitDpadLeft = 0x0004;
constexpr u16 kBitDpadRight = 0x0008;
constexpr u16 kBitStart = 0x0010;
constexpr u16 kBitBack = 0x0020;
constexpr u16 kBitLeftThumb = 0x0040;
constexpr u16 kBitRightThumb = 0x0080;
constexpr u16 kBitLeftShoulder = 0x0100;
constexpr u16 kBitRightShoulder = 0x0200;
constexpr u16 kBitA = 0x1000;
constexpr u16 kBitB = 0x2000;
constexpr u16 kBitX = 0x4000;
constexpr u16 kBitY = 0x8000;

// Navigation uses XInput's own dead zones, finer than the bindings' thresholds.
constexpr int kNavStickDeadZone = 7849;
constexpr int kNavTriggerDeadZone = 30;
constexpr int kStickFull = 32767;
constexpr int kTriggerFull = 255;
// An analog input counts as pressed a little past its dead zone.
constexpr float kAnalogPressedAt = 0.10f;

struct DigitalMapping {
  NavPadKey key;
  u16 bit;
};
constexpr DigitalMapping kDigitalKeys[] = {
    {NavPadKey::Start, kBitStart},           {NavPadKey::Back, kBitBack},
    {NavPadKey::FaceLeft, kBitX},            {NavPadKey::FaceRight, kBitB},
    {NavPadKey::FaceUp, kBitY},              {NavPadKey::FaceDown, kBitA},
    {NavPadKey::DpadLeft, kBitDpadLeft},     {NavPadKey::DpadRight, kBitDpadRight},
    {NavPadKey::DpadUp, kBitDpadUp},         {NavPadKey::DpadDown, kBitDpadDown},
    {NavPadKey::L1, kBitLeftShoulder},       {NavPadKey::R1, kBitRightShoulder},
    {NavPadKey::L3, kBitLeftThumb},          {NavPadKey::R3, kBitRightThumb},
};

// The digital buttons of the host mask by controller button index.
struct MaskButton {
  PadButton index;
  u16 bit;
};
constexpr MaskButton kMaskButtons[] = {
    {kPadDpadUp, kBitDpadUp},         {kPadDpadDown, kBitDpadDown},       {kPadDpadLeft, kBitDpadLeft},
    {kPadDpadRight, kBitDpadRight},   {kPadStart, kBitStart},             {kPadBack, kBitBack},
    {kPadLeftThumb, kBitLeftThumb},   {kPadRightThumb, kBitRightThumb},   {kPadLeftShoulder, kBitLeftShoulder},
    {kPadRightShoulder, kBitRightShoulder}, {kPadA, kBitA},               {kPadB, kBitB},
    {kPadX, kBitX},                   {kPadY, kBitY},
};

// How far `value` is from `deadZone` towards `full`, 0.0-1.0.
NavPadInput Analog(int value, int deadZone, int full) {
  const float v = static_cast<float>(value - deadZone) / static_cast<float>(full - deadZone);
  return {v > kAnalogPressedAt, std::clamp(v, 0.0f, 1.0f)};
}

// One direction of a stick axis: `sign` 1 for the positive side, -1 for the negative.
NavPadInput StickDirection(s16 axis, int sign) {
  return Analog(sign * static_cast<int>(axis), kNavStickDeadZone, kStickFull);
}

bool MaskHas(u32 mask, int index) { return (mask >> index) & 1u; }

}  // namespace

PadState PadStateFromButtonMask(u32 padButtons) {
  PadState pad;
  for (const MaskButton& b : kMaskButtons) {
    if (MaskHas(padButtons, b.index)) pad.buttons |= b.bit;
  }
  if (MaskHas(padButtons, kPadLeftTrigger)) pad.leftTrigger = kTriggerFull;
  if (MaskHas(padButtons, kPadRightTrigger)) pad.rightTrigger = kTriggerFull;
  if (MaskHas(padButtons, kPadStickUp)) pad.thumbLY = kStickFull;
  if (MaskHas(padButtons, kPadStickDown)) pad.thumbLY = -kStickFull;
  if (MaskHas(padButtons, kPadStickLeft)) pad.thumbLX = -kStickFull;
  if (MaskHas(padButtons, kPadStickRight)) pad.thumbLX = kStickFull;
  return pad;
}

std::array<NavPadInput, kNavPadKeyCount> NavPadInputs(const PadState& pad, bool connected) {
  std::array<NavPadInput, kNavPadKeyCount> inputs{};
  if (!connected) return inputs;
  auto at = [&inputs](NavPadKey key) -> NavPadInput& { return inputs[static_cast<int>(key)]; };
  for (const DigitalMapping& m : kDigitalKeys) {
    const bool down = (pad.buttons & m.bit) != 0;
    at(m.key) = {down, down ? 1.0f : 0.0f};
  }
  at(NavPadKey::L2) = Analog(pad.leftTrigger, kNavTriggerDeadZone, kTriggerFull);
  at(NavPadKey::R2) = Analog(pad.rightTrigger, kNavTriggerDeadZone, kTriggerFull);
  at(NavPadKey::LStickLeft) = StickDirection(pad.thumbLX, -1);
  at(NavPadKey::LStickRight) = StickDirection(pad.thumbLX, 1);
  at(NavPadKey::LStickUp) = StickDirection(pad.thumbLY, 1);
  at(NavPadKey::LStickDown) = StickDirection(pad.thumbLY, -1);
  at(NavPadKey::RStickLeft) = StickDirection(pad.thumbRX, -1);
  at(NavPadKey::RStickRight) = StickDirection(pad.thumbRX, 1);
  at(NavPadKey::RStickUp) = StickDirection(pad.thumbRY, 1);
  at(NavPadKey::RStickDown) = StickDirection(pad.thumbRY, -1);
  return inputs;
}

}  // namespace gba
