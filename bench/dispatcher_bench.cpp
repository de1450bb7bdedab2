// The dispatcher's selection on a schedule table that has grown for years: 1,000,000 rows of
// past days (3 attempt rows each) and 20 rows of today, against the same selection with
// only the 20 rows of today. Also the cost of an idle service's tick.
//
//   dispatcher_bench [past_rows]     (default 1000000)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/folders.h"
#include "data/instalacao.h"
#include "db/connection.h"
#include "service/velkor_padrao.h"
#include "session/equipamento.h"
#include "session/session.h"
#include "queue/agendamento.h"
#include "queue/reserva.h"
#include "task/data_tarefa.h"

namespace {

// A set-up step that did not happen would make the figures meaningless.
void Require(bool ok, const char* step) {
  if (ok) return;
  std::fprintf(stderr, "%s failed\n", step);
  std::exit(1);
}

using Clock = std::chrono::steady_clock;

double claimMs = 0;  // of the last SelectionMs

double MedianMs(int rounds, const std::function<void()>& work) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    work();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// Today's rows: 20 schedules of the backup kind for this machine.
void TodaysRows(velkor::Connection& db, int equipment) {
  db.Execute(
      "EXECUTE BLOCK (E INTEGER = ?) AS DECLARE I INTEGER = 0; DECLARE T INTEGER; BEGIN "
      "SELECT ID_TAREFA FROM TAREFA WHERE TIPO = 'ttaBackup' INTO :T; "
      "WHILE (I < 20) DO BEGIN "
      "INSERT INTO TAREFA_AGENDAMENTO (ID_AGENDAMENTO, ID_EQUIPAMENTO, ID_TAREFA, TIPO, COMANDO, "
      "AGENDAMENTO) VALUES (GEN_ID(GEN_ID_AGENDAMENTO,1), :E, :T, 'tagUnico', 'cmdBackupEnviarAviso', "
      "DATEADD(MINUTE, 30 + :I, CURRENT_TIMESTAMP)); I = I + 1; END END",
      {equipment});
}

// Past rows: executed and abandoned ones of every kind, each with three attempts.
void PastRows(velkor::Connection& db, int equipment, int count) {
  const int batch = 50000;
  for (int done = 0; done < count; done += batch) {
    db.Execute(
        "EXECUTE BLOCK (E INTEGER = ?, N INTEGER = ?, F INTEGER = ?) AS "
        "DECLARE I INTEGER = 0; DECLARE ID INTEGER; DECLARE T INTEGER; DECLARE QUANDO TIMESTAMP; "
        "BEGIN SELECT ID_TAREFA FROM TAREFA WHERE TIPO = 'ttaBackup' INTO :T; "
        "WHILE (I < N) DO BEGIN "
        "ID = GEN_ID(GEN_ID_AGENDAMENTO,1); "
        "QUANDO = DATEADD(MINUTE, -(1440 + MOD(F + I, 1440 * 1000)), CURRENT_TIMESTAMP); "
        "INSERT INTO TAREFA_AGENDAMENTO (ID_AGENDAMENTO, ID_EQUIPAMENTO, ID_TAREFA, TIPO, COMANDO, "
        "AGENDAMENTO, EXECUCAO) VALUES (:ID, IIF(MOD(:I, 4) = 0, :E + 1, :E), :T, 'tagUnico', "
        "'cmdBackupExecutar', :QUANDO, IIF(MOD(:I, 3) = 0, NULL, :QUANDO)); "
        "INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO, DATAHORA, FINALIZADA) VALUES (:ID, :QUANDO, 0); "
        "INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO, DATAHORA, FINALIZADA) VALUES (:ID, :QUANDO, 0); "
        "INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO, DATAHORA, FINALIZADA) VALUES (:ID, :QUANDO, 0); "
        "I = I + 1; END END",
        {equipment, std::min(batch, count - done), done});
    std::fprintf(stderr, "\r  %d past rows", done + std::min(batch, count - done));
  }
  std::fprintf(stderr, "\n");
}

struct Installation {
  std::filesystem::path root;
  explicit Installation(const std::string& name) {
    root = std::filesystem::temp_directory_path() / (name + std::to_string(getpid()));
    std::filesystem::create_directories(root / "Exec");
    velkor::DefinePastaExec((root / "Exec").string());
    velkor::CriaInstalacao(true);
  }
  ~Installation() { std::filesystem::remove_all(root); }
};

// Median of the selection, as the dispatcher sends it, on this installation.
double SelectionMs(int rounds, int& equipmentOut, int past) {
  velkor::ConnectionParams fast;
  fast.Database = velkor::PastaBase() + "DADOS.FDB";
  velkor::Connection::SetForcedWrites(fast, false);  // filling only; not how it runs
  velkor::TDataSession session("Bench");
  Require(session.SessionStart(), "SessionStart");
  int equipment = session.Equipamento().EquiptoPC().IdEquipamento;
  equipmentOut = equipment;
  {
    velkor::TDataTarefa tarefa(session);
    std::int32_t id = 0;  // creates the task row of the kind
    Require(velkor::RegistraAgendamento(
                tarefa.Sessao(), id, equipment, velkor::TTipoTarefa::ttaBackup,
                velkor::TTipoAgendamento::tagUnico, velkor::TComando::cmdBackupEnviarAviso,
                velkor::Now() - std::chrono::hours(48), velkor::Now()),
            "RegistraAgendamento");
  }
  if (past > 0) PastRows(session.ConDADOS(), equipment, past);
  TodaysRows(session.ConDADOS(), equipment);
  velkor::Connection::SetForcedWrites(fast, true);
  session.SessionStop();
  std::string sql = velkor::TDataTarefa::SelecaoDaProximaTarefa(equipment, velkor::TTipoTarefa::ttaBackup);
  session.ConDADOS().Select(sql);  // warm the connection's metadata
  const double selection = MedianMs(rounds, [&] { session.ConDADOS().Select(sql); });
  // What the dispatcher adds per row it runs: the row claimed, looked at again, released.
  int key = 0;
  claimMs = MedianMs(rounds, [&] {
    std::string owner;
    auto claim = velkor::Reserva::Toma(session.ConDADOS(), velkor::ChaveDoAgendamento(++key), owner);
    Require(claim.has_value(), "Reserva::Toma");
    session.ConDADOS().Select(
        "SELECT COUNT(*) FROM VIEW_GRID_AGENDAMENTO WHERE ID_AGENDAMENTO = ? AND EXECUCAO IS NULL",
        {key});
  });
  return selection;
}

}  // namespace

int main(int argc, char** argv) {
  int past = argc > 1 ? std::atoi(argv[1]) : 1000000;
  velkor::DefineNomeExecutavel("VelkorServiceRDW");
  int equipment = 0;
  double small, large, tick;
  {
    Installation install("velkor-dispatch-small-");
    small = SelectionMs(50, equipment, 0);
    // An idle service's tick: session start, the backup rule, the selection, session stop.
    tick = MedianMs(20, [] {
      velkor::TVelkorPadrao service("VelkorBackup", "Velkor - Backup", velkor::TTipoTarefa::ttaBackup);
      service.TimerExecucaoTimer();
    });
  }
  {
    Installation install("velkor-dispatch-large-");
    large = SelectionMs(50, equipment, past);
  }
  std::printf("dispatcher selection, median of 50 runs\n");
  std::printf("  20 rows of today only:                     %.3f ms\n", small);
  std::printf("  + %d past rows with 3 attempts each: %.3f ms (ratio %.2f; target < 3x and < 10 ms)\n",
              past, large, large / small);
  std::printf("claim of a row (claim, pending check, release; synchronous writes), median of 50: "
              "%.3f ms, against the selection alone on the grown queue: %.3f ms\n",
              claimMs, large);
  std::printf("idle service tick (new service: start, rule, selection, stop), median of 20: %.1f ms\n", tick);
  return 0;
}
