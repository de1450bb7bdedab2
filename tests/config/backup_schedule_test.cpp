// The scheduled backups' human form and their CONFIG_BACKUP codes.

#include "config/backup_schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkor {
namespace {

using Rows = std::vector<BackupScheduleRow>;

// Each case parses a human form, compares the rows it yields and checks that describing those rows
// gives the canonical text. For example, "diario 0300" yields the seven daily rows and is shown as
// "daily 03:00", and a repeated "sun 01:00" entry is kept once.
TEST(BackupScheduleTest, HumanFormsGiveTheRowsCodes) {
  struct Case {
    std::string text;
    Rows rows;
    std::string shown;
  };
  Rows daily;
  // Daily expands to weekly rows (first field 1) for days 1 through 7; the cases below pair day 1
  // with Sunday and day 7 with Saturday.
  for (int dia = 1; dia <= 7; ++dia) daily.push_back({1, dia, "0300"});
  const std::vector<Case> cases = {
      {"daily 03:00", daily, "daily 03:00"},
      {"diario 0300", daily, "daily 03:00"},
      {"Sunday 2:00", {{1, 1, "0200"}}, "sun 02:00"},
      {"seg,qua,sexta-feira 22:30",
       {{1, 2, "2230"}, {1, 4, "2230"}, {1, 6, "2230"}},
       "mon,wed,fri 22:30"},
      {"sábado 23:59", {{1, 7, "2359"}}, "sat 23:59"},
      {"monthly 31 00:00", {{2, 31, "0000"}}, "monthly 31 00:00"},
      {"sun 01:00; monthly 1 04:00; sun 01:00",
       {{1, 1, "0100"}, {2, 1, "0400"}},
       "sun 01:00; monthly 1 04:00"},
      {"off", {}, "off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    auto rows = ParseBackupSchedule(c.text, why);
    ASSERT_TRUE(rows) << why;
    EXPECT_EQ(*rows, c.rows);
    EXPECT_EQ(DescribeBackupSchedule(*rows), c.shown);
  }
}

// Every text must fail and fill the reason; an empty text and a lone ";" are refused too, not read
// as "off".
TEST(BackupScheduleTest, MalformedSchedulesSayWhy) {
  for (const char* text : {"daily", "daily 24:00", "daily 3:7", "mon 03:00 x", "xyz 03:00",
                           "monthly 0 03:00", "monthly 1", "", ";"}) {
    SCOPED_TRACE(text);
    std::string why;
    EXPECT_FALSE(ParseBackupSchedule(text, why));
    EXPECT_FALSE(why.empty());
  }
}

// Rows with a day or an hour the service does not take are not turned back into human form; each
// is printed with its raw codes and the skip note, joined by "; ".
TEST(BackupScheduleTest, RowsTheServiceSkipsAreShownWithTheirCodes) {
  EXPECT_EQ(DescribeBackupSchedule({{1, 8, "0300"}, {2, 5, "9:30"}}),
            "TIPO 1 DIA 8 HORA 0300 (skipped by the service); "
            "TIPO 2 DIA 5 HORA 9:30 (skipped by the service)");
}

}  // namespace
}  // namespace velkor
