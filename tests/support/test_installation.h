#pragma once
// A temporary installation with fresh suite databases (DADOS.FDB, XML.FDB, ONE.FDB made from
// schema/), PastaExec pointing at it, and a session on it. The databases are made once
// per build of the test program (beside it, in test-templates/) and copied for each test.

#include <memory>

#include "db/connection.h"
#include "session/session.h"
#include "support/temp_dir.h"

namespace velkor::testing {

class TestInstallation : public TempInstallation {
 public:
  explicit TestInstallation(bool demo = false);
  ~TestInstallation();

  // The session a service would have; created at the first call.
  TDataSession& Session();

  // A connection of the test's own to the main database, for setting up and inspecting.
  Connection& Dados();

  std::string DadosPath() const { return BaseDir() + "DADOS.FDB"; }

  // From now on the database refuses every insert into the table (a trigger raises), so
  // that a test can break a group of writes between its statements.
  void RecusaInclusoes(const std::string& table);

 private:
  std::unique_ptr<TDataSession> session_;
  std::unique_ptr<Connection> dados_;
};

}  // namespace velkor::testing
