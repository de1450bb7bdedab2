#include "service/systemd_notify.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/log.h"

namespace velkor {
namespace {

std::string_view Variavel(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

// A whole number above zero, or nothing.
std::optional<unsigned long long> Numero(std::string_view text) {
  unsigned long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0)
    return std::nullopt;
  return value;
}

// "/run/systemd/notify" names a file; "@name" an abstract socket, whose address starts with
// a zero byte and is as long as the name, without a terminator.
bool PreencheEndereco(std::string_view name, sockaddr_un& address, socklen_t& length) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (name.size() < 2 || name.size() >= sizeof address.sun_path) return false;
  if (name.front() != '/' && name.front() != '@') return false;
  std::memcpy(address.sun_path, name.data(), name.size());
  if (name.front() == '@') address.sun_path[0] = '\0';
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() +
                                  (name.front() == '/' ? 1 : 0));
  return true;
}

// systemd sets WATCHDOG_PID to the process it watches; a child that inherited the
// variables is not that process.
bool WatchdogDesteProcesso() {
  std::string_view pid = Variavel("WATCHDOG_PID");
  if (pid.empty()) return true;
  auto value = Numero(pid);
  return value && *value == static_cast<unsigned long long>(getpid());
}

}  // namespace

SystemdNotify::SystemdNotify() {
  std::string_view name = Variavel("NOTIFY_SOCKET");
  if (name.empty()) return;
  if (!PreencheEndereco(name, address_, addressLength_)) {
    AdicionaLog("-NOTIFY_SOCKET inválido (" + std::string(name) + "), ignorado;");
    return;
  }
  fd_.reset(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd_) {
    AdicionaLog("-NOTIFY_SOCKET (" + std::string(name) + "): " + std::strerror(errno) + ";");
    return;
  }
  if (auto usec = Numero(Variavel("WATCHDOG_USEC")); usec && WatchdogDesteProcesso())
    watchdog_ = std::chrono::microseconds(*usec);
}

bool SystemdNotify::Send(const std::string& message) const {
  if (!fd_) return false;
  ssize_t sent;
  do {
    sent = sendto(fd_.get(), message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr*>(&address_), addressLength_);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(message.size());
}

}  // namespace velkor
