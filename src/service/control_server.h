#pragma once
// The server side of the control socket: a Unix domain socket (mode 0600) on which the
// host answers one request line per connection with one answer line. Only root and the
// user that runs the host may talk to it. Requests are served on their own threads, so a
// request that waits (a stop waiting for a running tick) does not hold up the others.

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/process_lock.h"
#include "common/unique_fd.h"

namespace velkor {

// A request line as received (line end cut off): the trimmed request for the handler, or
// the error answer that refuses it (empty, control characters, invalid UTF-8).
struct PedidoControle {
  std::string texto;
  std::string recusa;  // empty: accepted
};
PedidoControle InterpretaPedido(const std::string& linha);

class ControlServer {
 public:
  using Handler = std::function<std::string(const std::string& request)>;

  // Longest request line accepted, line end excluded.
  static constexpr std::size_t kMaxRequestLength = 1024;

  // How long a client has, from its connection on, to send its whole request line: a client
  // that sends a byte now and then cannot keep a connection slot for longer.
  static constexpr std::chrono::milliseconds kRequestWait{10000};

  // path: the socket file (normally CaminhoSocketControle()). The handler is called on
  // each request's own thread, for several requests at once when they overlap.
  // requestWait: kRequestWait, shorter in tests.
  ControlServer(std::string path, Handler handler,
                std::chrono::milliseconds requestWait = kRequestWait);
  ~ControlServer();  // stops
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Creates the socket and starts serving. False, with a message in error, when the socket
  // cannot be created or another host already serves this installation.
  bool Start(std::string& error);
  // Stops accepting, ends the connections still open, waits for their threads and removes
  // the socket file. Requests already handed to the handler finish first, so Stop must not
  // be called from the handler.
  void Stop();

  bool Running() const { return listener_.valid(); }

  // The lock file beside a socket: held by the server on it, and by `tick`, so that one
  // process at a time works an installation's queue.
  static std::string LockPath(const std::string& socketPath) { return socketPath + ".lock"; }
  const std::string& Path() const { return path_; }

 private:
  struct Client;

  bool TakeInstallationLock(std::string& error);
  bool RemoveStaleSocket(std::string& error);
  bool Listen(std::string& error);
  void AcceptLoop();
  [[nodiscard]] bool WaitUnlessStopped(std::chrono::milliseconds wait) const;
  void Serve(Client& client);
  std::optional<std::string> AnswerFor(int fd) const;
  void ReapFinished();

  std::string path_;
  Handler handler_;
  std::chrono::milliseconds requestWait_;
  UniqueFd listener_;
  ProcessLock lock_;
  UniqueFd wake_[2];  // written by Stop to end the accept loop
  unsigned long long socketInode_ = 0;
  unsigned long long socketDevice_ = 0;
  std::thread acceptThread_;
  std::mutex clientsMutex_;
  std::list<std::unique_ptr<Client>> clients_;
};

}  // namespace velkor
