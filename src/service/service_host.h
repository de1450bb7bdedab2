#pragma once
// The host process: the seven services, each with its own session, timer and thread, and
// the control requests that start, stop, pause and continue them.

#include <signal.h>

#include <memory>
#include <string>
#include <vector>

namespace velkor {

class TVelkorPadrao;

// The words of a control request: "VERB [SERVICE]", the verb in lower case; not valid when
// there is no verb or a third word follows.
struct PedidoServico {
  std::string verbo, servico;
  bool valido = false;
};
PedidoServico LePedidoServico(const std::string& request);

class ServiceHost {
 public:
  ServiceHost();  // creates the seven services in their fixed order (none started)
  ~ServiceHost();

  // The service process: blocks SIGTERM and SIGINT (before any thread exists, so that
  // only the main thread takes them), creates the host, starts every service, answers
  // control requests on the control socket, and returns when SIGTERM or SIGINT arrives,
  // after stopping every service (each waits for its running tick). Returns the exit code.
  static int RunProcess();

  // Answers one control request line: "start|stop|pause|continue|status [SERVICE]".
  // status answers one line of JSON (status_view.h); the others, "; " between services.
  // Unknown services or malformed requests get an answer starting with "error:" and
  // change nothing.
  std::string HandleControl(const std::string& request);

  // Runs one tick of one service in this process with both intervals due (the `tick`
  // command), unless a host or another tick works this installation's queue or its
  // database's (worker_lock.h). The message says why it did not run, or the error that
  // ended the tick that failed. `imediata`: `tick --now` (TVelkorPadrao::TimerExecucaoTimer).
  // `pendente`, when given, gets what the rules and rows left undone (empty when nothing).
  enum class TickOutcome { Ran, Failed, UnknownService, Refused };
  [[nodiscard]] static TickOutcome TickOnce(const std::string& serviceName, std::string& error,
                                            bool imediata = false,
                                            std::string* pendente = nullptr);

  const std::vector<std::unique_ptr<TVelkorPadrao>>& Services() const { return services_; }
  TVelkorPadrao* Find(const std::string& name) const;

  // Logs an exception that escaped a handler once per service, under each service's name.
  void ApplicationEventsException(const std::string& base, const std::string& message) const;

 private:
  int Run(const sigset_t& stopSignals);

  std::vector<std::unique_ptr<TVelkorPadrao>> services_;
};

}  // namespace velkor
