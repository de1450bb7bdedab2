#include "service/velkor_padrao.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "common/config_ini.h"
#include "common/log.h"
#include "common/text.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "db/variant.h"
#include "session/parametro.h"
#include "session/session.h"
#include "task/data_tarefa.h"
#include "queue/nomes.h"

namespace velkor {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kTempoMaximo = 24 * 24 * 3600;  // seconds: 24 days still fit the timer's 32-bit ms

std::string HoraComMilissegundos(DateTime t) { return FormatDateTime("dd/MM/yyyy hh:mm:ss.zzz", t); }

// The innermost exception's message, for nested exceptions.
std::string BaseMessage(const std::exception& e) {
  try {
    std::rethrow_if_nested(e);
  } catch (const std::exception& inner) {
    return BaseMessage(inner);
  } catch (...) {
  }
  return e.what();
}

// The interval a key's text gives; the fallback when it is no whole number, or (logged) when
// it is out of range.
int IntervaloDoTexto(const std::string& key, const std::string& text, int fallback) {
  int value = 0;
  std::string trimmed = Trim(text);
  auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  if (ec != std::errc() || end != trimmed.data() + trimmed.size()) return fallback;
  if (value <= 0 || value > kTempoMaximo) {
    // An interval of 0 would leave the service without ticks until it is restarted, and
    // one beyond the timer's range would overflow it.
    AdicionaLog("-" + key + " inválido (" + trimmed + "), usado " + std::to_string(fallback) + ";");
    return fallback;
  }
  return value;
}

// VELKOR_TESTE_TRAVA_TICK=<service>, for tests only: every tick of that service hangs,
// writing nothing, until the process is killed, as a tick stuck in a dead peer would.
void TravaSePedidoPeloTeste(const std::string& name) {
  const char* travado = std::getenv("VELKOR_TESTE_TRAVA_TICK");
  if (!travado || !SameTextIgnoringCase(travado, name)) return;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

TVelkorPadrao::TVelkorPadrao(std::string name, std::string displayName, TTipoTarefa tipoTarefa,
                             ExceptionHandler onException)
    : name_(std::move(name)),
      displayName_(std::move(displayName)),
      tipoTarefa_(tipoTarefa),
      onException_(std::move(onException)),
      limiteSemProgresso_(LimiteSemProgressoPadrao(tipoTarefa)) {
  ServicoDoLog servico(name_);
  Trace trace(name_ + ".ServiceCreate");
  serviceSession_ = std::make_unique<TDataSession>(name_);
  LeConfiguracaoInicial();
  DateTime inicio = FromLocal(2000, 1, 1);  // both intervals are due at the first tick
  SetHoraVerificacao(inicio);
  SetHoraExecucao(inicio);
  TraceSituacao(trace);
  timerThread_ = std::thread([this] { TimerLoop(); });
}

void TVelkorPadrao::LeConfiguracaoInicial() {
  const std::string secao = TipoTarefaToStr(tipoTarefa_);
  try {
    int verificacao =
        IntervaloDoTexto("TempoVerificacao", ParametroIni(secao, "TempoVerificacao", "", false),
                         TempoVerificacaoPadrao(tipoTarefa_));
    int execucao =
        IntervaloDoTexto("TempoExecucao", ParametroIni(secao, "TempoExecucao", "", false),
                         TempoExecucaoPadrao(tipoTarefa_));
    LeLimiteSemProgresso();
    std::lock_guard<std::mutex> lock(stateMutex_);
    tempoVerificacao_ = verificacao;
    tempoExecucao_ = execucao;
  } catch (const std::exception&) {
    // An unreadable Config.ini leaves the defaults; the first tick reads it again and logs
    // why it fails.
  }
}

void TVelkorPadrao::LeLimiteSemProgresso() {
  const std::uint64_t limite = ParametroIniLimite(
      TipoTarefaToStr(tipoTarefa_), "LimiteSemProgresso", LimiteSemProgressoPadrao(tipoTarefa_));
  std::lock_guard<std::mutex> lock(stateMutex_);
  limiteSemProgresso_ = static_cast<int>(std::min<std::uint64_t>(limite, kTempoMaximo));
}

TVelkorPadrao::~TVelkorPadrao() {
  ServicoDoLog servico(name_);
  Trace trace(name_ + ".ServiceDestroy");
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    quit_ = true;
    timerEnabled_ = false;
  }
  wake_.notify_all();
  if (timerThread_.joinable()) timerThread_.join();  // a running tick ends first
  try {
    serviceSession_->SessionStop();
  } catch (const std::exception& e) {
    trace.Error(e.what());
  }
  serviceSession_.reset();
}

// The service's kind, times and intervals, as creation and every tick trace them.
void TVelkorPadrao::TraceSituacao(const Trace& trace) const {
  trace.Detail("TipoTarefa", TipoTarefaToStr(tipoTarefa_));
  trace.Detail("HoraVerificacao", HoraComMilissegundos(horaVerificacao_));
  trace.Detail("HoraExecucao", HoraComMilissegundos(horaExecucao_));
  trace.Detail("TempoVerificacao", tempoVerificacao_);
  trace.Detail("TempoExecucao", tempoExecucao_);
  trace.Detail("Temporizador", temporizador_);
}

void TVelkorPadrao::SetHoraVerificacao(DateTime value) {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    horaVerificacao_ = value;
  }
  AdicionaLog("-horaVerificacao_ = " + HoraComMilissegundos(value) + ";");
}

void TVelkorPadrao::SetHoraExecucao(DateTime value) {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    horaExecucao_ = value;
  }
  AdicionaLog("-horaExecucao_ = " + HoraComMilissegundos(value) + ";");
}

void TVelkorPadrao::LogControl(const char* event, const char* flag) {
  Trace trace(name_ + "." + event);
  trace.Detail(flag, true);
}

void TVelkorPadrao::ArmTimer() { deadline_ = SteadyClock::now() + interval_; }

bool TVelkorPadrao::Devido(DateTime agora, DateTime ultima, int segundos) {
  auto decorrido = std::chrono::duration_cast<std::chrono::milliseconds>(
      agora > ultima ? agora - ultima : ultima - agora);
  return decorrido + kGranularidade > std::chrono::seconds(segundos);
}

// Start and continue arm the timer: the next tick comes one current interval later (or
// after the first-tick delay the host gives).
void TVelkorPadrao::Arm(const char* event, const char* flag,
                        std::optional<std::chrono::milliseconds> primeiroTick) {
  ServicoDoLog servico(name_);
  LogControl(event, flag);
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    estado_ = Estado::Executando;
    timerEnabled_ = true;
    ArmTimer();
    if (primeiroTick) deadline_ = SteadyClock::now() + *primeiroTick;
  }
  wake_.notify_all();
}

// Stop and pause disarm the timer, then close the session once a running tick has ended.
void TVelkorPadrao::Disarm(Estado estado, const char* event, const char* flag) {
  ServicoDoLog servico(name_);
  LogControl(event, flag);
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    estado_ = estado;
    timerEnabled_ = false;
  }
  wake_.notify_all();
  StopSession();
}

void TVelkorPadrao::ServiceStart(std::optional<std::chrono::milliseconds> primeiroTick) {
  Arm("ServiceStart", "Started", primeiroTick);
}
void TVelkorPadrao::ServiceContinue() { Arm("ServiceContinue", "Continued"); }
void TVelkorPadrao::ServiceStop() { Disarm(Estado::Parado, "ServiceStop", "ServiceStop"); }
void TVelkorPadrao::ServicePause() { Disarm(Estado::Pausado, "ServicePause", "Paused"); }

void TVelkorPadrao::StopSession() {
  std::lock_guard<std::mutex> tick(tickMutex_);  // waits for a running tick to end
  serviceSession_->SessionStop();
}

TVelkorPadrao::Situacao TVelkorPadrao::Status() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return {estado_,          horaVerificacao_,     horaExecucao_,      tempoVerificacao_,
          tempoExecucao_,   interval_,            ticking_,           ticks_,
          ultimoErro_,      falhasSeguidas_,      ultimaFalhaDaTarefa_, horaFalhaDaTarefa_,
          falhasDaTarefaSeguidas_};
}

std::string TVelkorPadrao::FalhaDaTarefa() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return falhaDaTarefa_;
}

TVelkorPadrao::TickEmCurso TVelkorPadrao::Progresso() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return {ticking_, inicioTick_, std::chrono::seconds(limiteSemProgresso_)};
}

void TVelkorPadrao::TimerLoop() {
  ServicoDoLog servico(name_);
  std::unique_lock<std::mutex> lock(stateMutex_);
  while (!quit_) {
    if (!timerEnabled_) {
      wake_.wait(lock);
      continue;
    }
    auto deadline = deadline_;
    if (SteadyClock::now() < deadline) {
      wake_.wait_until(lock, deadline);
      continue;
    }
    lock.unlock();
    try {
      TimerExecucaoTimer();
    } catch (const std::exception& e) {
      if (onException_) onException_(BaseMessage(e), e.what());
    } catch (...) {
      if (onException_) onException_("erro desconhecido", "erro desconhecido");
    }
    lock.lock();
  }
}

void TVelkorPadrao::TimerExecucaoTimer(bool imediata) {
  std::lock_guard<std::mutex> tick(tickMutex_);
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    timerEnabled_ = false;
    ticking_ = true;
    inicioTick_ = SteadyClock::now();
  }
  TravaSePedidoPeloTeste(name_);
  Tick(imediata);
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    ticking_ = false;
    ++ticks_;
    if (estado_ == Estado::Executando && !quit_) {  // a stop during the tick wins
      timerEnabled_ = true;
      ArmTimer();
    }
  }
  wake_.notify_all();
}

void TVelkorPadrao::Tick(bool imediata) {
  ServicoDoLog servico(name_);
  Trace trace(name_ + ".TimerExecucaoTimer");
  bool intervalosLidos = false;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    falhaDaTarefa_.clear();
  }
  try {
    TraceSituacao(trace);
    {
      std::lock_guard<std::mutex> lock(stateMutex_);
      interval_ = std::chrono::milliseconds(temporizador_);
    }
    // Without this machine's records there is no equipment to run rows for.
    if (!serviceSession_->SessionStart())
      throw std::runtime_error("Não foi possível iniciar a sessão (" + name_ + ")");
    intervalosLidos = PreparaParametrosServico();

    std::string chave = "TarefaVerificacao" + NomeFromTipoTarefa(tipoTarefa_) + "Verificar";
    Variant chaveValor = serviceSession_->Parametros().Parametro(chave, 1);
    if (!IsSwitchOn(chaveValor)) {
      trace.Note("Verificação de tarefa \"" + TipoTarefaToStr(tipoTarefa_) + "\" desativada");
    } else {
      TDataTarefa tarefa(*serviceSession_);
      if (imediata) {
        trace.Note(
            "Execução imediata pedida (--now): espaçamento de tentativas e marcas do dia "
            "ignorados");
        tarefa.DefineImediata(true);
      }
      // An immediate tick verifies and executes whatever the intervals say.
      if (imediata || Devido(Now(), horaVerificacao_, tempoVerificacao_)) {
        SetHoraVerificacao(Now());
        trace.Detail("HoraVerificacao", HoraComMilissegundos(horaVerificacao_));
        AnotaFalhaDaTarefa(tarefa.VerificaTarefa(tipoTarefa_));
      }
      if (imediata || Devido(Now(), horaExecucao_, tempoExecucao_)) {
        SetHoraExecucao(Now());
        trace.Detail("HoraExecucao", HoraComMilissegundos(horaExecucao_));
        // An immediate tick runs every pending row, each once; the timer's runs one.
        for (;;) {
          ExecucaoDaTarefa execucao = tarefa.ExecutaTarefa(tipoTarefa_);
          AnotaFalhaDaTarefa(execucao.daTarefa);
          if (!imediata || !execucao) break;
        }
      }
    }
    serviceSession_->SessionStop();
    RegistraResultado("");
  } catch (const std::exception& e) {
    trace.Error(e.what());
    RegistraResultado(e.what());
    // The next tick comes one configured interval later, never after the short start-up
    // interval: a service whose database is gone must not fill the log.
    if (!intervalosLidos) IntervalosAposFalha(trace);
    {
      std::lock_guard<std::mutex> lock(stateMutex_);
      interval_ = std::chrono::milliseconds(temporizador_);
    }
    // The connections are closed after a failed tick too: a connection broken by a dead
    // server or a vanished file would otherwise fail every later tick.
    try {
      serviceSession_->SessionStop();
    } catch (const std::exception& again) {
      trace.Error(again.what());
    }
  }
}

void TVelkorPadrao::IntervalosAposFalha(const Trace& trace) {
  try {
    PreparaParametrosServico();
  } catch (const std::exception& e) {
    trace.Error(e.what());
    std::lock_guard<std::mutex> lock(stateMutex_);
    tempoVerificacao_ = TempoVerificacaoPadrao(tipoTarefa_);
    tempoExecucao_ = TempoExecucaoPadrao(tipoTarefa_);
    temporizador_ = 1000 * std::min(tempoVerificacao_, tempoExecucao_);
  }
}

void TVelkorPadrao::RegistraResultado(const std::string& erro) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  ultimoErro_ = erro;
  falhasSeguidas_ = erro.empty() ? 0 : falhasSeguidas_ + 1;
  // A tick whose rules and rows left nothing undone ends the run of such ticks; the last
  // reason stays, with its time, for whoever asks later.
  if (falhaDaTarefa_.empty()) {
    falhasDaTarefaSeguidas_ = 0;
  } else {
    ++falhasDaTarefaSeguidas_;
    ultimaFalhaDaTarefa_ = falhaDaTarefa_;
    horaFalhaDaTarefa_ = Now();
  }
}

void TVelkorPadrao::AnotaFalhaDaTarefa(const Resultado& resultado) {
  // A refusal (nothing due, nothing pending, a switch off) is the step's ordinary "no"; a
  // failure, or a refusal that leaves work undone, is shown.
  if (!resultado.DeixouTrabalho()) return;
  std::lock_guard<std::mutex> lock(stateMutex_);
  falhaDaTarefa_ += (falhaDaTarefa_.empty() ? "" : "; ") + resultado.Motivo();
}

int TVelkorPadrao::ReadInterval(const std::string& key, int fallback) {
  std::string text = serviceSession_->Parametros().ParametroIni(
      TipoTarefaToStr(tipoTarefa_), key, std::to_string(fallback), false);
  return IntervaloDoTexto(key, text, fallback);
}

bool TVelkorPadrao::PreparaParametrosServico() {
  Trace trace(name_ + ".PreparaParametrosServico");
  int verificacao = ReadInterval("TempoVerificacao", TempoVerificacaoPadrao(tipoTarefa_));
  int execucao = ReadInterval("TempoExecucao", TempoExecucaoPadrao(tipoTarefa_));
  LeLimiteSemProgresso();
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    tempoVerificacao_ = verificacao;
    tempoExecucao_ = execucao;
    temporizador_ = 1000 * (execucao < verificacao ? execucao : verificacao);
  }
  trace.Detail("TempoVerificacao", verificacao);
  trace.Detail("TempoExecucao", execucao);
  trace.Detail("Temporizador", temporizador_);
  trace.Detail("LimiteSemProgresso", limiteSemProgresso_);
  trace.Result(true);
  return true;
}

}  // namespace velkor
