#pragma once
// An exclusive lock on a file that names its holder, for what one process at a time may do
// (serve an installation, work a database's queue). The kernel lets the lock go when the
// holder ends, however it ends; the names in the file only tell the others whom they met.

#include <string>

#include "common/unique_fd.h"

namespace velkor {

class ProcessLock {
 public:
  enum class Outcome { Taken, HeldByAnother, Failed };

  ProcessLock() = default;
  ~ProcessLock() { Release(); }
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

  // The holder as its file names it; empty while a new holder has not written it yet.
  struct Holder {
    std::string pid;
    std::string pastaExec;
  };

  // Opens the file (created with mode 0600; a link there is refused) and locks it without
  // waiting. Taken: this process's pid and PastaExec are written into it. HeldByAnother:
  // Other() says who. Failed: error says why.
  [[nodiscard]] Outcome Take(const std::string& path, std::string& error);
  const Holder& Other() const { return other_; }
  bool Held() const { return held_; }
  void Release();

 private:
  UniqueFd fd_;
  Holder other_;
  bool held_ = false;
};

// "pid 1234" (or "pid unknown"), the words refusals name the other process with.
std::string DescribeHolder(const ProcessLock::Holder& holder);

}  // namespace velkor
