#include "service/control_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>

#include "common/log.h"
#include "common/trace.h"
#include "common/utf8.h"

namespace velkor {
namespace {

// Connections served at the same time; more are answered with an error at once.
constexpr std::size_t kMaxClients = 16;
// The host has this long to hand over an answer to a client that does not read it.
constexpr timeval kAnswerWait{10, 0};
// How long the start-up probe waits for a host that may be listening on the socket.
constexpr timeval kProbeWait{1, 0};
constexpr int kBacklog = 16;

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = sockaddr_un{};
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

enum class Probe { NobodyListens, HostAnswers, Unknown };

// Whether a process listens on the socket file. Only a refused connection proves that the
// file is a leftover; anything else (a full backlog, another user's socket) may be a host.
Probe ProbeSocket(const sockaddr_un& address, int& error) {
  UniqueFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!probe) {
    error = errno;
    return Probe::Unknown;
  }
  setsockopt(probe.get(), SOL_SOCKET, SO_SNDTIMEO, &kProbeWait, sizeof kProbeWait);
  int result;
  do {
    result = connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result < 0 && errno == EINTR);
  error = result < 0 ? errno : 0;
  probe.reset();
  if (result == 0) return Probe::HostAnswers;
  if (error == ECONNREFUSED) return Probe::NobodyListens;
  if (error == EAGAIN) return Probe::HostAnswers;  // listening, backlog full
  return Probe::Unknown;
}

// Root and the user that runs the host may send requests; nobody else.
bool PeerAllowed(int fd, uid_t& peerUid) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  peerUid = credentials.uid;
  return credentials.uid == 0 || credentials.uid == geteuid();
}

bool SendAll(int fd, const std::string& data) {
  for (std::size_t sent = 0; sent < data.size();) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// One answer line: line ends inside the handler's text would split it.
std::string AnswerLine(std::string answer) {
  for (char& c : answer)
    if (c == '\n' || c == '\r') c = ' ';
  return answer + "\n";
}

struct RequestLine {
  enum class Outcome { Line, Closed, TooLong, TimedOut };
  Outcome outcome = Outcome::Closed;
  std::string text;
};

// Milliseconds left until the deadline, rounded up so that a wait ends at or after it.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? int(left.count()) : 0;
}

// Reads up to the first line end, by the deadline; what follows it is ignored. A client
// that closes its side after a text without line end has sent that text as its request.
RequestLine ReadRequestLine(int fd, std::size_t maxLength,
                            std::chrono::steady_clock::time_point deadline) {
  RequestLine request;
  char buffer[256];
  while (true) {
    pollfd wait{fd, POLLIN, 0};
    int ready = poll(&wait, 1, MillisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      request.outcome = RequestLine::Outcome::TimedOut;
      return request;
    }
    ssize_t n = ready < 0 ? -1 : recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      request.outcome =
          request.text.empty() ? RequestLine::Outcome::Closed : RequestLine::Outcome::Line;
      return request;
    }
    request.text.append(buffer, static_cast<std::size_t>(n));
    std::size_t end = request.text.find('\n');
    if (end != std::string::npos) request.text.resize(end);
    if (!request.text.empty() && request.text.back() == '\r' && end != std::string::npos)
      request.text.pop_back();
    if (request.text.size() > maxLength) {
      request.outcome = RequestLine::Outcome::TooLong;
      return request;
    }
    if (end != std::string::npos) {
      request.outcome = RequestLine::Outcome::Line;
      return request;
    }
  }
}

// Accepting fails while the process or the system lacks descriptors or memory. The
// connection stays pending and the socket readable, so trying again at once would spin:
// the loop waits between tries, 100 ms at first, doubling up to 1 s, and logs the trouble
// once (a line that may be lost when the log cannot be opened either) and its end once.
bool ResourceShortage(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

class AcceptBackoff {
 public:
  std::chrono::milliseconds Failed(int error) {
    if (failures_++ == 0)
      AdicionaLog(std::string("-ControlServer.Accept = ") + std::strerror(error) +
                  "; novas tentativas a cada 100 ms até 1 s;");
    wait_ = std::min(failures_ == 1 ? kFirst : wait_ * 2, kLongest);
    return wait_;
  }
  void Succeeded() {
    if (failures_ == 0) return;
    AdicionaLog("-ControlServer.Accept = aceitando de novo após " + std::to_string(failures_) +
                " falha(s);");
    failures_ = 0;
  }

 private:
  static constexpr std::chrono::milliseconds kFirst{100}, kLongest{1000};
  int failures_ = 0;
  std::chrono::milliseconds wait_{0};
};

bool WellFormed(const std::string& text) {
  if (!IsValidUtf8(text)) return false;
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

}  // namespace

PedidoControle InterpretaPedido(const std::string& linha) {
  PedidoControle pedido;
  pedido.texto = Trim(linha);
  if (pedido.texto.empty())
    pedido.recusa = "error: empty request";
  else if (!WellFormed(pedido.texto))
    pedido.recusa = "error: malformed request (control characters or invalid UTF-8)";
  return pedido;
}

struct ControlServer::Client {
  UniqueFd fd;  // closed after the thread is joined
  std::thread thread;
  std::atomic<bool> done{false};

  ~Client() {
    if (thread.joinable()) thread.join();
  }
};

ControlServer::ControlServer(std::string path, Handler handler,
                             std::chrono::milliseconds requestWait)
    : path_(std::move(path)), handler_(std::move(handler)), requestWait_(requestWait) {}

ControlServer::~ControlServer() { Stop(); }

bool ControlServer::Start(std::string& error) {
  Trace trace("ControlServer.Start");
  trace.Detail("Socket", path_);
  if (Running()) {
    error = "the control socket is already being served";
    trace.Result(false);
    return false;
  }
  if (TakeInstallationLock(error) && RemoveStaleSocket(error) && Listen(error)) {
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    trace.Result(true);
    return true;
  }
  listener_.reset();
  lock_.Release();
  trace.Error(error);
  trace.Result(false);
  return false;
}

// The lock file beside the socket makes the check "does a host answer?" and the
// replacement of a stale socket one step: two hosts starting together cannot both pass.
bool ControlServer::TakeInstallationLock(std::string& error) {
  switch (lock_.Take(LockPath(path_), error)) {
    case ProcessLock::Outcome::Taken: return true;
    case ProcessLock::Outcome::HeldByAnother:
      error = "another VelkorServiceRDW host or tick (" + DescribeHolder(lock_.Other()) +
              ") already works on this installation (" + path_ + ")";
      return false;
    case ProcessLock::Outcome::Failed: break;
  }
  return false;
}

bool ControlServer::RemoveStaleSocket(std::string& error) {
  sockaddr_un address;
  if (!FillAddress(path_, address)) {
    error = "the control socket path is too long for a Unix socket: " + path_;
    return false;
  }
  struct stat info {};
  if (lstat(path_.c_str(), &info) != 0) {
    if (errno == ENOENT) return true;
    error = SystemError("cannot inspect " + path_);
    return false;
  }
  if (!S_ISSOCK(info.st_mode)) {
    error = path_ + " exists and is not a socket; it was left alone";
    return false;
  }
  int probeError = 0;
  switch (ProbeSocket(address, probeError)) {
    case Probe::HostAnswers:
      error = "another VelkorServiceRDW host already answers on " + path_;
      return false;
    case Probe::Unknown:
      error = "cannot tell whether a host listens on " + path_ + ": " + std::strerror(probeError);
      return false;
    case Probe::NobodyListens:
      break;
  }
  if (unlink(path_.c_str()) != 0 && errno != ENOENT) {
    error = SystemError("cannot remove the stale socket " + path_);
    return false;
  }
  return true;
}

bool ControlServer::Listen(std::string& error) {
  sockaddr_un address;
  FillAddress(path_, address);
  listener_.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener_) {
    error = SystemError("cannot create the control socket");
    return false;
  }
  // On Linux the socket file takes the socket's mode at bind, so it never exists with
  // wider permissions; the chmod afterwards only guards against other kernels' habits.
  fchmod(listener_.get(), S_IRUSR | S_IWUSR);
  if (bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = SystemError("cannot create the control socket " + path_);
    return false;
  }
  struct stat info {};
  int wake[2];
  if (chmod(path_.c_str(), S_IRUSR | S_IWUSR) != 0 || stat(path_.c_str(), &info) != 0 ||
      listen(listener_.get(), kBacklog) != 0 || pipe2(wake, O_CLOEXEC) != 0) {
    error = SystemError("cannot listen on " + path_);
    unlink(path_.c_str());
    return false;
  }
  wake_[0].reset(wake[0]);
  wake_[1].reset(wake[1]);
  socketInode_ = info.st_ino;
  socketDevice_ = info.st_dev;
  return true;
}

void ControlServer::AcceptLoop() {
  AcceptBackoff backoff;
  while (true) {
    pollfd waits[2] = {{listener_.get(), POLLIN, 0}, {wake_[0].get(), POLLIN, 0}};
    int ready = poll(waits, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || waits[1].revents != 0) return;
    if ((waits[0].revents & POLLIN) == 0) continue;
    UniqueFd connection(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) {
      // Anything else (a client that gave up, a signal) concerns one connection only.
      if (ResourceShortage(errno) && !WaitUnlessStopped(backoff.Failed(errno))) return;
      continue;
    }
    backoff.Succeeded();
    setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &kAnswerWait, sizeof kAnswerWait);
    ReapFinished();
    std::lock_guard<std::mutex> lock(clientsMutex_);
    if (clients_.size() >= kMaxClients) {
      SendAll(connection.get(), AnswerLine("error: too many control requests at once"));
      continue;
    }
    auto client = std::make_unique<Client>();
    client->fd = std::move(connection);
    Client& served = *client;
    clients_.push_back(std::move(client));
    served.thread = std::thread([this, &served] { Serve(served); });
  }
}

// False when Stop woke the loop meanwhile.
bool ControlServer::WaitUnlessStopped(std::chrono::milliseconds wait) const {
  pollfd wake{wake_[0].get(), POLLIN, 0};
  int ready;
  do ready = poll(&wake, 1, int(wait.count()));
  while (ready < 0 && errno == EINTR);
  return ready == 0;
}

void ControlServer::Serve(Client& client) {
  std::optional<std::string> answer = AnswerFor(client.fd.get());
  if (answer) SendAll(client.fd.get(), AnswerLine(*answer));
  shutdown(client.fd.get(), SHUT_RDWR);
  client.done = true;
}

// The answer due to the client; nothing for a client that closed without a request (the
// start-up probe of another host, or a client that gave up).
std::optional<std::string> ControlServer::AnswerFor(int fd) const {
  uid_t peer = 0;
  if (!PeerAllowed(fd, peer)) {
    Trace trace("ControlServer.Pedido");
    trace.Error("pedido recusado do usuário " + std::to_string(peer));
    return "error: permission denied (only root and the host's user may control it)";
  }
  RequestLine request =
      ReadRequestLine(fd, kMaxRequestLength, std::chrono::steady_clock::now() + requestWait_);
  switch (request.outcome) {
    case RequestLine::Outcome::Closed:
      return std::nullopt;
    case RequestLine::Outcome::TimedOut:
      return "error: no request line received";
    case RequestLine::Outcome::TooLong:
      return "error: request longer than " + std::to_string(kMaxRequestLength) + " bytes";
    case RequestLine::Outcome::Line:
      break;
  }
  PedidoControle pedido = InterpretaPedido(request.text);
  if (!pedido.recusa.empty()) return pedido.recusa;
  try {
    return handler_(pedido.texto);
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

void ControlServer::ReapFinished() {
  std::lock_guard<std::mutex> lock(clientsMutex_);
  clients_.remove_if([](const std::unique_ptr<Client>& client) { return client->done.load(); });
}

void ControlServer::Stop() {
  if (!Running() && !lock_.Held()) return;
  Trace trace("ControlServer.Stop");
  if (acceptThread_.joinable()) {
    const char wake = 'x';
    [[maybe_unused]] ssize_t written = write(wake_[1].get(), &wake, 1);
    acceptThread_.join();
  }
  {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    // Waiting readers see the end of their input; answers still being prepared go out.
    for (auto& client : clients_) shutdown(client->fd.get(), SHUT_RD);
    clients_.clear();  // joins every thread
  }
  listener_.reset();
  struct stat info {};
  if (stat(path_.c_str(), &info) == 0 && info.st_ino == socketInode_ &&
      info.st_dev == socketDevice_)
    unlink(path_.c_str());
  socketInode_ = socketDevice_ = 0;
  wake_[0].reset();
  wake_[1].reset();
  lock_.Release();
  trace.ResultOK();
}

}  // namespace velkor
