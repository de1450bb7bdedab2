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
  std::sort(files.rbegin(), files.rend());
  if (files.size() > kLogFilesRead) files.resize(kLogFilesRead);
  return files;
}

std::string Tail(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return "";
  const std::streamoff size = in.tellg();
  const std::streamoff start = std::max<std::streamoff>(0, size - std::streamoff(kLogTail));
  std::string content(static_cast<std::size_t>(size - start), '\0');
  in.seekg(start);
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  content.resize(static_cast<std::size_t>(in.gcount()));
  return content;
}

std::string_view LineFrom(std::string_view content, std::size_t start) {
  std::size_t end = content.find('\n', start);
  std::string_view line = content.substr(start, end == std::string_view::npos ? end : end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

LogLine ParseLogLine(std::string_view raw) {
  const std::string line = Windows1252ToUtf8(raw);
  LogLine parsed;
  const std::size_t colon = line.find(": ");
  if (colon == std::string::npos) {
    parsed.text = line;
    return parsed;
  }
  parsed.moment = line.substr(0, std::min<std::size_t>(colon, 19));
  std::string rest = line.substr(colon + 2);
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

RecentLog::RecentLog() : files_(DailyFiles()), contents_(files_.size()) {}

const std::string& RecentLog::Content(std::size_t file) {
  if (!contents_[file]) contents_[file] = Tail(files_[file]);
  return *contents_[file];
}

std::optional<std::vector<LogLine>> RecentLog::FromLast(std::string_view text, std::size_t after) {
  const std::string needle = Utf8ToWindows1252(text);
  for (std::size_t file = 0; file < files_.size(); ++file) {
    const std::string_view content = Content(file);
    const std::size_t hit = content.rfind(needle);
    if (hit == std::string_view::npos) continue;
    const std::size_t lineEnd = content.rfind('\n', hit);
    std::size_t start = lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
    std::vector<LogLine> lines;
    while (start < content.size() && lines.size() <= after) {
      const std::string_view line = LineFrom(content, start);
      lines.push_back(ParseLogLine(line));
      start += line.size() + 1;
      if (start < content.size() && content[start - 1] == '\r') ++start;
    }
    return lines;
  }
  return std::nullopt;
}

}  // namespace velkor
