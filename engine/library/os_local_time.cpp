/*
 * Adds the zone's current offset to the UTC date-time; an offset of 3600 seconds adds 1/24 of a
 * day.
 */
#include "engine/library/os_local_time.h"

#include <ctime>

#include "engine/library/os_info.h"

namespace norvik {

double OSLocalDateTime() {
  constexpr double kSecondsPerDay = 86400.0;
  const double utc = OSUTCDateTime();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // Without an offset the UTC value stands.
  if (localtime_r(&now, &local) == nullptr) return utc;
  return utc + static_cast<double>(local.tm_gmtoff) / kSecondsPerDay;
}

}  // namespace norvik
