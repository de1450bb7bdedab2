#include "common/pidfd.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace velkor {

// glibc's <sys/pidfd.h> of this distribution misses its C linkage, so the calls are made
// directly.
UniqueFd OpenPidFd(pid_t pid) {
  if (pid <= 0) return UniqueFd();
  return UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
}

bool SignalByPidFd(const UniqueFd& pidFd, int signal) {
  return pidFd && syscall(SYS_pidfd_send_signal, pidFd.get(), signal, nullptr, 0) == 0;
}

}  // namespace velkor
