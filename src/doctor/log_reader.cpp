/*
 * Reads the executable's log files in two ways. ReadLogLines streams a file from a byte offset in
 * 1 MiB pieces, hands out complete lines and advances the offset only past them. RecentLog lists
 * the newest daily files and loads each one's tail lazily, at most once. FromLast finds the last
 * occurrence of a text there and parses that line and those after it. ParseLogLine splits a line
 * into moment, service and text.
 */
#include "doctor/log_reader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/folders.h"
#include "common/utf8.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

// The executable's daily files, newest first: their names sort by day.
std::vector<std::string> DailyFiles() {
  std::vector<std::string> files;
  const std::string prefix = NomeExecutavel();
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(PastaExec() + "Log", ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file(ec) && StartsWith(name, prefix) && EndsWith(name, ".log"))
      files.push_back(entry.path().string());
  }
  // A reverse sort of the names puts the newest day first. Only the first kLogFilesRead are kept.
  std::sort(files.rbegin(), files.rend());
  if (files.size() > kLogFilesRead) files.resize(kLogFilesRead);
  return files;
}

std::string Tail(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return "";
  const std::streamoff size = in.tellg();
  // Only the last kLogTail bytes are read, so the tail's first line may start partway through a
  // line.
  const std::streamoff start = std::max<std::streamoff>(0, size - std::streamoff(kLogTail));
  std::string content(static_cast<std::size_t>(size - start), '\0');
  in.seekg(start);
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  // Shrinks to what was actually read, in case fewer bytes arrive than the size first seen.
  content.resize(static_cast<std::size_t>(in.gcount()));
  return content;
}

std::string_view LineFrom(std::string_view content, std::size_t start) {
  std::size_t end = content.find('\n', start);
  // With no newline the line runs to the end of the content. A trailing '\r' is dropped.
  std::string_view line = content.substr(start, end == std::string_view::npos ? end : end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

constexpr std::size_t kPiece = 1024 * 1024;

bool Digits(std::string_view text, std::initializer_list<std::size_t> at) {
  for (std::size_t i : at)
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  return true;
}

}  // namespace

bool HasTimePrefix(std::string_view line) {
  // Checks the shape "dd/MM/yyyy hh:mm:ss" by position only: digits and separators, not whether
  // the values are in range.
  return line.size() >= 19 && Digits(line, {0, 1, 3, 4, 6, 7, 8, 9, 11, 12, 14, 15, 17, 18}) &&
         line[2] == '/' && line[5] == '/' && line[10] == ' ' && line[13] == ':' && line[16] == ':';
}

bool IsErrorLine(const LogLine& line) {
  // An error line has "-Erro" anywhere in its text or "=Erro" at its start.
  return line.text.find("-Erro") != std::string::npos || StartsWith(line.text, "=Erro");
}

bool ReadLogLines(const std::string& path, std::uint64_t& offset,
                  const std::function<void(std::string_view)>& line) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const auto size = static_cast<std::uint64_t>(std::streamoff(in.tellg()));
  // A file now smaller than the offset is read again from its start.
  if (size < offset) offset = 0;
  in.seekg(std::streamoff(offset));
  std::string pending;
  std::string piece(kPiece, '\0');
  while (in) {
    in.read(piece.data(), std::streamsize(piece.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    pending.append(piece, 0, got);
    std::size_t start = 0;
    for (std::size_t end = pending.find('\n'); end != std::string::npos;
         end = pending.find('\n', start)) {
      std::string_view whole(pending.data() + start, end - start);
      if (!whole.empty() && whole.back() == '\r') whole.remove_suffix(1);
      line(whole);
      // The offset grows by each line's bytes including the newline, so "ab\r\n" adds 4. A final
      // line without a newline stays in pending, uncounted, and the next call reads it again
      // whole.
      offset += end + 1 - start;
      start = end + 1;
    }
    // The unfinished tail stays in pending and joins the next piece.
    pending.erase(0, start);
  }
  return true;
}

LogLine ParseLogLine(std::string_view raw) {
  const std::string line = Windows1252ToUtf8(raw);
  LogLine parsed;
  const std::size_t colon = line.find(": ");
  if (colon == std::string::npos) {
    parsed.text = line;
    return parsed;
  }
  // The moment is what comes before ": ", cut to 19 characters, the length of the time prefix.
  parsed.moment = line.substr(0, std::min<std::size_t>(colon, 19));
  std::string rest = line.substr(colon + 2);
  // A "[service] " right after the colon is taken as the service. Without a closing "] " the
  // bracket stays in the text.
  if (StartsWith(rest, "[")) {
    const std::size_t close = rest.find("] ");
    if (close != std::string::npos) {
      parsed.service = rest.substr(1, close - 1);
      rest = rest.substr(close + 2);
    }
  }
  parsed.text = rest;
  return parsed;
}

// contents_ starts with one empty slot per file, and Content fills each slot on first use.
RecentLog::RecentLog() : files_(DailyFiles()), contents_(files_.size()) {}

const std::string& RecentLog::Content(std::size_t file) {
  if (!contents_[file]) contents_[file] = Tail(files_[file]);
  return *contents_[file];
}

std::optional<std::vector<LogLine>> RecentLog::FromLast(std::string_view text, std::size_t after) {
  const std::string needle = Utf8ToWindows1252(text);
  for (std::size_t file = 0; file < files_.size(); ++file) {
    const std::string_view content = Content(file);
    // Files are searched newest first, and each from its end, so the hit is the latest occurrence
    // among the tails read.
    const std::size_t hit = content.rfind(needle);
    if (hit == std::string_view::npos) continue;
    const std::size_t lineEnd = content.rfind('\n', hit);
    std::size_t start = lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
    std::vector<LogLine> lines;
    // Collects the hit's line plus up to `after` following lines, so after 2 gives at most 3
    // lines.
    while (start < content.size() && lines.size() <= after) {
      const std::string_view line = LineFrom(content, start);
      lines.push_back(ParseLogLine(line));
      start += line.size() + 1;
      // LineFrom drops a '\r', so when the byte before the new start is that '\r', one more byte
      // is skipped to pass the '\n'.
      if (start < content.size() && content[start - 1] == '\r') ++start;
    }
    return lines;
  }
  return std::nullopt;
}

}  // namespace velkor
