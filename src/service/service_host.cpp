/*
 * ServiceHost owns one TVelkorPadrao per catalogued service. Run sets up the database environment,
 * serves the control socket, takes the worker lock and starts the services with staggered first
 * ticks. It then waits for SIGTERM or SIGINT and stops the control server before the services.
 * HandleControl turns a control line into actions on one service or all of them. TickOnce runs a
 * single tick of a fresh service object outside any running host, under the worker lock.
 */
#include "service/service_host.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "common/log.h"
#include "common/process.h"
#include "arquivo/reinicio_host.h"
#include "common/utf8.h"
#include "db/firebird_environment.h"
#include "service/control_client.h"
#include "service/batimento.h"
#include "service/control_server.h"
#include "service/service_catalog.h"
#include "service/status_view.h"
#include "service/velkor_padrao.h"
#include "service/watchdog.h"
#include "service/worker_lock.h"
#include "queue/modelo.h"
#include "session/presenca.h"

namespace velkor {
namespace {

// A snapshot of name and status for each target, in target order.
std::vector<ServiceStatus> StatusOf(const std::vector<TVelkorPadrao*>& services) {
  std::vector<ServiceStatus> status;
  for (const TVelkorPadrao* service : services)
    status.push_back({service->Name(), service->Status()});
  return status;
}

// When the services' first ticks come: 60 s after the start, 3 s apart. Tests shorten
// both through the environment (VELKOR_PRIMEIRO_TICK_MS, VELKOR_ESPACAMENTO_TICK_MS).
struct PrimeirosTicks {
  std::chrono::milliseconds atraso{TVelkorPadrao::kIntervaloInicialMs};
  std::chrono::milliseconds espacamento{3000};
};

// Accepts only a whole decimal number from 0 to 86,400,000 ms (24 h). Text such as "12ms" or "-5",
// or an overflowing value that strtol caps at LONG_MAX, is logged and ignored. An unset or empty
// variable returns nothing without a log line.
std::optional<long> MillisecondsFromEnvironment(const char* name) {
  const char* text = std::getenv(name);
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 0 || value > 24L * 3600 * 1000) {
    AdicionaLog(std::string("-") + name + " inválido (" + text + "), ignorado;");
    return std::nullopt;
  }
  return value;
}

// Each variable is read on its own, so an invalid one keeps only its own default.
PrimeirosTicks PrimeirosTicksDoAmbiente() {
  PrimeirosTicks p;
  if (auto v = MillisecondsFromEnvironment("VELKOR_PRIMEIRO_TICK_MS"))
    p.atraso = std::chrono::milliseconds(*v);
  if (auto v = MillisecondsFromEnvironment("VELKOR_ESPACAMENTO_TICK_MS"))
    p.espacamento = std::chrono::milliseconds(*v);
  return p;
}

// The catalog's task number is cast to TTipoTarefa unchecked. TickOnce passes an empty exception
// handler.
std::unique_ptr<TVelkorPadrao> CreateService(const ServicoInfo& info,
                                             TVelkorPadrao::ExceptionHandler onException) {
  return std::make_unique<TVelkorPadrao>(info.nome, info.exibicao,
                                         static_cast<TTipoTarefa>(info.tipoTarefa),
                                         std::move(onException));
}

}  // namespace

ServiceHost::ServiceHost() {
  // The lambda captures this, so no service may outlive the host; the destructor removes them
  // while the host still exists.
  auto onException = [this](const std::string& base, const std::string& message) {
    ApplicationEventsException(base, message);
  };
  for (const ServicoInfo& info : ServicosDoHost()) services_.push_back(CreateService(info, onException));
}

ServiceHost::~ServiceHost() {
  // Destroyed in reverse order; each waits for its running tick.
  while (!services_.empty()) services_.pop_back();
}

TVelkorPadrao* ServiceHost::Find(const std::string& name) const {
  for (const auto& service : services_)
    if (SameTextIgnoringCase(service->Name(), name)) return service.get();
  return nullptr;
}

// The same exception is logged once per service, each line prefixed with that service's name.
void ServiceHost::ApplicationEventsException(const std::string& base,
                                             const std::string& message) const {
  for (const auto& service : services_)
    AdicionaLog(service->Name() + ".ApplicationEventsException = " + base + " | " + message + ";");
}

// Reads at most a verb and a service name, split on whitespace. A third word or an empty line
// makes the request invalid. Only the verb is lower-cased; the name stays as typed because Find
// ignores case. Example: "STOP velkorbackup" gives verbo "stop" and servico "velkorbackup"; "stop
// a b" is invalid.
PedidoServico LePedidoServico(const std::string& request) {
  std::istringstream words(request);
  PedidoServico pedido;
  std::string extra;
  words >> pedido.verbo >> pedido.servico >> extra;
  pedido.verbo = LowerCase(pedido.verbo);
  pedido.valido = !pedido.verbo.empty() && extra.empty();
  return pedido;
}

std::string ServiceHost::HandleControl(const std::string& request) {
  const PedidoServico pedido = LePedidoServico(request);
  if (!pedido.valido)
    return "error: malformed request; use start|stop|pause|continue|status [SERVICE]";
  const std::string& verb = pedido.verbo;
  const std::string& name = pedido.servico;

  std::vector<TVelkorPadrao*> targets;
  // With no name, every service is a target, in catalog order.
  if (name.empty()) {
    for (const auto& service : services_) targets.push_back(service.get());
  } else if (TVelkorPadrao* service = Find(name)) {
    targets.push_back(service);
  } else {
    return "error: unknown service '" + name + "'; the services are " + NomesDosServicos();
  }

  try {
    // Status is answered once for all targets, before the per-service loop.
    if (verb == "status")
      return StatusAnswer(StatusOf(targets), PresencaHost::DoProcesso().Situacao());
    std::string answer;
    for (TVelkorPadrao* service : targets) {
      auto estado = service->Status().estado;
      std::string line;
      // Start and continue do nothing to a running service. Continue acts only on a paused one,
      // while start calls ServiceStart from stopped or paused alike.
      if (verb == "start" || verb == "continue") {
        bool start = verb == "start";
        if (estado == TVelkorPadrao::Estado::Executando) {
          line = service->Name() + " already running";
        } else if (!start && estado != TVelkorPadrao::Estado::Pausado) {
          line = service->Name() + " is not paused";
        } else {
          start ? service->ServiceStart() : service->ServiceContinue();
          line = service->Name() + " running";
        }
      } else if (verb == "stop" || verb == "pause") {
        bool stop = verb == "stop";
        if (estado == TVelkorPadrao::Estado::Parado) {
          line = service->Name() + " already stopped";
        } else if (!stop && estado == TVelkorPadrao::Estado::Pausado) {
          line = service->Name() + " already paused";
        } else {
          stop ? service->ServiceStop() : service->ServicePause();
          line = service->Name() + (stop ? " stopped" : " paused");
        }
      } else {
        // An unknown verb returns on the first target, before any service is touched.
        return "error: unknown request '" + verb + "'; use start|stop|pause|continue|status";
      }
      // Example for "stop" on all services: "VelkorArquivo stopped; VelkorBackup already stopped;
      // …".
      answer += (answer.empty() ? "" : "; ") + line;
    }
    return answer;
  } catch (const std::exception& e) {
    // Services handled before the throw keep their new state, but their answer lines are
    // discarded.
    ApplicationEventsException(e.what(), e.what());
    return std::string("error: ") + e.what();
  }
}

// Egg is accepted here although the host never creates it. The result comes from the fresh
// service's last error after one timer run: empty means Ran. pendente, when given, receives
// FalhaDaTarefa.
ServiceHost::TickOutcome ServiceHost::TickOnce(const std::string& serviceName, std::string& error,
                                               bool imediata, std::string* pendente) {
  const ServicoInfo* info = ServicoPeloNome(serviceName);
  if (!info && SameTextIgnoringCase(serviceName, ServicoEgg().nome)) info = &ServicoEgg();
  if (!info) {
    error = "unknown service '" + serviceName + "'; the services are " + NomesDosServicos() + ", " +
            ServicoEgg().nome;
    return TickOutcome::UnknownService;
  }
  WorkerLock worker;
  if (!worker.TakeForTick(error)) {
    AdicionaLog("-" + info->nome + ": tick recusado = " + error + ";");
    return TickOutcome::Refused;
  }
  Batimento batimento;  // registered among the database's hosts for the tick
  batimento.UmaBatida();
  // A new service with no exception handler, discarded when the tick returns.
  auto service = CreateService(*info, {});
  service->TimerExecucaoTimer(imediata);  // both intervals are due in a new service
  error = service->Status().ultimoErro;
  if (pendente) *pendente = service->FalhaDaTarefa();
  return error.empty() ? TickOutcome::Ran : TickOutcome::Failed;
}

namespace {

// Under systemd the host restarts itself after its executable was replaced: it stops as on
// SIGTERM and ends with the code that makes the unit start it again. Elsewhere nothing would
// start it again, so it keeps running and the restart is left to whoever runs it.
class ReinicioSobSystemd {
 public:
  // Active only when INVOCATION_ID is set and non-empty. The callback sets the flag before sending
  // SIGTERM, so the flag is already true when Run's sigwait returns for that signal.
  ReinicioSobSystemd() {
    const char* invocacao = std::getenv("INVOCATION_ID");
    if (!invocacao || !*invocacao) return;
    DefineReinicioProprio([this] {
      pedido_ = true;
      return kill(getpid(), SIGTERM) == 0;
    });
  }
  // Removes the callback so nothing calls into a destroyed object.
  ~ReinicioSobSystemd() { DefineReinicioProprio(nullptr); }
  ReinicioSobSystemd(const ReinicioSobSystemd&) = delete;
  ReinicioSobSystemd& operator=(const ReinicioSobSystemd&) = delete;

  bool Pedido() const { return pedido_; }

 private:
  std::atomic<bool> pedido_{false};
};

}  // namespace

// The signals are blocked before the host exists, so threads created afterwards inherit the mask
// and the signals are taken only by sigwait in Run.
int ServiceHost::RunProcess() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ServiceHost host;
  return host.Run(signals);
}

int ServiceHost::Run(const sigset_t& stopSignals) {
  // A host whose engine could load another user's configuration or modules must not start.
  try {
    PreparaAmbienteFirebird();
  } catch (const std::exception& e) {
    AdicionaLog("-Erro = " + std::string(e.what()) + ";");
    throw;
  }
  // The handler runs on the control server's client threads, possibly several at once,
  // concurrently with the startup below.
  ControlServer control(CaminhoSocketControle(),
                        [this](const std::string& request) { return HandleControl(request); });
  std::string problem;
  WorkerLock worker;
  // If either step fails, the exception unwinds control, whose destructor stops the server and
  // releases its lock.
  if (!control.Start(problem) || !worker.TakeForHost(problem)) {
    AdicionaLog("-Erro = " + problem + ";");
    throw std::runtime_error(problem);
  }
  // The first ticks come a few seconds apart, so that seven sessions do not open on the
  // same instant. A unit's "ctl start" may have come first.
  ReinicioSobSystemd reinicio;
  Batimento batimento;
  batimento.Inicia();
  const PrimeirosTicks primeiros = PrimeirosTicksDoAmbiente();
  // Only stopped services are started here, so a service already started through the control
  // socket keeps its own schedule. With the default spacing, the third service's first tick comes
  // 6 s after the first's.
  for (std::size_t i = 0; i < services_.size(); ++i)
    if (services_[i]->Status().estado == TVelkorPadrao::Estado::Parado)
      services_[i]->ServiceStart(primeiros.atraso + primeiros.espacamento * int(i));
  Watchdog watchdog(services_);
  watchdog.Start();

  int received = 0;
  sigwait(&stopSignals, &received);
  watchdog.Stopping();
  if (reinicio.Pedido())
    AdicionaLog("-Reinício pedido após a troca do executável: encerrando os serviços;");
  else
    AdicionaLog("-Sinal recebido (" + std::string(received == SIGTERM ? "SIGTERM" : "SIGINT") +
                "): encerrando os serviços;");
  // Stopping the control server first means no control request can start a service while the
  // services are being stopped.
  control.Stop();
  for (const auto& service : services_)
    if (service->Status().estado != TVelkorPadrao::Estado::Parado) service->ServiceStop();
  // kSaidaParaReinicio is returned only when the restart callback ran; a plain signal gives 0.
  return reinicio.Pedido() ? kSaidaParaReinicio : 0;
}

}  // namespace velkor
