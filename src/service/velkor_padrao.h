#pragma once
// One service of the host: its task kind, its own session, and its own timer thread that
// runs the tick (open the session, verify and execute when due, close the session).
// Control requests (start, stop, pause, continue) come from other threads; stop and pause
// wait for a running tick before they close the session, and a service never re-enters its
// own tick.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/clock.h"
#include "common/resultado.h"
#include "queue/modelo.h"

namespace velkor {

class TDataSession;
class Trace;

class TVelkorPadrao {
 public:
  enum class Estado { Parado, Executando, Pausado };

  // Reports an exception that escaped the timer thread (the host logs it per service).
  using ExceptionHandler = std::function<void(const std::string& base, const std::string& message)>;

  // ServiceCreate: the session, the task kind and the initial times (both due).
  TVelkorPadrao(std::string name, std::string displayName, TTipoTarefa tipoTarefa,
                ExceptionHandler onException = {});
  // ServiceDestroy: stops the timer thread (waiting for a running tick) and frees the session.
  ~TVelkorPadrao();
  TVelkorPadrao(const TVelkorPadrao&) = delete;
  TVelkorPadrao& operator=(const TVelkorPadrao&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& DisplayName() const { return displayName_; }
  TTipoTarefa TipoTarefa() const { return tipoTarefa_; }

  // primeiroTick: when given, the next tick comes that long after the start instead of one
  // current interval later (the host spreads the first ticks of its services).
  void ServiceStart(std::optional<std::chrono::milliseconds> primeiroTick = std::nullopt);
  void ServiceStop();
  void ServicePause();
  void ServiceContinue();

  // One tick; runs on the timer thread, or directly for the `tick` command. An immediate
  // tick (`tick --now`) verifies and executes whatever the intervals say, running every
  // pending row of the kind due today, ignoring the pacing of attempts and the day markers of
  // the verification rules.
  void TimerExecucaoTimer(bool imediata = false);
  bool PreparaParametrosServico();

  struct Situacao {
    Estado estado;
    DateTime horaVerificacao, horaExecucao;
    int tempoVerificacao, tempoExecucao;
    std::chrono::milliseconds intervalo;
    bool emExecucao;
    std::uint64_t ticks;
    std::string ultimoErro;    // the error that ended the last tick; empty when it ended well
    int falhasSeguidas;        // ticks that failed in a row, up to the last one
    // What the verification rules and the rows' handlers left undone or caught (their
    // failures and their refusals that leave work undone, each naming its setting or row),
    // apart from the tick's own error: the latest such reason since the service was made,
    // when, and the ticks in a row, up to the last one, that had one.
    std::string ultimaFalhaDaTarefa;
    DateTime horaFalhaDaTarefa;
    int falhasDaTarefaSeguidas;
  };
  Situacao Status() const;
  // The failures a verification rule or a row's handler caught (and logged) in the last
  // tick, which went on; empty when none. Apart from the error that ends a tick.
  std::string FalhaDaTarefa() const;

  // What the host's watchdog needs to tell a working tick from a stuck one: whether a tick
  // runs, since when, and how long it may go without a log line.
  struct TickEmCurso {
    bool emExecucao;
    std::chrono::steady_clock::time_point inicio;
    std::chrono::seconds limiteSemProgresso;
  };
  TickEmCurso Progresso() const;

  static constexpr int kIntervaloInicialMs = 60000;  // the timer's first interval
  // An interval counts as elapsed when less than this is left of it: the timer re-arms after
  // the tick, so the next tick starts a few milliseconds short of a whole interval since the
  // last stamp, never more than this.
  static constexpr std::chrono::milliseconds kGranularidade{1000};
  // Whether an interval of `segundos` has elapsed between `ultima` and `agora`.
  static bool Devido(DateTime agora, DateTime ultima, int segundos);
  static int TempoVerificacaoPadrao(TTipoTarefa) { return 3600; }
  static int TempoExecucaoPadrao(TTipoTarefa) { return 600; }
  // Seconds a tick may go without a log line before the host counts it as stuck. A backup
  // writes one line per phase (gbak, compression, one volume sent), and one phase of a large
  // database takes hours.
  static int LimiteSemProgressoPadrao(TTipoTarefa tipo) {
    return tipo == TTipoTarefa::ttaBackup ? 6 * 3600 : 3600;
  }

 private:
  void SetHoraVerificacao(DateTime value);
  void SetHoraExecucao(DateTime value);
  void Tick(bool imediata);
  void TraceSituacao(const Trace& trace) const;
  // After a failed tick: the intervals of Config.ini (the defaults when even that fails),
  // so that the next tick comes one configured interval later.
  void IntervalosAposFalha(const Trace& trace);
  void RegistraResultado(const std::string& erro);
  // Keeps a failure the verification or the execution step caught for Status.
  void AnotaFalhaDaTarefa(const Resultado& resultado);
  void ArmTimer();  // with stateMutex_ held
  void TimerLoop();
  void LogControl(const char* event, const char* flag);
  void Arm(const char* event, const char* flag,
           std::optional<std::chrono::milliseconds> primeiroTick = std::nullopt);
  void Disarm(Estado estado, const char* event, const char* flag);
  // Waits for a running tick, then closes the session's connections.
  void StopSession();
  int ReadInterval(const std::string& key, int fallback);
  // The settings of Config.ini that ctl status shows, read when the service is created so
  // that it shows them before the first tick reads them again.
  void LeConfiguracaoInicial();
  void LeLimiteSemProgresso();

  const std::string name_;
  const std::string displayName_;
  const TTipoTarefa tipoTarefa_;
  ExceptionHandler onException_;
  std::unique_ptr<TDataSession> serviceSession_;

  DateTime horaVerificacao_{}, horaExecucao_{};
  int tempoVerificacao_ = 600, tempoExecucao_ = 600, temporizador_ = 600;
  int limiteSemProgresso_;

  mutable std::mutex stateMutex_;  // estado, timer and the times shown by Status
  std::condition_variable wake_;
  Estado estado_ = Estado::Parado;
  bool timerEnabled_ = false;
  bool quit_ = false;
  bool ticking_ = false;
  std::chrono::steady_clock::time_point inicioTick_{};
  std::uint64_t ticks_ = 0;
  std::string ultimoErro_;
  int falhasSeguidas_ = 0;
  std::string falhaDaTarefa_;
  std::string ultimaFalhaDaTarefa_;
  DateTime horaFalhaDaTarefa_{};
  int falhasDaTarefaSeguidas_ = 0;
  std::chrono::milliseconds interval_{kIntervaloInicialMs};
  std::chrono::steady_clock::time_point deadline_{};

  std::mutex tickMutex_;  // held for the whole of a tick
  std::thread timerThread_;
};

}  // namespace velkor
