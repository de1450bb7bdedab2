/*
 * Produces the database lines. DADOS goes through the shared context, and its size is stored in
 * dadosSize for the free-space check. XML and ONE go through connections opened and closed here,
 * and the embedded engine's lock folder comes last. Each failure to open becomes one Fail line
 * with the connection string and the exception's message, so the other databases are still
 * checked.
 */
#include "doctor/databases.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

#include "data/data_one.h"
#include "doctor/measures.h"
#include "session/session.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

const char* const kAdviceOpen =
    "check the section's Database, Protocol and Server in Config.ini, that the file is there "
    "and that the host's user may read and write it";

std::uint64_t DatabaseSize(Connection& connection) {
  // Size in bytes is pages times page size, so 1000 pages of 8192 bytes give 8192000.
  Dataset size = connection.Select("SELECT MON$PAGES * MON$PAGE_SIZE FROM MON$DATABASE");
  return static_cast<std::uint64_t>(size.Field(0).AsInteger());
}

Check Opened(const std::string& name, Connection& connection, std::uint64_t& size) {
  // Writes the size through `size`, so the DADOS call fills context.dadosSize. A failing size
  // query throws and leaves it as it was.
  size = DatabaseSize(connection);
  return Ok(name, connection.Params().ConnectionString() + " opens, " + SizeText(size));
}

Check NotOpened(const std::string& name, const ConnectionParams& params, const std::string& why) {
  return Fail(name, params.ConnectionString() + " does not open: " + why, kAdviceOpen);
}

// A database of its own connection, opened and closed here.
Check CheckOther(const std::string& name, Connection& connection) {
  // A throw from Connect or from the size query ends in the Fail line.
  try {
    connection.Connect();
    std::uint64_t size = 0;
    Check check = Opened(name, connection, size);
    connection.Disconnect();
    return check;
  } catch (const std::exception& e) {
    return NotOpened(name, connection.Params(), e.what());
  }
}

// Every program that opens the files embedded keeps its locks there: one that cannot write
// it cannot open them, and programs with different folders corrupt the database.
Check CheckLockFolder(const ConnectionParams& dados) {
  const char* name = "Engine lock folder";
  // A server in the parameters means the database is reached through it, so no local lock folder
  // is involved.
  if (!ServidorDoBanco(dados).empty())
    return Ok(name, "not used: the main database is reached through its server");
  const char* set = std::getenv("FIREBIRD_LOCK");
  // Uses FIREBIRD_LOCK when it is set and not empty, else "/tmp/firebird".
  const std::string folder = set && *set ? set : "/tmp/firebird";
  if (::access(folder.c_str(), W_OK | X_OK) == 0) return Ok(name, folder + " is writable");
  // errno is saved at once, before the parent's access call can overwrite it.
  const int why = errno;
  const std::string parent = fs::path(folder).parent_path().string();
  // A folder that is not there yet counts as OK only when its parent can be written and searched,
  // so it can be created there.
  if (why == ENOENT && ::access(parent.c_str(), W_OK | X_OK) == 0)
    return Ok(name, folder + " is not there yet; the engine makes it");
  return Fail(name, folder + " cannot be written: " + std::strerror(why),
              "every user that opens the databases embedded (the host's, gbak's, an operator's "
              "isql) must write it: add the host's user to the group firebird, or give them all "
              "one FIREBIRD_LOCK");
}

}  // namespace

void CheckDatabases(DoctorContext& context, Checklist& checks) {
  const std::string why = context.OpenDados();
  if (why.empty()) {
    try {
      checks.push_back(Opened("Database DADOS", context.Dados(), context.dadosSize));
    } catch (const std::exception& e) {
      checks.push_back(NotOpened("Database DADOS", context.Dados().Params(), e.what()));
    }
  } else {
    checks.push_back(NotOpened("Database DADOS", context.Dados().Params(), why));
  }
  Connection xml("DoctorXML");
  xml.Params() = ParametrosConexaoConfigurados("XML", "XML.FDB");
  checks.push_back(CheckOther("Database XML", xml));
  TDataOne one;
  checks.push_back(CheckOther("Database ONE", one.ConONE()));
  checks.push_back(CheckLockFolder(context.Dados().Params()));
}

}  // namespace velkor
