/*
 * Creates the suite's databases from scripts built into the executable, and adds the host tables
 * to an older main database. CriaBase leaves an existing file alone. Otherwise it creates the file
 * with forced writes off, runs the scripts, then turns forced writes on, and removes the file and
 * rethrows on any failure. CriaInstalacao builds DADOS, XML and ONE in that order; an error stops
 * the rest, and files made before it stay.
 */
#include "data/instalacao.h"

#include <filesystem>
#include <stdexcept>

#include "common/config_ini.h"
#include "common/folders.h"
#include "common/log.h"
#include "common/trace.h"
#include "data/schema_scripts.h"
#include "db/connection.h"
#include "db/script.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

void RunScript(Connection& connection, const std::string& name) {
  const char* script = SchemaScript(name);
  if (!script) throw std::runtime_error("Script " + name + " ausente do executável");
  ExecutaScript(connection, script);
}

// Creates one database and runs its scripts; removes the file again when a script fails.
ArquivoInstalacao CriaBase(const Trace& trace, const std::string& path,
                           const std::vector<std::string>& scripts) {
  if (fs::exists(path)) {
    trace.Note("Banco de dados existente mantido = " + path);
    return {path, false};
  }
  // The folder may not exist yet, e.g. for a path taken from the ONE setting.
  fs::create_directories(fs::path(path).parent_path());
  ConnectionParams params;
  params.Database = path;
  Connection::CreateDatabase(params, false);
  try {
    {
      // This inner scope closes the connection before SetForcedWrites attaches again.
      Connection connection("ConInstalacao");
      connection.Params() = params;
      for (const auto& script : scripts) RunScript(connection, script);
    }
    Connection::SetForcedWrites(params, true);  // from now on every commit is on disk
  } catch (...) {
    // The error_code overload keeps a failed removal from replacing the script's exception.
    std::error_code ec;
    fs::remove(path, ec);
    throw;
  }
  trace.Note("Banco de dados criado = " + path);
  return {path, true};
}

}  // namespace

namespace {

bool TemTabelasDoHost(Connection& connection) {
  Dataset rows = connection.Select(
      "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME IN ('VELKOR_HOST', "
      "'VELKOR_RESERVA')");
  rows.First();
  // Both tables must exist; with only one of them, host.sql runs again.
  return rows.Field(0).AsInteger() == 2;
}

}  // namespace

void GaranteTabelasDoHost(Connection& connection) {
  if (TemTabelasDoHost(connection)) return;
  try {
    RunScript(connection, "host.sql");
    AdicionaLog("-Tabelas do host criadas no banco de dados (VELKOR_HOST, VELKOR_RESERVA);");
  } catch (const std::exception&) {
    // A failed script is forgiven only when the tables now exist; otherwise the original error
    // propagates.
    if (!TemTabelasDoHost(connection)) throw;  // another host created them meanwhile
  }
}

std::string CaminhoBaseOne() { return ParametroIni("ONE", "Database", PastaBase() + "ONE.FDB", false); }

std::vector<ArquivoInstalacao> CriaInstalacao(bool demo) {
  Trace trace("Instalacao.CriaInstalacao");
  trace.Detail("Demo", demo);
  // demo.sql runs last and only in DADOS.FDB.
  std::vector<std::string> dados = {"dados.sql", "host.sql"};
  if (demo) dados.push_back("demo.sql");
  std::vector<ArquivoInstalacao> files;
  files.push_back(CriaBase(trace, PastaBase() + "DADOS.FDB", dados));
  files.push_back(CriaBase(trace, PastaBase() + "XML.FDB", {"xml.sql"}));
  files.push_back(CriaBase(trace, CaminhoBaseOne(), {"one.sql"}));
  trace.ResultOK();
  return files;
}

}  // namespace velkor
