#pragma once
// The installation's recent log as the checks search it: the daily files of this executable
// (Log/<name><yyyyMMdd>.log), newest first, each read once and only its last kLogTail bytes,
// so that a large log costs a bounded time. The files are Windows-1252; the lines come back
// as UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

inline constexpr std::size_t kLogTail = 32 * 1024 * 1024;
inline constexpr std::size_t kLogFilesRead = 3;

// "dd/MM/yyyy hh:mm:ss.zzz: [VelkorBackup] text" taken apart; service is empty for a line
// of the process itself.
struct LogLine {
  std::string moment;  // "dd/MM/yyyy hh:mm:ss"
  std::string service;
  std::string text;
};

LogLine ParseLogLine(std::string_view line);

class RecentLog {
 public:
  RecentLog();

  // The newest line holding `text`, followed by at most `after` lines written after it in
  // the same file; nothing when no file read holds it.
  std::optional<std::vector<LogLine>> FromLast(std::string_view text, std::size_t after);

 private:
  const std::string& Content(std::size_t file);

  std::vector<std::string> files_;  // newest first
  std::vector<std::optional<std::string>> contents_;
};

}  // namespace velkor
