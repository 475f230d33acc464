// The cartridge's rumble motor on the controller: the port's rumble pin,
// while the game runs and the setting allows it, turns the controller's
// vibration on; it stops when the pin drops, the game stands still or the
// setting is off.
#pragma once

#include <functional>

#include "runtime/hw/cart_gpio/cart_gpio.h"

namespace gba {

// Whether the controller should vibrate now.
bool RumbleWanted(bool rumbleEnabled, const CartGpio* port, bool gameRan);

// Drives the controller's motor through `setMotor` (the platform's): on a
// change, and while on every kRefreshFrames host frames, since a
// controller's vibration request lasts a limited time.
class RumbleDriver {
 public:
  static constexpr int kRefreshFrames = 30;
  using SetMotor = std::function<void(bool on)>;

  void Update(bool wanted, const SetMotor& setMotor);
  bool On() const { return on_; }

 private:
  bool on_ = false;
  int framesSinceSet_ = 0;
};

}  // namespace gba
