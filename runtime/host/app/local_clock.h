// The host's local time for the cartridge clock.
#pragma once

#include <ctime>

#include "runtime/hw/cart_gpio/real_time_clock.h"

namespace gba {

// The host's calendar time now, in its time zone.
std::tm LocalTimeNow();

class LocalClock final : public WallClock {
 public:
  s64 LocalSeconds() const override;
};

}  // namespace gba
