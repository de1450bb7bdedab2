/*
 * Turns byte counts, second counts and moments into the short texts the checklist shows; the three
 * functions keep no state, so they can be called in any order.
 */
#include "doctor/measures.h"

#include <cstdio>

namespace velkor {

std::string SizeText(std::uint64_t bytes) {
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  // The value is divided by 1024 until it is under 1024 or TB is reached, so anything larger stays
  // in TB: 1536 bytes gives 1.5 KB, and 3221225472 gives 3.0 GB.
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string SpanText(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  // A negative span reads as zero, and a zero remainder is left out: 19200 s gives 5 h 20 min,
  // while 7200 s gives 2 h.
  const std::int64_t minutes = seconds / 60, hours = minutes / 60, days = hours / 24;
  if (seconds < 60) return std::to_string(seconds) + " s";
  if (minutes < 60) return std::to_string(minutes) + " min";
  if (hours < 24)
    return std::to_string(hours) + " h" +
           (minutes % 60 ? " " + std::to_string(minutes % 60) + " min" : "");
  return std::to_string(days) + " d" + (hours % 24 ? " " + std::to_string(hours % 24) + " h" : "");
}

std::string MomentText(DateTime moment) { return FormatDateTime("dd/MM/yyyy hh:mm", moment); }

}  // namespace velkor
