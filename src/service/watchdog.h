#pragma once
// The host under systemd's watchdog: READY=1 once the services are started, then every half
// watchdog interval WATCHDOG=1 with a STATUS= summary, as long as no service's running tick
// has gone without a log line for longer than its LimiteSemProgresso. Once one has, the
// pings stop for good (one log line names the service and since when) and systemd, which
// gets no more, kills the host and starts it again. Outside systemd it does nothing.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "service/systemd_notify.h"

namespace velkor {

class TVelkorPadrao;

class Watchdog {
 public:
  explicit Watchdog(const std::vector<std::unique_ptr<TVelkorPadrao>>& services);
  ~Watchdog();  // ends the thread
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // READY=1; from now on the pings and the summary.
  void Start();
  // STOPPING=1; the pings go on while the services finish their ticks, which systemd
  // still watches.
  void Stopping();

 private:
  struct Travamento {
    std::string servico;
    DateTime desde;
    std::chrono::seconds limite;
  };

  void Loop();
  // The state to send now: WATCHDOG=1 unless a tick is stuck, and the summary.
  std::string Aviso();
  std::optional<Travamento> TickTravado() const;
  std::string Resumo() const;
  std::chrono::milliseconds Periodo() const;

  const std::vector<std::unique_ptr<TVelkorPadrao>>& services_;
  SystemdNotify notify_;
  std::optional<Travamento> travamento_;  // once set, for good

  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace velkor
