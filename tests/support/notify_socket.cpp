/*
 * Binds a Unix datagram socket under a name the tested host is handed, then reads what the host
 * sends with a poll timeout. Next waits for one datagram. Until and Drain are loops over Next: the
 * first stops at a matching message, the second at the first empty wait.
 */
#include "support/notify_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>

namespace velkor::testing {
namespace {

std::string NomeAbstrato() {
  static std::atomic<int> counter{0};
  // Process id plus a per-process counter keeps names apart across concurrent test processes and
  // across sockets in one process, e.g. "@velkor-notify-4321-2".
  return "@velkor-notify-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

}  // namespace

NotifySocket::NotifySocket() : NotifySocket(NomeAbstrato()) {}

NotifySocket::NotifySocket(std::string name)
    : name_(std::move(name)), fd_(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
  sockaddr_un address{};
  if (!fd_ || name_.empty() || name_.size() >= sizeof address.sun_path) return;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name_.data(), name_.size());
  // A leading NUL in sun_path selects the Linux abstract namespace. The '@' is only its textual
  // spelling and is overwritten here, so no socket file is created.
  if (name_.front() == '@') address.sun_path[0] = '\0';
  // The length covers exactly the name's bytes, with no terminator, because an abstract name's
  // length is taken from this value and a trailing byte would become part of the name.
  auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name_.size());
  bound_ = bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

std::optional<std::string> NotifySocket::Next(std::chrono::milliseconds limit) {
  pollfd wait{fd_.get(), POLLIN, 0};
  // Anything but one ready descriptor, whether a timeout (0) or an error (-1), counts as no
  // datagram.
  if (poll(&wait, 1, static_cast<int>(limit.count())) != 1) return std::nullopt;
  char buffer[4096];
  ssize_t n = recv(fd_.get(), buffer, sizeof buffer, 0);
  if (n < 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::optional<std::string> NotifySocket::Until(const std::string& text) {
  while (auto message = Next())
    if (message->find(text) != std::string::npos) return message;
  return std::nullopt;
}

void NotifySocket::Drain() {
  while (Next(std::chrono::milliseconds(0))) {
  }
}

}  // namespace velkor::testing
