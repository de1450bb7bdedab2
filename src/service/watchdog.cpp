#include "service/watchdog.h"

#include <algorithm>

#include "common/linha_do_servico.h"
#include "common/log.h"
#include "service/velkor_padrao.h"

namespace velkor {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Without a watchdog the summary is still brought up to date this often.
constexpr std::chrono::milliseconds kPeriodoSemWatchdog{30000};
// Pings at least twice a day whatever the interval, far from overflowing a wait.
constexpr std::chrono::milliseconds kPeriodoMaximo{12 * 3600 * 1000};

std::string Hora(DateTime t) { return FormatDateTime("dd/MM/yyyy hh:mm:ss", t); }

}  // namespace

Watchdog::Watchdog(const std::vector<std::unique_ptr<TVelkorPadrao>>& services)
    : services_(services) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Watchdog::Start() {
  if (!notify_.Active()) return;
  static_cast<void>(notify_.Send("READY=1\n" + Aviso()));  // a manager that is gone is no fault
  thread_ = std::thread([this] { Loop(); });
}

void Watchdog::Stopping() { static_cast<void>(notify_.Send("STOPPING=1")); }

// systemd asks for pings within the interval; half of it leaves room for a late one.
std::chrono::milliseconds Watchdog::Periodo() const {
  auto intervalo = notify_.WatchdogInterval();
  if (!intervalo) return kPeriodoSemWatchdog;
  auto metade = std::chrono::duration_cast<std::chrono::milliseconds>(*intervalo / 2);
  return std::clamp(metade, std::chrono::milliseconds(1), kPeriodoMaximo);
}

void Watchdog::Loop() {
  const auto periodo = Periodo();
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, periodo, [this] { return quit_; })) {
    lock.unlock();
    static_cast<void>(notify_.Send(Aviso()));  // the next one is the same message
    lock.lock();
  }
}

std::string Watchdog::Aviso() {
  if (!travamento_) {
    travamento_ = TickTravado();
    if (travamento_)
      AdicionaLog("-Serviço " + travamento_->servico + " sem progresso desde " +
                  Hora(travamento_->desde) +
                  " (LimiteSemProgresso = " + std::to_string(travamento_->limite.count()) +
                  " s): o watchdog do systemd deixa de ser avisado e reinicia o host;");
  }
  std::string aviso = travamento_ || !notify_.WatchdogInterval() ? "" : "WATCHDOG=1\n";
  return aviso + "STATUS=" + Resumo();
}

// A running tick's progress is its last log line, or its start when it wrote none yet.
std::optional<Watchdog::Travamento> Watchdog::TickTravado() const {
  const auto agora = SteadyClock::now();
  for (const auto& service : services_) {
    const TVelkorPadrao::TickEmCurso tick = service->Progresso();
    if (!tick.emExecucao) continue;
    const auto ultimo = std::max(tick.inicio, UltimaLinhaDoServico(service->Name()));
    if (agora - ultimo <= tick.limiteSemProgresso) continue;
    const auto decorrido = std::chrono::duration_cast<DateTime::duration>(agora - ultimo);
    return Travamento{service->Name(), Now() - decorrido, tick.limiteSemProgresso};
  }
  return std::nullopt;
}

// "7 services running, 12 ticks, 0 failing", after what is stuck when a tick is.
std::string Watchdog::Resumo() const {
  int running = 0, failing = 0;
  std::uint64_t ticks = 0;
  for (const auto& service : services_) {
    const TVelkorPadrao::Situacao status = service->Status();
    if (status.estado == TVelkorPadrao::Estado::Executando) ++running;
    if (status.falhasSeguidas > 0) ++failing;
    ticks += status.ticks;
  }
  std::string resumo = std::to_string(running) + " services running, " + std::to_string(ticks) +
                       " ticks, " + std::to_string(failing) + " failing";
  if (!travamento_) return resumo;
  return travamento_->servico + " stuck since " + Hora(travamento_->desde) + "; " + resumo;
}

}  // namespace velkor
