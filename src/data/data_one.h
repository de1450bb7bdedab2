#pragma once
// Library surface, but for ConsultaOne and QryOne (the WhatsApp number checks read ONE.FDB):
// the execute methods and GeraID serve the suite's desktop programs' ports, no service calls
// them; kept with tests/data/data_one_test.cpp.
// The secondary database "ONE.FDB" (data not tied to one company, such as the register of
// phone numbers and their WhatsApp checks): a stand-alone module with its own connection
// and one query. Created by its caller, used and freed; not part of a session. Statement
// errors are logged ("=Erro: ...;") and turned into the Boolean results: false for a
// statement the database refused.
//
// Config.ini section ONE: Database (default PastaBase + "ONE.FDB"), User_Name, Password.

#include <cstdint>
#include <string>

#include "db/connection.h"
#include "db/dataset.h"

namespace velkor {

class TDataOne {
 public:
  TDataOne();
  ~TDataOne();
  TDataOne(const TDataOne&) = delete;
  TDataOne& operator=(const TDataOne&) = delete;

  // Prepares the query with the statement and, with FExecute, opens it; true when the
  // query is open (or, without FExecute, when the statement was prepared).
  [[nodiscard]] bool ConsultaOne(const std::string& FSQL, bool FExecute = true);
  // Runs a command; true when it ran (or, without FExecute, was prepared).
  [[nodiscard]] bool ExecutaOne(const std::string& FSQL, bool FExecute = true);
  // Runs the PSQL commands inside an anonymous EXECUTE BLOCK as one statement. The block
  // always runs: FExecute is not consulted.
  [[nodiscard]] bool ExecutaBlockOne(const std::string& FSQL, bool FExecute = true);
  // Runs an isql-style script (SET TERM understood); false when a statement failed (the
  // script stops there: what ran before it stays).
  [[nodiscard]] bool ExecutaScriptOne(const std::string& FSQL, bool FExecute = true);
  // The generator's next value after adding FIncrease; -1 when it cannot be drawn.
  std::int64_t GeraID(const std::string& FGenerator, std::int64_t FIncrease);

  // The query: its statement, whether it is open and its rows (after ConsultaOne).
  const std::string& SQL() const { return sql_; }
  bool Active() const { return active_; }
  Dataset& QryOne() { return query_; }
  // Opens the prepared statement (after ConsultaOne without FExecute); errors raise.
  void Open();
  void Close();

  Connection& ConONE() { return conONE_; }

  // The text ExecutaBlockOne runs for the statement.
  static std::string TextoBlock(const std::string& FSQL);

 private:
  void FConONEBeforeConnect(Connection& connection);
  void Prepara(const std::string& FSQL);

  Connection conONE_{"FConONE"};
  std::string sql_;
  Dataset query_;
  bool active_ = false;
};

}  // namespace velkor
