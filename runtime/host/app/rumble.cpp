#include "runtime/host/app/rumble.h"

namespace gba {

bool RumbleWanted(bool rumbleEnabled, const CartGpio* port, bool gameRan) {
  return rumbleEnabled && gameRan && port != nullptr && port->RumbleOn();
}

void RumbleDriver::Update(bool wanted, const SetMotor& setMotor) {
  ++framesSinceSet_;
  if (wanted == on_ && !(on_ && framesSinceSet_ >= kRefreshFrames)) return;
  on_ = wanted;
  framesSinceSet_ = 0;
  setMotor(wanted);
}

}  // namespace gba
