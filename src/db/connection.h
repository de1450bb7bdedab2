#pragma once
// A connection to one Firebird database through the client library's object interface.
// Protocol "Local" opens the file with the embedded engine; "TCPIP" goes to
// Server[/Port]:Database. Texts travel as UTF-8 (the program's own text) and the engine
// converts them to each column's character set. Queries run in one read-only
// read-committed transaction kept by the connection; every other statement runs in its own
// transaction, committed when it succeeds and rolled back when it fails, unless a
// Connection::Transaction is open. Statements are kept prepared by their text, so one sent
// again with other bound values is not compiled again; the kept statements and the reading
// transaction are let go at least every second (what they hold: tables another connection
// would drop, the columns as they were) and when the connection closes. The connection
// opens itself at the first statement, after running the before-connect handler.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/dataset.h"
#include "db/database_error.h"
#include "db/variant.h"

namespace velkor {

struct ConnectionParams {
  std::string DriverID = "FB";
  std::string Database;
  std::string User_Name = "SYSDBA";
  std::string Password;
  std::string Protocol = "Local";
  std::string Server;
  std::string Port;
  std::string CharacterSet = "WIN1252";

  // The attachment string the client library takes.
  std::string ConnectionString() const;
};

// The server the connection really reaches, as the client library reads the attachment
// string: Server (without its "/port") unless Protocol is "Local", else the host of a
// Database written "host:/path", "host/port:/path" or "[::1]:/path" (the client library
// goes over the network for those, whatever Protocol says). Empty when the file is opened
// by this process. A colon that is not followed by an absolute path (a folder named "a:b",
// a Windows drive "C:\") names no host.
std::string ServidorDoBanco(const ConnectionParams& params);

class Connection {
 public:
  explicit Connection(std::string name = "Connection");
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const std::string& Name() const { return name_; }
  ConnectionParams& Params() { return params_; }

  // Runs before every connect; it may rebuild the parameters.
  void SetBeforeConnect(std::function<void(Connection&)> handler) {
    beforeConnect_ = std::move(handler);
  }

  void Connect();
  void Disconnect();  // nothing happens when closed
  bool Connected() const;

  // Runs a statement and fetches every row it returns (a SELECT, an EXECUTE BLOCK with
  // SUSPEND, or the output of EXECUTE PROCEDURE / RETURNING).
  Dataset Select(const std::string& sql, const std::vector<Variant>& params = {});

  // Runs a statement; returns the number of rows it changed.
  std::int64_t Execute(const std::string& sql, const std::vector<Variant>& params = {});

  // While one lives, every statement of the connection runs in one transaction: committed
  // by Commit, rolled back when the scope ends without it (an exception on the way). A scope
  // opened inside another joins it under a savepoint: ending without Commit undoes its own
  // statements only (its writes stay both-or-neither), and the outer one decides the rest.
  class Transaction {
   public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

   private:
    Connection& connection_;
    bool owner_ = false;
    std::string savepoint_;  // of a scope that joined another, until its Commit
  };

  // Statements sent since the connection was made (a measure for benchmarks and tests).
  std::uint64_t StatementsSent() const { return statementsSent_; }
  void ResetStatementsSent() { statementsSent_ = 0; }

  // Creates a new database file with the given default character set. Without forced
  // (synchronous) writes a long schema script runs in seconds instead of minutes; turn
  // them on with SetForcedWrites before the database holds data that matters.
  static void CreateDatabase(const ConnectionParams& params, bool forcedWrites = true);
  static void SetForcedWrites(const ConnectionParams& params, bool on);

 private:
  // Runs one statement; fills rows when given.
  std::int64_t Run(const std::string& sql, const std::vector<Variant>& params, Dataset* rows);

  struct Impl;
  std::string name_;
  ConnectionParams params_;
  std::function<void(Connection&)> beforeConnect_;
  std::unique_ptr<Impl> impl_;
  std::uint64_t statementsSent_ = 0;
};

}  // namespace velkor
