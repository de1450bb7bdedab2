#pragma once
// The scheduled backups (CONFIG_BACKUP) in a form a technician writes and reads, and the
// rows' codes: TIPO 1 weekly with DIA 1 (Sunday) to 7 (Saturday), TIPO 2 monthly with DIA
// the day of the month, HORA the time of day as HHMM. The backup service has no daily
// kind: "daily 03:00" is the seven weekly rows of that time.

#include <optional>
#include <string>
#include <vector>

namespace velkor {

struct BackupScheduleRow {
  int tipo = 0;      // 1 weekly, 2 monthly
  int dia = 0;       // 1..7 (Sunday..Saturday) or 1..31
  std::string hora;  // HHMM
  bool operator==(const BackupScheduleRow&) const = default;
};

// "daily 03:00", "mon,wed,fri 22:30", "sunday 2:00", "monthly 1 04:00", several joined by
// ';', or "off" (no row). Weekday names in English or Portuguese, whole or their first
// three letters; times HH:MM, H:MM or HHMM. Empty with `why` set when the text is none of
// these.
std::optional<std::vector<BackupScheduleRow>> ParseBackupSchedule(const std::string& text,
                                                                  std::string& why);

// The rows written back in that form ("daily 03:00; monthly 1 04:00"; "off" for none); a
// row the service would skip (a day or time out of range) is shown with its codes and
// "(skipped by the service)".
std::string DescribeBackupSchedule(const std::vector<BackupScheduleRow>& rows);

}  // namespace velkor
