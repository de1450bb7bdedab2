#pragma once
// Local date and time. Every part of the system asks `Now()` for the current moment, so
// tests can move the clock (a rule at 22:05, the first log line after midnight).

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace velkor {

using DateTime = std::chrono::system_clock::time_point;

DateTime Now();

// Replaces the clock for the whole process; an empty function restores the real clock.
void SetClockForTests(std::function<DateTime()> clock);

struct LocalDateTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int weekday = 0;  // 0 = Sunday
};

LocalDateTime ToLocal(DateTime moment);
DateTime FromLocal(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                   int millisecond = 0);

// Formats a local date-time with the pattern letters of the suite's texts:
// yyyy, yy, MM (month), dd, hh (24-hour), mm (minutes right after hh, else month),
// nn (minutes), ss, zzz; any other character is copied.
std::string FormatDateTime(std::string_view pattern, DateTime moment);

}  // namespace velkor
