/*
 * Supplies the current moment through a process-wide, replaceable clock and converts moments to
 * and from local calendar fields. Now and SetClockForTests share one function object guarded by
 * one mutex, and an empty function means the system clock. FormatDateTime takes ToLocal's fields
 * and walks the pattern once, matching tokens at each position regardless of case.
 */
#include "common/clock.h"

#include <ctime>
#include <mutex>

namespace velkor {
namespace {

std::mutex& ClockMutex() {
  static std::mutex m;
  return m;
}

std::function<DateTime()>& ClockOverride() {
  static std::function<DateTime()> f;
  return f;
}

void AppendNumber(std::string& out, int value, int width) {
  // The magnitude is zero-padded and the sign goes before the zeros: -5 with width 2 gives "-05".
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (value < 0) out.push_back('-');
  for (int i = static_cast<int>(digits.size()); i < width; ++i) out.push_back('0');
  out += digits;
}

}  // namespace

DateTime Now() {
  std::lock_guard<std::mutex> lock(ClockMutex());
  // The override runs while the mutex is held, so a test clock must not itself call Now or
  // SetClockForTests.
  if (ClockOverride()) return ClockOverride()();
  return std::chrono::system_clock::now();
}

void SetClockForTests(std::function<DateTime()> clock) {
  std::lock_guard<std::mutex> lock(ClockMutex());
  ClockOverride() = std::move(clock);
}

LocalDateTime ToLocal(DateTime moment) {
  using namespace std::chrono;
  auto since = moment.time_since_epoch();
  // floor keeps the milliseconds non-negative before the epoch. For example, -1.5 s splits into -2
  // s and 500 ms.
  auto secs = floor<seconds>(since);
  auto ms = duration_cast<milliseconds>(since - secs).count();
  std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  localtime_r(&t, &tm);
  LocalDateTime l;
  l.year = tm.tm_year + 1900;
  l.month = tm.tm_mon + 1;
  l.day = tm.tm_mday;
  l.hour = tm.tm_hour;
  l.minute = tm.tm_min;
  l.second = tm.tm_sec;
  l.millisecond = static_cast<int>(ms);
  l.weekday = tm.tm_wday;
  return l;
}

DateTime FromLocal(int year, int month, int day, int hour, int minute, int second,
                   int millisecond) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime work out whether daylight saving applies at that local time.
  tm.tm_isdst = -1;
  std::time_t t = mktime(&tm);
  return std::chrono::system_clock::from_time_t(t) + std::chrono::milliseconds(millisecond);
}

std::string FormatDateTime(std::string_view pattern, DateTime moment) {
  LocalDateTime l = ToLocal(moment);
  std::string out;
  out.reserve(pattern.size() + 4);
  bool afterHour = false;  // "mm" right after an hour means minutes
  auto at = [&](std::size_t i, std::string_view token) {
    if (i + token.size() > pattern.size()) return false;
    for (std::size_t k = 0; k < token.size(); ++k)
      if ((pattern[i + k] | 0x20) != token[k]) return false;
    return true;
  };
  for (std::size_t i = 0; i < pattern.size();) {
    // yyyy is tried before yy, so a four-letter year is not read as two two-digit years.
    if (at(i, "yyyy")) {
      AppendNumber(out, l.year, 4);
      i += 4;
      afterHour = false;
    } else if (at(i, "yy")) {
      AppendNumber(out, l.year % 100, 2);
      i += 2;
      afterHour = false;
    } else if (at(i, "hh")) {
      AppendNumber(out, l.hour, 2);
      i += 2;
      afterHour = true;
    } else if (at(i, "nn")) {
      AppendNumber(out, l.minute, 2);
      i += 2;
      afterHour = false;
    } else if (at(i, "mm")) {
      // "hh:mm" gives minutes and "dd/mm" gives the month. Copied characters such as ':' leave
      // afterHour unchanged, while any other token resets it.
      AppendNumber(out, afterHour ? l.minute : l.month, 2);
      i += 2;
      afterHour = false;
    } else if (at(i, "dd")) {
      AppendNumber(out, l.day, 2);
      i += 2;
      afterHour = false;
    } else if (at(i, "ss")) {
      AppendNumber(out, l.second, 2);
      i += 2;
      afterHour = false;
    } else if (at(i, "zzz")) {
      AppendNumber(out, l.millisecond, 3);
      i += 3;
      afterHour = false;
    } else {
      out.push_back(pattern[i]);
      ++i;
    }
  }
  return out;
}

}  // namespace velkor
