#pragma once
// Moves the process's local wall clock (time zone) so that "now" is close to a chosen time
// of day, for the program and for the embedded database engine alike (both read the local
// time through the C library), and restores it afterwards. Lets tests about "today", "this
// hour" and "22:05 versus 21:55" run at any real time of day.

#include <string>

namespace velkor::testing {

class ScopedLocalTime {
 public:
  // Local time becomes hour:minute of some day, within the current minute's seconds.
  ScopedLocalTime(int hour, int minute);
  ~ScopedLocalTime();

 private:
  std::string previous_;
  bool hadPrevious_ = false;
};

}  // namespace velkor::testing
