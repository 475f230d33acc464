// The host's local time for the cartridge clock.
#pragma once

#include "runtime/hw/cart_gpio/real_time_clock.h"

namespace gba {

class LocalClock final : public WallClock {
 public:
  s64 LocalSeconds() const override;
};

}  // namespace gba
