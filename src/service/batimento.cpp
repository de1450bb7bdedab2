/*
 * Runs the host's heartbeat. Each beat opens its own connection, registers this process when it
 * has no host id yet and otherwise beats, then renews this process's claims. Inicia beats once on
 * the caller's thread, and Laco repeats the beat on a thread until Para sets parar_ and wakes it.
 * Para then removes the host's row.
 */
#include "service/batimento.h"

#include <chrono>

#include "common/log.h"
#include "common/machine.h"
#include "db/connection.h"
#include "queue/reserva.h"
#include "session/equipamento.h"
#include "session/presenca.h"
#include "session/session.h"

namespace velkor {
namespace {

ConnectionParams ParametrosDoBanco() { return ParametrosConexaoConfigurados("DADOS", "DADOS.FDB"); }

// The role is computed before connecting. RenovaReservas runs last, after the host row is current.
void Bate(Connection& connection) {
  const PapelEquipamento papel = PapelDoEquipamento(connection.Params());
  PresencaHost& presenca = PresencaHost::DoProcesso();
  if (!connection.Connected()) connection.Connect();
  if (presenca.Situacao().idHost == 0) {
    presenca.Registra(connection, CodigoEquipamento(), papel.central, papel.motivo);
  } else {
    presenca.Batida(connection, papel.central, papel.motivo);
  }
  RenovaReservas(connection, presenca.Situacao().idHost);
}

}  // namespace

Batimento::Batimento() = default;

Batimento::~Batimento() { Para(); }

void Batimento::UmaBatida() {
  Connection connection("ConBatimento");
  connection.Params() = ParametrosDoBanco();
  try {
    Bate(connection);
    // falhou_ lets only the first failure and the recovery reach the log, not every failed beat.
    if (falhou_) AdicionaLog("-Batimento do host restabelecido;");
    falhou_ = false;
  } catch (const std::exception& e) {
    if (!falhou_) AdicionaLog("-Erro no batimento do host = " + std::string(e.what()) + ";");
    falhou_ = true;
  }
}

void Batimento::Inicia() {
  UmaBatida();
  thread_ = std::thread([this] { Laco(); });
}

void Batimento::Laco() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!parar_) {
    // With a 60 s lease this waits 10 s. A notify from Para ends the wait early, and the mutex is
    // released during the beat so Para can take it.
    acorda_.wait_for(lock, std::chrono::seconds(PrazoReserva()) / 6, [this] { return parar_; });
    if (parar_) break;
    lock.unlock();
    UmaBatida();
    lock.lock();
  }
}

void Batimento::Para() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    parar_ = true;
  }
  acorda_.notify_all();
  // Joined before Encerra, so no beat runs while the row is removed. A process that was never
  // registered has nothing to remove.
  if (thread_.joinable()) thread_.join();
  if (PresencaHost::DoProcesso().Situacao().idHost == 0) return;
  try {
    Connection connection("ConBatimento");
    connection.Params() = ParametrosDoBanco();
    connection.Connect();
    PresencaHost::DoProcesso().Encerra(connection);
  } catch (const std::exception& e) {
    AdicionaLog("-Registro do host não removido = " + std::string(e.what()) + ";");
  }
}

}  // namespace velkor
