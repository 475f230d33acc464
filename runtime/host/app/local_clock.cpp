#include "runtime/host/app/local_clock.h"

namespace gba {

std::tm LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return local;
}

s64 LocalClock::LocalSeconds() const {
  const std::tm local = LocalTimeNow();
  return SecondsFromClockTime(ClockTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday,
                                        local.tm_hour, local.tm_min, local.tm_sec});
}

}  // namespace gba
