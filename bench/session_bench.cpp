// Cost of a tick's session start and stop: SessionStart + SessionStop on an installation
// whose CONFIG_PARAMETRO holds 2,000 rows and CONFIG_EQUIPAMENTO_PC 50 machines.
//
//   session_bench [rounds]     (default 100)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/folders.h"
#include "data/instalacao.h"
#include "db/connection.h"
#include "session/parametro.h"
#include "session/session.h"

namespace {

// A set-up step that did not happen would make the figures meaningless.
void Require(bool ok, const char* step) {
  if (ok) return;
  // Any failed set-up step ends the run with status 1 before figures are printed.
  std::fprintf(stderr, "%s failed\n", step);
  std::exit(1);
}

// Opens its own connection to the database file and inserts 2,000 parameters, then 50 machines,
// each a `CONFIG_EQUIPAMENTO` row and a `CONFIG_EQUIPAMENTO_PC` row.
void Fill(const std::string& database) {
  velkor::Connection db("ConBench");
  db.Params().Database = database;
  for (int i = 0; i < 2000; ++i)
    db.Execute("INSERT INTO CONFIG_PARAMETRO (ID_PARAMETRO, PARAMETRO, VALOR, DESCRICAO) "
               "VALUES (-1, ?, ?, ?)",
               {"ParametroBench" + std::to_string(i), std::to_string(i), "bench"});
  for (int i = 0; i < 50; ++i) {
    // The generator's next value is read first, so both rows of a machine share the same id.
    auto id = db.Select("SELECT GEN_ID(GEN_ID_CONFIGEQUIP,1) FROM RDB$DATABASE").Field(0);
    db.Execute("INSERT INTO CONFIG_EQUIPAMENTO (ID_CONFIGEQUIP, DESCRICAO) VALUES (?, ?)",
               {id, "PC" + std::to_string(i)});
    db.Execute("INSERT INTO CONFIG_EQUIPAMENTO_PC (ID_CONFIGEQUIP, PC_NOME, PC_CODIGO, PC_IPV4, "
               "SERVIDOR) VALUES (?, ?, ?, '10.0.0.1', 0)",
               {id, "PC" + std::to_string(i), "BENCH" + std::to_string(i)});
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 100;
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("velkor-session-bench-" + std::to_string(getpid()));
  fs::create_directories(root / "Exec");
  velkor::DefinePastaExec((root / "Exec").string());
  velkor::DefineNomeExecutavel("VelkorServiceRDW");
  // The installation must exist before `Fill`, which writes into its `DADOS.FDB`.
  velkor::CriaInstalacao(true);
  Fill(velkor::PastaBase() + "DADOS.FDB");

  velkor::TDataSession session("VelkorBench");
  Require(session.SessionStart(), "SessionStart");  // the first start registers the machine and creates parameters
  // This first start and stop stays out of the timings.
  session.SessionStop();

  std::vector<double> ms;
  std::uint64_t statements = 0;
  for (int i = 0; i < rounds; ++i) {
    // Each round times start and stop together.
    auto start = std::chrono::steady_clock::now();
    Require(session.SessionStart(), "SessionStart");
    // Read while the session is open, so stop's statements are not counted; only the last round's
    // value is kept and printed.
    statements = session.ConDADOS().StatementsSent();
    session.SessionStop();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());

  Require(session.SessionStart(), "SessionStart");
  auto before = session.ConDADOS().StatementsSent();
  // Asks for a parameter `Fill` created, with "x" as the default; the counter difference is what
  // this one lookup sent.
  session.Parametros().Parametro("ParametroBench1000", "x");
  auto lookup = session.ConDADOS().StatementsSent() - before;
  session.SessionStop();

  std::printf("SessionStart + SessionStop, %d rounds, 2000 parameters, 50 machines\n", rounds);
  // With 100 rounds the median is element 50, p90 element 90 and the minimum element 0 of the
  // sorted times.
  std::printf("  median %.2f ms, p90 %.2f ms, min %.2f ms\n", ms[ms.size() / 2],
              ms[ms.size() * 9 / 10], ms.front());
  std::printf("  statements sent per session start: %llu\n", (unsigned long long)statements);
  std::printf("  statements sent by a cached Parametro lookup: %llu\n", (unsigned long long)lookup);
  fs::remove_all(root);
  return 0;
}
