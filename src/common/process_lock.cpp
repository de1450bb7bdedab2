/*
 * Locks a file with a non-blocking flock and writes this process's pid and PastaExec into it once
 * locked. When another process holds the lock, Take reads those two lines back from the file
 * instead. Take always gives up whatever this object held before it starts. Release empties the
 * file before closing it, so the names written there never outlast the lock.
 */
#include "common/process_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "common/files.h"
#include "common/folders.h"

namespace velkor {
namespace {

// Reads from offset 0 with pread, so the file position is left alone. It retries only on EINTR and
// stops at end of file, on an error, or once more than 8192 bytes are gathered.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[512];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || text.size() > 8192) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

// Written before anyone can read it as a holder's: the file is emptied, then filled.
bool WriteHolder(int fd) {
  std::string text = std::to_string(::getpid()) + "\n" + PastaExec() + "\n";
  if (::ftruncate(fd, 0) != 0) return false;
  return ::pwrite(fd, text.data(), text.size(), 0) == ssize_t(text.size());
}

}  // namespace

ProcessLock::Outcome ProcessLock::Take(const std::string& path, std::string& error) {
  Release();
  fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd_) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return Outcome::Failed;
  }
  GiveToOwnerOf(fd_.get(), std::filesystem::path(path).parent_path().string());
  if (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
    int reason = errno;
    // Only EWOULDBLOCK means that another process holds the lock; any other refusal is a failure,
    // and the descriptor is closed.
    if (reason != EWOULDBLOCK) {
      error = "cannot lock " + path + ": " + std::strerror(reason);
      fd_.reset();
      return Outcome::Failed;
    }
    // Read without the lock, so missing lines leave empty fields, as happens right after a new
    // holder has emptied the file.
    std::istringstream lines(ReadAll(fd_.get()));
    other_ = {};
    std::getline(lines, other_.pid);
    std::getline(lines, other_.pastaExec);
    fd_.reset();
    return Outcome::HeldByAnother;
  }
  if (!WriteHolder(fd_.get())) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    fd_.reset();
    return Outcome::Failed;
  }
  held_ = true;
  return Outcome::Taken;
}

void ProcessLock::Release() {
  // Emptied first, so that nobody reads this process as the holder after it let go.
  if (held_) static_cast<void>(::ftruncate(fd_.get(), 0));  // closing releases it anyway
  held_ = false;
  fd_.reset();
}

std::string DescribeHolder(const ProcessLock::Holder& holder) {
  return "pid " + (holder.pid.empty() ? std::string("unknown") : holder.pid);
}

}  // namespace velkor
