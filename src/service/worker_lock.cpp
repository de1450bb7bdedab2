/*
 * Takes the two process locks that keep one worker per queue, for a tick, a database command or
 * the host: the installation lock when asked for, then the local database's lock. Each public
 * method turns ProcessLock outcomes into a bool and a message for the caller. A Failed outcome on
 * the installation lock refuses the work, while the same outcome on the database lock is logged
 * and the work goes on.
 */
#include "service/worker_lock.h"

#include <filesystem>

#include "common/config_ini.h"
#include "common/folders.h"
#include "common/log.h"
#include "common/utf8.h"
#include "service/control_client.h"
#include "service/control_server.h"

namespace velkor {
namespace fs = std::filesystem;

std::string CaminhoBancoLocal() {
  // An absent Protocol counts as Local, compared ignoring case; any other protocol gives the empty
  // path that TakeDatabase reads as no lock.
  if (!SameTextIgnoringCase(ParametroIni("DADOS", "Protocol", "Local", false), "Local")) return {};
  std::string database = ParametroIni("DADOS", "Database", PastaBase() + "DADOS.FDB", false);
  std::error_code ec;
  // Resolving links and relative parts lets two installations that name the same file by different
  // paths reach the same lock file. If resolution fails, the setting is used as written.
  fs::path resolved = fs::weakly_canonical(fs::absolute(database, ec), ec);
  return ec ? database : resolved.string();
}

bool WorkerLock::TakeForTick(std::string& error) {
  switch (installation_.Take(ControlServer::LockPath(CaminhoSocketControle()), error)) {
    case ProcessLock::Outcome::Taken: return TakeDatabase("tick refused", error);
    case ProcessLock::Outcome::HeldByAnother:
      error = "VelkorServiceRDW is running on this installation (" +
              DescribeHolder(installation_.Other()) +
              "): tick refused; the running host ticks the services itself (`ctl status` "
              "shows them); stop it to tick by hand";
      return false;
    // Failed returns false with error as Take left it, and the database lock is not tried.
    case ProcessLock::Outcome::Failed: break;
  }
  return false;
}

bool WorkerLock::TakeForCommand(const std::string& command, std::string& error) {
  switch (installation_.Take(ControlServer::LockPath(CaminhoSocketControle()), error)) {
    case ProcessLock::Outcome::Taken: return TakeDatabase(command + " refused", error);
    case ProcessLock::Outcome::HeldByAnother:
      error = "VelkorServiceRDW is running on this installation (" +
              DescribeHolder(installation_.Other()) + "): " + command +
              " refused while it works the databases; stop it first (`systemctl stop "
              "VelkorServiceRDW`, or end the tick) and run it again";
      return false;
    case ProcessLock::Outcome::Failed: break;
  }
  return false;
}

// No installation lock here: the host's control server already holds it.
bool WorkerLock::TakeForHost(std::string& error) {
  return TakeDatabase("a second host on it would run its queue twice", error);
}

// A lock file that cannot be made (a read-only folder, another user's file) does not stop
// the work: the lock only guards against a second installation, and the log says it.
bool WorkerLock::TakeDatabase(const std::string& refused, std::string& error) {
  std::string database = CaminhoBancoLocal();
  // An empty path means a database reached over TCP, so there is no lock and the call succeeds.
  if (database.empty()) return true;
  switch (database_.Take(database + ".lock", error)) {
    case ProcessLock::Outcome::Taken: return true;
    case ProcessLock::Outcome::HeldByAnother:
      error = "the database " + database + " is worked by the VelkorServiceRDW of " +
              database_.Other().pastaExec + " (" + DescribeHolder(database_.Other()) +
              "): " + refused;
      return false;
    case ProcessLock::Outcome::Failed:
      AdicionaLog("-Trava do banco não obtida, seguindo sem ela = " + error + ";");
      error.clear();
      return true;
  }
  return true;
}

}  // namespace velkor
