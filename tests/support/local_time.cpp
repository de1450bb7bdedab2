#include "support/local_time.h"

#include <stdlib.h>
#include <time.h>

#include <cstdlib>

namespace velkor::testing {

ScopedLocalTime::ScopedLocalTime(int hour, int minute) {
  if (const char* tz = std::getenv("TZ")) previous_ = tz, hadPrevious_ = true;
  time_t now = time(nullptr);
  tm utc{};
  gmtime_r(&now, &utc);
  // Offset in minutes east of UTC that turns the UTC time into hour:minute.
  int wanted = hour * 60 + minute, current = utc.tm_hour * 60 + utc.tm_min;
  int east = ((wanted - current) % 1440 + 1440) % 1440;
  if (east > 720) east -= 1440;  // POSIX zones go from -24h to +24h; keep within a day
  int west = -east;              // POSIX TZ counts minutes west of UTC
  char zone[32];
  snprintf(zone, sizeof zone, "VLK%c%d:%02d", west < 0 ? '-' : '+', abs(west) / 60, abs(west) % 60);
  setenv("TZ", zone, 1);
  tzset();
}

ScopedLocalTime::~ScopedLocalTime() {
  if (hadPrevious_)
    setenv("TZ", previous_.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace velkor::testing
