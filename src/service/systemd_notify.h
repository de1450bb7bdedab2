#pragma once
// Messages to systemd through $NOTIFY_SOCKET, as a unit of Type=notify receives them:
// "READY=1", "STATUS=...", "WATCHDOG=1", "STOPPING=1", several joined by line ends in one
// datagram. The protocol is systemd's documented one (an AF_UNIX datagram socket, a name
// starting with '@' being abstract), so the host needs no library of systemd's.

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <optional>
#include <string>

#include "common/unique_fd.h"

namespace velkor {

class SystemdNotify {
 public:
  // Reads NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID. Outside systemd (no socket, or one
  // it cannot use, logged) every message is dropped.
  SystemdNotify();

  bool Active() const { return fd_.valid(); }

  // How often systemd wants WATCHDOG=1 at the latest, when it watches this very process
  // (WATCHDOG_PID, when set, is ours).
  std::optional<std::chrono::microseconds> WatchdogInterval() const { return watchdog_; }

  // One datagram, never waiting: a manager that does not read it loses it. False when it
  // was not sent.
  [[nodiscard]] bool Send(const std::string& message) const;

 private:
  UniqueFd fd_;
  sockaddr_un address_{};
  socklen_t addressLength_ = 0;
  std::optional<std::chrono::microseconds> watchdog_;
};

}  // namespace velkor
