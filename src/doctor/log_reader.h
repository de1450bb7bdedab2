#pragma once
// The installation's recent log as the checks search it: the daily files of this executable
// (Log/<name><yyyyMMdd>.log), newest first, each read once and only its last kLogTail bytes,
// so that a large log costs a bounded time. The files are Windows-1252; the lines come back
// as UTF-8.

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Whether the line starts with the time prefix "dd/MM/yyyy hh:mm:ss": a line an older writer
// broke inside one call lacks it.
bool HasTimePrefix(std::string_view line);

// An error line: its text holds "-Erro" (the tick's and the traces' "-Erro = ...", "-Erro ao
// ...", "-Erro no ...") or starts with "=Erro" (the secondary database's).
bool IsErrorLine(const LogLine& line);

// Hands each whole line of the file from byte `offset` on (its Windows-1252 bytes without
// CR LF) to `line`, reading a bounded piece at a time, and moves `offset` past the last
// whole line: a line still being written is read whole the next time. A file that shrank
// below `offset` (replaced) is read from its start. False when the file cannot be opened.
[[nodiscard]] bool ReadLogLines(const std::string& path, std::uint64_t& offset,
                                const std::function<void(std::string_view)>& line);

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
