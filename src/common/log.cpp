#include "common/log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/folders.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "common/utf8.h"

namespace velkor {
namespace {

// Lines of all threads go through one mutex so that they never interleave, and the file's
// advisory lock keeps other processes from writing into the middle of a line.
std::mutex& LogMutex() {
  static std::mutex m;
  return m;
}

int OpenForAppend(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && errno == ENOENT) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  }
  return fd;
}

// Another writer of ours holds the lock for microseconds; a program that keeps the file
// locked makes us drop the line, as a file held open for writing would.
bool LockForWriting(int fd) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

thread_local std::string servicoDaThread;

}  // namespace

ServicoDoLog::ServicoDoLog(std::string name) : previous_(std::move(servicoDaThread)) {
  servicoDaThread = std::move(name);
}

ServicoDoLog::~ServicoDoLog() { servicoDaThread = std::move(previous_); }

std::string TextoLinhaLog(std::string_view text) {
  if (text == "--") return std::string(kLargura_Log, '-');
  if (!text.empty() && text.back() == ':') {
    std::vector<std::string> lines = CompletaString(text, "-", kLargura_Log, true, true);
    return lines.empty() ? std::string(text) : lines.front();
  }
  return std::string(text);
}

std::string CaminhoLog(DateTime moment) {
  return PastaExec() + "Log/" + NomeExecutavel() + FormatDateTime("yyyyMMdd", moment) + ".log";
}

void AdicionaLog(std::string_view text) {
  try {
    std::lock_guard<std::mutex> lock(LogMutex());
    DateTime moment = Now();
    std::string line = FormatDateTime("dd/MM/yyyy hh:mm:ss.zzz", moment);
    line += ": ";
    if (!servicoDaThread.empty()) line += "[" + servicoDaThread + "] ";
    line += TextoLinhaLog(text);
    std::string bytes = Utf8ToWindows1252(line);
    bytes += "\r\n";

    UniqueFd file(OpenForAppend(CaminhoLog(moment)));
    if (!file) return;
    if (LockForWriting(file.get())) WriteAll(file.get(), bytes);
    file.reset();  // closing releases the lock
  } catch (...) {
    // The writer never raises: the line is lost and the caller goes on.
  }
}

}  // namespace velkor
