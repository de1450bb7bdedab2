#include "service/control_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/folders.h"
#include "common/unique_fd.h"

namespace velkor {
namespace {

using Clock = std::chrono::steady_clock;

// An answer longer than this is not one of the host's answers.
constexpr std::size_t kMaxAnswerLength = 64 * 1024;

class Deadline {
 public:
  explicit Deadline(int timeoutMs)
      : end_(Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs)) {}

  int RemainingMs() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  }

  timeval RemainingTimeval() const {
    int ms = RemainingMs();
    if (ms == 0) ms = 1;  // a zero limit would mean "wait for ever"
    return timeval{ms / 1000, (ms % 1000) * 1000};
  }

 private:
  Clock::time_point end_;
};

class ClientSocket {
 public:
  ClientSocket() : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}

  // The send limit also bounds connect, which waits while the host's backlog is full.
  bool Connect(const std::string& path, const Deadline& deadline) {
    sockaddr_un address{};
    if (!fd_ || path.empty() || path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    timeval limit = deadline.RemainingTimeval();
    setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    while (true) {
      if (connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
      if (errno != EINTR) return false;
    }
  }

  bool SendAll(const std::string& data) {
    for (std::size_t sent = 0; sent < data.size();) {
      ssize_t n = send(fd_.get(), data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The text up to the first line end. A host that closes after a text without line end
  // has still answered; silence until the deadline or an empty close is no answer.
  std::optional<std::string> ReceiveLine(const Deadline& deadline) {
    std::string text;
    char buffer[512];
    while (text.size() <= kMaxAnswerLength) {
      pollfd wait{fd_.get(), POLLIN, 0};
      int ready = poll(&wait, 1, deadline.RemainingMs());
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return std::nullopt;
      ssize_t n = recv(fd_.get(), buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) return text.empty() ? std::nullopt : std::optional<std::string>(text);
      text.append(buffer, static_cast<std::size_t>(n));
      std::size_t end = text.find('\n');
      if (end != std::string::npos) {
        text.resize(end);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        return text;
      }
    }
    return std::nullopt;
  }

 private:
  UniqueFd fd_;
};

// A starting host is looked for this often.
constexpr auto kHostPollInterval = std::chrono::milliseconds(100);

}  // namespace

std::optional<std::string> EnviaPedidoControle(const std::string& socketPath,
                                               const std::string& request, int timeoutMs) {
  Deadline deadline(timeoutMs);
  ClientSocket host;
  if (!host.Connect(socketPath, deadline)) return std::nullopt;
  // A host that refuses the request (a peer it does not accept, a line too long) answers
  // and closes without reading it all, which makes the sending fail: its answer still waits
  // to be read.
  host.SendAll(request + "\n");
  return host.ReceiveLine(deadline);
}

bool AguardaHostControle(const std::string& socketPath, int timeoutMs) {
  Deadline deadline(timeoutMs);
  while (true) {
    ClientSocket probe;
    if (probe.Connect(socketPath, deadline)) return true;  // closed without a request
    if (deadline.RemainingMs() == 0) return false;
    std::this_thread::sleep_for(std::min(kHostPollInterval,
                                         std::chrono::milliseconds(deadline.RemainingMs())));
  }
}

std::string CaminhoSocketControle() { return PastaExec() + "VelkorServiceRDW.sock"; }

void ServiceStop(const std::string& machine, const std::string& service) {
  constexpr int kControlAnswerMs = 2000;
  if (!machine.empty()) return;
  EnviaPedidoControle(CaminhoSocketControle(), "stop " + service, kControlAnswerMs);
}

}  // namespace velkor
