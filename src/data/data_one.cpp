// Library surface, but for the query: no service calls the execute methods; see data_one.h.

#include "data/data_one.h"

#include <exception>
#include <optional>
#include <utility>

#include "common/config_ini.h"
#include "common/log.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "data/instalacao.h"
#include "db/script.h"

namespace velkor {
namespace {

const std::string kSecao = "ONE";
// The suite's built-in password of the secondary database.
const std::string kSenhaPadrao = "Tq7rbn42";

// Errors of this module are written with "=" in place of "-".
void LogErro(const std::string& message) { AdicionaLog("=Erro: " + message + ";"); }

// The one place this module catches: a statement's failure becomes the operation's false (or
// -1), as the suite defines the module's operations. Gives the message when the work raised.
template <typename F>
std::optional<std::string> FalhaDe(F&& trabalho) {
  try {
    trabalho();
    return std::nullopt;
  } catch (const std::exception& e) {
    return e.what();
  }
}

// True when the work ran; its failure is logged.
template <typename F>
bool SemFalha(F&& trabalho) {
  std::optional<std::string> erro = FalhaDe(std::forward<F>(trabalho));
  if (erro) LogErro(*erro);
  return !erro;
}

bool EmBranco(const std::string& text) { return Trim(text).empty(); }

// A generator name reaches the statement as written, so only identifiers are accepted.
bool IdentificadorValido(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool letra = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    bool outro = (c >= '0' && c <= '9') || c == '_' || c == '$';
    if (!letra && !outro) return false;
  }
  return true;
}

}  // namespace

TDataOne::TDataOne() {
  conONE_.SetBeforeConnect([this](Connection& connection) { FConONEBeforeConnect(connection); });
}

TDataOne::~TDataOne() {
  static_cast<void>(SemFalha([this] { conONE_.Disconnect(); }));  // a destructor must not raise
}

void TDataOne::FConONEBeforeConnect(Connection& connection) {
  Trace trace("FConONEBeforeConnect");
  // A failure here fails the connect, which the operation that connects reports.
  trace.Step("Configura", "Parâmetro(s) padrão");
  connection.Disconnect();
  // The parameters are rebuilt whole before every connect; no server means the file is
  // opened locally.
  ConnectionParams params;
  params.DriverID = "FB";
  params.Database = CaminhoBaseOne();
  params.User_Name = ParametroIni(kSecao, "User_Name", "SYSDBA", false);
  params.Password = ParametroIni(kSecao, "Password", kSenhaPadrao, false);
  params.CharacterSet = "WIN1252";
  connection.Params() = params;
  AdicionaLog("=FConONEBeforeConnect = OK;");
}

void TDataOne::Prepara(const std::string& FSQL) {
  Close();
  sql_ = FSQL;
}

void TDataOne::Close() {
  query_ = Dataset{};
  active_ = false;
}

void TDataOne::Open() {
  Close();
  query_ = conONE_.Select(sql_);
  active_ = true;
}

std::string TDataOne::TextoBlock(const std::string& FSQL) {
  return "SET TERM ^ ;  \r\nEXECUTE BLOCK AS \r\nBEGIN \r\n \r\n" + FSQL +
         "\r\n \r\nEND^ \r\nSET TERM ; ^";
}

bool TDataOne::ConsultaOne(const std::string& FSQL, bool FExecute) {
  Trace trace("ConsultaOne");
  trace.Detail("FSQL", FSQL);
  if (EmBranco(FSQL)) return false;
  trace.Step("Prepara", "Query One");
  Prepara(FSQL);
  if (!FExecute) {
    trace.Note("Não executar");
    return true;
  }
  trace.Step("Executa", "Consulta SQL One");
  static_cast<void>(SemFalha([this] { Open(); }));  // a query that failed is not active
  trace.Result(active_);
  return active_;
}

bool TDataOne::ExecutaOne(const std::string& FSQL, bool FExecute) {
  Trace trace("ExecutaOne");
  trace.Detail("FSQL", FSQL);
  if (EmBranco(FSQL)) return false;
  trace.Step("Prepara", "Query");
  Prepara(FSQL);
  bool executado = true;
  if (FExecute) {
    trace.Step("Executa", "Comando SQL");
    std::int64_t rows = 0;
    executado = SemFalha([&] { rows = conONE_.Execute(sql_); });
    trace.Detail("RowsAffected", rows);
  }
  trace.Result(executado);
  return executado;
}

bool TDataOne::ExecutaBlockOne(const std::string& FSQL, bool /*FExecute*/) {
  Trace trace("ExecutaBlockOne");
  if (EmBranco(FSQL)) return false;
  trace.Step("Prepara", "Block");
  std::string block = TextoBlock(FSQL);
  trace.Detail("FSQL", block);
  bool ok = ExecutaScriptOne(block, true);
  trace.Result(ok);
  return ok;
}

bool TDataOne::ExecutaScriptOne(const std::string& FSQL, bool FExecute) {
  Trace trace("ExecutaScriptOne");
  if (EmBranco(FSQL)) return false;
  trace.Step("Prepara", "Query");
  trace.Detail("FFDScript.SQLScripts", FSQL);
  if (SplitScript(FSQL).empty()) {
    trace.Note("ValidateAll não executado");
    return false;
  }
  if (!FExecute) return true;
  trace.Step("Executa", "Script SQL");
  if (!conONE_.Connected() && !SemFalha([this] { conONE_.Connect(); })) {
    trace.Detail("FFDScript.Connection.Connected", "False");
    return false;
  }
  // The script stops at the first statement the database refuses, and the run answers false.
  if (std::optional<std::string> erro = FalhaDe([&] { ExecutaScript(conONE_, FSQL); })) {
    trace.Detail("OnFDScriptError", *erro);
    LogErro(*erro);
    return false;
  }
  trace.Result(true);
  return true;
}

std::int64_t TDataOne::GeraID(const std::string& FGenerator, std::int64_t FIncrease) {
  Trace trace("DataOne.GeraID");
  // ConsultaOne reports a statement that failed; a generator's value is always a number.
  if (!IdentificadorValido(FGenerator) ||
      !ConsultaOne(
          "SELECT GEN_ID(" + FGenerator + "," + std::to_string(FIncrease) + ") FROM RDB$DATABASE; ",
          true) ||
      query_.IsEmpty()) {
    trace.Note("Não foi possível gerar o ID");
    return -1;
  }
  query_.First();
  const std::int64_t id = query_.Field(0).AsInteger();
  trace.Detail("Result", id);
  trace.Result(id);
  return id;
}

}  // namespace velkor
