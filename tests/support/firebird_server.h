#pragma once
// A real Firebird server of the test's own: its own root, configuration, lock folder and
// port on 127.0.0.1, one database (created from the suite schema) that is also its own
// security database with the user SYSDBA. Started in the constructor, stopped in the
// destructor; Stop and Start take it down and up again in between.

#include <sys/types.h>

#include <string>

#include "support/temp_dir.h"

namespace velkor {
class Connection;
}

namespace velkor::testing {

class FirebirdServer {
 public:
  // demo: the database also gets the demo data of a demo installation.
  FirebirdServer(const std::string& user, const std::string& password, bool demo = false);
  ~FirebirdServer();
  FirebirdServer(const FirebirdServer&) = delete;
  FirebirdServer& operator=(const FirebirdServer&) = delete;

  bool Available() const { return pid_ > 0; }
  const std::string& Error() const { return error_; }
  int Port() const { return port_; }
  std::string DatabasePath() const { return dir_.Path() + "TCP.FDB"; }

  // SIGTERM, as an administrator stops the server (SIGKILL when it does not end in 5 s).
  void Stop();
  // The same server again, on the same port and database; false (and Error()) when it does
  // not listen within 10 s.
  bool Start();

  // The [DADOS] section of a Config.ini whose main database is this server's.
  std::string SecaoDados() const;
  // A connection made for this server's database, with the server's user and password.
  void Aponta(Connection& conexao) const;

 private:
  bool Prepare(bool demo);

  TempDir dir_;
  std::string user_, password_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::string error_;
};

}  // namespace velkor::testing
