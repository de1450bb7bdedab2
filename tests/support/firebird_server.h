#pragma once
// A real Firebird server of the test's own: its own root, configuration, lock folder and
// port on 127.0.0.1, one database (created from the suite schema) that is also its own
// security database with the user SYSDBA. Started in the constructor, stopped in the
// destructor.

#include <sys/types.h>

#include <string>

#include "support/temp_dir.h"

namespace velkor::testing {

class FirebirdServer {
 public:
  FirebirdServer(const std::string& user, const std::string& password);
  ~FirebirdServer();

  bool Available() const { return pid_ > 0; }
  const std::string& Error() const { return error_; }
  int Port() const { return port_; }
  std::string DatabasePath() const { return dir_.Path() + "TCP.FDB"; }

 private:
  bool Prepare(const std::string& user, const std::string& password);
  bool Start();

  TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::string error_;
};

}  // namespace velkor::testing
