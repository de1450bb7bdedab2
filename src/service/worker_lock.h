#pragma once
// One worker per queue. The host works its installation's queue for its whole life, `tick`
// for one tick, and never both: the host's control server holds the installation's lock
// file (beside its socket) and `tick` takes the same. A second installation folder whose
// Config.ini points at the same local database would run the same queue too, so both also
// hold a lock file beside the main database. A database reached over TCP lies out of reach
// (its file may be on another machine) and gets no lock.

#include <string>

#include "common/process_lock.h"

namespace velkor {

class WorkerLock {
 public:
  // `tick`: the installation's lock, then the database's. False, with a message naming
  // the process that works the queue.
  [[nodiscard]] bool TakeForTick(std::string& error);
  // A command that works the installation's databases itself (`backup now`, `backup
  // restore`): the same locks, refused with a message naming the command.
  [[nodiscard]] bool TakeForCommand(const std::string& command, std::string& error);
  // The host, whose control server holds the installation's lock: the database's. False,
  // with a message naming the installation that works it.
  [[nodiscard]] bool TakeForHost(std::string& error);

 private:
  [[nodiscard]] bool TakeDatabase(const std::string& refused, std::string& error);

  ProcessLock installation_;
  ProcessLock database_;
};

// The main database when this machine opens the file itself (Config.ini [DADOS]
// Protocol=Local), its path with links resolved; its lock file is "<database>.lock" beside
// it. Empty for a database reached over TCP.
std::string CaminhoBancoLocal();

}  // namespace velkor
