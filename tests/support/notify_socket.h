#pragma once
// A datagram socket of the test's own where a host started with NOTIFY_SOCKET set to its
// name sends what systemd would get (READY=1, STATUS=..., WATCHDOG=1, STOPPING=1).

#include <chrono>
#include <optional>
#include <string>

#include "common/unique_fd.h"

namespace velkor::testing {

class NotifySocket {
 public:
  // An abstract socket of a name no other test uses.
  NotifySocket();
  // "@name": an abstract socket; anything else a socket file.
  explicit NotifySocket(std::string name);

  const std::string& Name() const { return name_; }
  bool Bound() const { return bound_; }

  // The next datagram, when one comes within the limit.
  std::optional<std::string> Next(std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Datagrams until one holds the text, each within a minute of the one before.
  std::optional<std::string> Until(const std::string& text);
  // Forgets what arrived so far, so that the next datagram is a new one.
  void Drain();

 private:
  std::string name_;
  UniqueFd fd_;
  bool bound_ = false;
};

}  // namespace velkor::testing
