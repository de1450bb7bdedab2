#include "db/connection.h"

#include <ibase.h>
#include <firebird/Interface.h>

#include <cctype>
#include <cstring>
#include <chrono>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "common/log.h"
#include "common/utf8.h"
#include "db/cliente_firebird.h"
#include "db/firebird_environment.h"
#include "db/mensagem.h"

namespace velkor {
using namespace Firebird;
using namespace firebird_cliente;

namespace {

// Whether the engine's error carries the given code.
bool HasError(IStatus* status, ISC_STATUS code) {
  const intptr_t* v = status->getErrors();
  for (; v[0] != isc_arg_end; v += 2)
    if (v[0] == isc_arg_gds && v[1] == code) return true;
  return false;
}

// The engine reports a row erased under a waiting update as a text of its generic error.
bool IsErasedRecord(IStatus* status) {
  const intptr_t* v = status->getErrors();
  for (; v[0] != isc_arg_end; v += 2)
    if (v[0] == isc_arg_gds && v[1] == isc_random && v[2] == isc_arg_string &&
        std::string_view(reinterpret_cast<const char*>(v[3])) == "cannot update erased record")
      return true;
  return false;
}

// Another transaction changed the row while we waited for it, deleted it while the
// statement ran (a claim released while the heartbeat renews it), holds it past the lock
// time-out, or waits for one of ours.
bool IsConflict(IStatus* status) {
  return HasError(status, isc_update_conflict) || HasError(status, isc_deadlock) ||
         HasError(status, isc_lock_conflict) || HasError(status, isc_lock_timeout) ||
         IsErasedRecord(status);
}

DatabaseError::Kind KindOf(IStatus* status) {
  if (HasError(status, isc_unique_key_violation) || HasError(status, isc_no_dup))
    return DatabaseError::Kind::UniqueViolation;
  if (IsConflict(status)) return DatabaseError::Kind::UpdateConflict;
  // Firebird reports a value too long or out of range under its arithmetic exception.
  if (HasError(status, isc_arith_except) || HasError(status, isc_string_truncation) ||
      HasError(status, isc_numeric_out_of_range))
    return DatabaseError::Kind::ValueDoesNotFit;
  return DatabaseError::Kind::Other;
}

// Runs f, turning the client library's exceptions into DatabaseError.
template <class F>
decltype(auto) Guard(F&& f) {
  try {
    return f();
  } catch (const FbException& e) {
    throw DatabaseError(StatusMessage(e.getStatus()), KindOf(e.getStatus()));
  }
}

// A prepared statement and whether this use owns it (released at scope end) or the
// connection keeps it.
struct Comando {
  IStatement* p = nullptr;
  bool proprio = false;
  Comando(IStatement* stmt, bool owned) : p(stmt), proprio(owned) {}
  Comando(const Comando&) = delete;
  Comando(Comando&& o) noexcept : p(std::exchange(o.p, nullptr)), proprio(o.proprio) {}
  ~Comando() {
    if (proprio && p) p->release();
  }
};

// Queries share one read-only read-committed transaction per connection: it sees every
// committed change, holds no garbage back (the engine treats it as committed from the start)
// and spares each query the start of a transaction, which with forced writes is a
// synchronous write of the database header.
const unsigned char kLeitura[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                  isc_tpb_rec_version};

// Ends a transaction that is no longer needed: commits or rolls back, and when the
// connection is gone only drops our side of it. Never throws.
void EndTransaction(ITransaction* tra, bool commit) {
  if (!tra) return;
  try {
    Status s;
    if (commit)
      tra->commit(&s);
    else
      tra->rollback(&s);
  } catch (const FbException&) {
    tra->release();
  }
}

// Writers of rows that others write too (the machine's registration, parameters, a
// message's mark) wait for each other instead of failing at once: read committed, waiting
// at most this long for a row another transaction holds.
constexpr int kEsperaBloqueioSegundos = 10;

const std::vector<unsigned char>& ParametrosDeEscrita() {
  static const std::vector<unsigned char> tpb = [] {
    Status s;
    Disposed<IXpbBuilder> b{Util()->getXpbBuilder(&s, IXpbBuilder::TPB, nullptr, 0)};
    b->insertTag(&s, isc_tpb_write);
    b->insertTag(&s, isc_tpb_read_committed);
    b->insertTag(&s, isc_tpb_rec_version);
    b->insertTag(&s, isc_tpb_wait);
    b->insertInt(&s, isc_tpb_lock_timeout, kEsperaBloqueioSegundos);
    const unsigned char* bytes = b->getBuffer(&s);
    return std::vector<unsigned char>(bytes, bytes + b->getBufferLength(&s));
  }();
  return tpb;
}

ITransaction* StartWriting(IAttachment* att) {
  Status s;
  const std::vector<unsigned char>& tpb = ParametrosDeEscrita();
  return att->startTransaction(&s, unsigned(tpb.size()), tpb.data());
}

// One statement's transaction: committed by Commit, rolled back when left without it.
class AutoTransaction {
 public:
  explicit AutoTransaction(IAttachment* att) { p = StartWriting(att); }
  ~AutoTransaction() { EndTransaction(p, false); }
  void Commit() {
    Status s;
    p->commit(&s);
    p = nullptr;  // committing released it
  }
  ITransaction* p = nullptr;
};

// ---- date-times as the engine stores them (local wall-clock time) ----

bool ReturnsRows(unsigned statementType) {
  return statementType == isc_info_sql_stmt_select ||
         statementType == isc_info_sql_stmt_select_for_upd;
}

// Runs a prepared statement in a transaction; fills rows when given.
std::int64_t RunPrepared(IAttachment* att, IStatement* stmt, ITransaction* tra,
                         const std::vector<Variant>& params, Dataset* rows) {
  Status s;
  InputMessage in = BuildInput(att, tra, stmt, params);
  Released<IMessageMetadata> outMeta{stmt->getOutputMetadata(&s)};
  std::vector<unsigned char> out(outMeta->getMessageLength(&s));
  if (rows) *rows = Dataset(DescribeColumns(outMeta.p));
  if (ReturnsRows(stmt->getType(&s))) {
    Released<IResultSet> cursor{
        stmt->openCursor(&s, tra, in.meta.p, in.buffer.data(), outMeta.p, 0)};
    while (cursor->fetchNext(&s, out.data()) == IStatus::RESULT_OK)
      if (rows) AddRow(*rows, att, tra, outMeta.p, out.data());
    cursor->close(&s);
    cursor.p = nullptr;  // closing released it
    return 0;
  }
  stmt->execute(&s, tra, in.meta.p, in.buffer.data(), outMeta.p, out.data());
  if (rows && outMeta->getCount(&s) > 0) AddRow(*rows, att, tra, outMeta.p, out.data());
  return std::int64_t(stmt->getAffectedRecords(&s));
}

// forcedWrites: set the database's synchronous-write flag (kept in its header) when given.
std::vector<unsigned char> DatabaseParameterBlock(const ConnectionParams& p, bool create,
                                                  std::optional<bool> forcedWrites = {}) {
  Status s;
  Disposed<IXpbBuilder> dpb{Util()->getXpbBuilder(&s, IXpbBuilder::DPB, nullptr, 0)};
  dpb->insertString(&s, isc_dpb_user_name, p.User_Name.c_str());
  if (!p.Password.empty()) dpb->insertString(&s, isc_dpb_password, p.Password.c_str());
  dpb->insertString(&s, isc_dpb_lc_ctype, "UTF8");
  if (forcedWrites) dpb->insertInt(&s, isc_dpb_force_write, *forcedWrites ? 1 : 0);
  if (create) {
    dpb->insertInt(&s, isc_dpb_sql_dialect, 3);
    dpb->insertInt(&s, isc_dpb_page_size, 8192);
    dpb->insertString(&s, isc_dpb_set_db_charset,
                      p.CharacterSet.empty() ? "WIN1252" : p.CharacterSet.c_str());
  }
  const unsigned char* bytes = dpb->getBuffer(&s);
  return std::vector<unsigned char>(bytes, bytes + dpb->getBufferLength(&s));
}

}  // namespace

std::string ConnectionParams::ConnectionString() const {
  if (SameTextIgnoringCase(Protocol, "Local") || Server.empty()) return Database;
  std::string host = Server;
  if (!Port.empty()) host += "/" + Port;
  return host + ":" + Database;
}

namespace {

std::string HostSemPorta(std::string host) {
  if (!host.empty() && host.front() == '[') {
    std::size_t fecha = host.find(']');
    return fecha == std::string::npos ? host : host.substr(0, fecha + 1);
  }
  std::size_t barra = host.find('/');
  return barra == std::string::npos ? host : host.substr(0, barra);
}

bool IsAbsoluteAfterColon(const std::string& rest) {
  if (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) return true;
  return rest.size() >= 3 && std::isalpha(static_cast<unsigned char>(rest[0])) &&
         rest[1] == ':' && (rest[2] == '\\' || rest[2] == '/');
}

}  // namespace

std::string ServidorDoBanco(const ConnectionParams& params) {
  if (!SameTextIgnoringCase(Trim(params.Protocol), "Local") && !Trim(params.Server).empty())
    return HostSemPorta(Trim(params.Server));
  const std::string database = Trim(params.Database);
  if (database.empty() || database.front() == '/') return {};
  // "[v6]:" holds colons of its own: the separator is the first colon after the bracket.
  std::size_t inicio = database.front() == '[' ? database.find(']') : 0;
  if (inicio == std::string::npos) return {};
  std::size_t doisPontos = database.find(':', inicio);
  if (doisPontos == std::string::npos) return {};
  std::string host = database.substr(0, doisPontos);
  bool driveLetter = host.size() == 1 && std::isalpha(static_cast<unsigned char>(host[0]));
  if (driveLetter || !IsAbsoluteAfterColon(database.substr(doisPontos + 1))) return {};
  return HostSemPorta(host);
}

// What the connection keeps between statements. Queries run in one read-only
// read-committed transaction, and statements are kept prepared by their text, so a
// statement sent again with other bound values is not compiled again. Both are dropped
// together at least every second and when the connection closes, because they hold what
// they touched: another connection cannot drop a table they name meanwhile, and a kept
// statement still sees the table's columns as they were when it was prepared.
struct Connection::Impl {
  static constexpr auto kRenovacao = std::chrono::seconds(1);
  static constexpr std::size_t kMaximoPreparados = 64;

  Released<IAttachment> attachment;
  ITransaction* leitura = nullptr;  // the queries' transaction, started at the first one
  std::chrono::steady_clock::time_point inicioLeitura;
  ITransaction* escopo = nullptr;   // the open Connection::Transaction's
  unsigned savepoints = 0;          // names the savepoints of the scopes that join it
  std::unordered_map<std::string, IStatement*> preparados;

  ITransaction* Leitura() {
    if (leitura && std::chrono::steady_clock::now() - inicioLeitura > kRenovacao) Libera();
    if (!leitura) {
      leitura = Guard([&] {
        Status s;
        return attachment->startTransaction(&s, sizeof kLeitura, kLeitura);
      });
      inicioLeitura = std::chrono::steady_clock::now();
    }
    return leitura;
  }

  // The statement prepared for the text: kept when it is one a connection sends again
  // (a query, insert, update or delete), owned by the caller otherwise.
  Comando Prepara(const std::string& sql, ITransaction* tra) {
    if (auto it = preparados.find(sql); it != preparados.end()) return {it->second, false};
    Status s;
    IStatement* stmt =
        attachment->prepare(&s, tra, 0, sql.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA);
    if (!Guardavel(stmt->getType(&s)) || preparados.size() >= kMaximoPreparados)
      return {stmt, true};
    preparados.emplace(sql, stmt);
    return {stmt, false};
  }

  // A kept statement that failed is prepared again next time: the failure may come from a
  // change of the table it was prepared for.
  void Esquece(const std::string& sql) {
    if (auto it = preparados.find(sql); it != preparados.end()) {
      it->second->release();
      preparados.erase(it);
    }
  }

  // Drops the kept statements and ends the reading transaction.
  void Libera() {
    for (auto& [sql, stmt] : preparados) stmt->release();
    preparados.clear();
    EndTransaction(std::exchange(leitura, nullptr), true);
  }

  static bool Guardavel(unsigned type) {
    return type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_insert ||
           type == isc_info_sql_stmt_update || type == isc_info_sql_stmt_delete;
  }
};

Connection::Connection(std::string name) : name_(std::move(name)), impl_(std::make_unique<Impl>()) {}

Connection::~Connection() {
  try {
    Disconnect();
  } catch (...) {
  }
}

bool Connection::Connected() const { return impl_->attachment.p != nullptr; }

void Connection::Connect() {
  if (Connected()) return;
  if (beforeConnect_) beforeConnect_(*this);
  Guard([&] {
    Status s;
    Released<IProvider> provider{Master()->getDispatcher()};
    std::vector<unsigned char> dpb = DatabaseParameterBlock(params_, false);
    impl_->attachment.p = provider->attachDatabase(&s, params_.ConnectionString().c_str(),
                                                   unsigned(dpb.size()), dpb.data());
  });
  statementsSent_ = 0;
}

void Connection::Disconnect() {
  if (!Connected()) return;
  IAttachment* att = impl_->attachment.p;
  impl_->attachment.p = nullptr;
  EndTransaction(std::exchange(impl_->escopo, nullptr), false);
  impl_->Libera();
  try {
    Status s;
    att->detach(&s);
  } catch (const FbException&) {
    att->release();  // a dead server: drop our side of the attachment
  }
}

void Connection::CreateDatabase(const ConnectionParams& params, bool forcedWrites) {
  Guard([&] {
    Status s;
    Released<IProvider> provider{Master()->getDispatcher()};
    std::vector<unsigned char> dpb = DatabaseParameterBlock(params, true, forcedWrites);
    IAttachment* att = provider->createDatabase(&s, params.ConnectionString().c_str(),
                                                unsigned(dpb.size()), dpb.data());
    att->detach(&s);
  });
}

void Connection::SetForcedWrites(const ConnectionParams& params, bool on) {
  Guard([&] {
    Status s;
    Released<IProvider> provider{Master()->getDispatcher()};
    std::vector<unsigned char> dpb = DatabaseParameterBlock(params, false, on);
    IAttachment* att = provider->attachDatabase(&s, params.ConnectionString().c_str(),
                                                unsigned(dpb.size()), dpb.data());
    att->detach(&s);
  });
}

Dataset Connection::Select(const std::string& sql, const std::vector<Variant>& params) {
  Dataset rows;
  Run(sql, params, &rows);
  return rows;
}

std::int64_t Connection::Execute(const std::string& sql, const std::vector<Variant>& params) {
  return Run(sql, params, nullptr);
}

namespace {

// A statement in a transaction of its own, committed when it succeeds. A conflict with
// another writer (who changed the row while we waited for it) is tried again, and then
// sees the other's committed row; every conflict means another writer got through, so a
// few tries serve as many writers of one row.
constexpr int kTentativasEmConflito = 5;

std::int64_t RunAlone(IAttachment* att, IStatement* stmt, const std::vector<Variant>& params,
                      Dataset* rows) {
  for (int tentativa = 1;; ++tentativa) {
    try {
      AutoTransaction escrita(att);
      std::int64_t affected = RunPrepared(att, stmt, escrita.p, params, rows);
      escrita.Commit();
      return affected;
    } catch (const FbException& e) {
      if (tentativa >= kTentativasEmConflito || !IsConflict(e.getStatus())) throw;
      AdicionaLog("-Conflito com outra transação, nova tentativa = " + StatusMessage(e.getStatus()) +
                  ";");
    }
  }
}

// In the open scope's transaction when there is one. Otherwise a query runs in the reading
// transaction; a query that locks rows (WITH LOCK) is refused there and runs again like any
// other statement, in a transaction of its own committed when the statement succeeds.
std::int64_t RunIn(IAttachment* att, IStatement* stmt, ITransaction* aberta, bool escopo,
                   const std::vector<Variant>& params, Dataset* rows) {
  if (escopo) return RunPrepared(att, stmt, aberta, params, rows);
  Status s;
  if (stmt->getType(&s) == isc_info_sql_stmt_select) {
    try {
      return RunPrepared(att, stmt, aberta, params, rows);
    } catch (const FbException& e) {
      if (!HasError(e.getStatus(), isc_read_only_trans)) throw;
    }
  }
  return RunAlone(att, stmt, params, rows);
}

}  // namespace

std::int64_t Connection::Run(const std::string& sql, const std::vector<Variant>& params,
                             Dataset* rows) {
  Connect();
  ++statementsSent_;
  IAttachment* att = impl_->attachment.p;
  ITransaction* aberta = impl_->escopo ? impl_->escopo : impl_->Leitura();
  return Guard([&] {
    Comando stmt = impl_->Prepara(sql, aberta);
    try {
      return RunIn(att, stmt.p, aberta, impl_->escopo != nullptr, params, rows);
    } catch (...) {
      impl_->Esquece(sql);
      throw;
    }
  });
}

// ---- one transaction for several statements ----

namespace {

// A savepoint statement in the open scope's transaction.
void NoEscopo(IAttachment* att, ITransaction* escopo, const std::string& sql) {
  Guard([&] {
    Status s;
    att->execute(&s, escopo, 0, sql.c_str(), SQL_DIALECT_V6, nullptr, nullptr, nullptr, nullptr);
  });
}

}  // namespace

Connection::Transaction::Transaction(Connection& connection) : connection_(connection) {
  Impl& impl = *connection_.impl_;
  if (impl.escopo) {
    // Joins the transaction already open, under a savepoint of its own.
    savepoint_ = "VELKOR_ESCOPO_" + std::to_string(++impl.savepoints);
    NoEscopo(impl.attachment.p, impl.escopo, "SAVEPOINT " + savepoint_);
    return;
  }
  connection_.Connect();
  impl.escopo = Guard([&] { return StartWriting(impl.attachment.p); });
  impl.savepoints = 0;
  owner_ = true;
}

Connection::Transaction::~Transaction() {
  if (owner_) {
    EndTransaction(std::exchange(connection_.impl_->escopo, nullptr), false);
    return;
  }
  Impl& impl = *connection_.impl_;
  if (savepoint_.empty() || !impl.escopo) return;
  try {
    NoEscopo(impl.attachment.p, impl.escopo, "ROLLBACK TO SAVEPOINT " + savepoint_);
  } catch (const std::exception& e) {
    // The outer scope still ends the transaction; a lost connection rolls it all back.
    AdicionaLog("-Falha ao desfazer o escopo " + savepoint_ + " = " + e.what() + ";");
  }
}

void Connection::Transaction::Commit() {
  if (!owner_) {
    // Its statements stay, for the outer scope to decide.
    if (!savepoint_.empty() && connection_.impl_->escopo)
      NoEscopo(connection_.impl_->attachment.p, connection_.impl_->escopo,
               "RELEASE SAVEPOINT " + savepoint_ + " ONLY");
    savepoint_.clear();
    return;
  }
  owner_ = false;
  ITransaction* tra = std::exchange(connection_.impl_->escopo, nullptr);
  if (!tra) throw DatabaseError("A transação terminou com a conexão " + connection_.Name());
  try {
    Guard([&] {
      Status s;
      tra->commit(&s);  // committing released it
    });
  } catch (...) {
    EndTransaction(tra, false);  // a refused commit leaves it open: roll it back
    throw;
  }
}

}  // namespace velkor
