// Library surface, but for the query: no service calls the execute methods; see data_one.h.

#include "data/data_one.h"

#include <exception>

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
  try {
    conONE_.Disconnect();
  } catch (const std::exception& e) {
    LogErro(e.what());
  }
}

void TDataOne::FConONEBeforeConnect(Connection& connection) {
  Trace trace("FConONEBeforeConnect");
  try {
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
  } catch (const std::exception& e) {
    LogErro(e.what());
  }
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
  try {
    Open();
  } catch (const std::exception& e) {
    LogErro(e.what());
  }
  trace.Result(active_);
  return active_;
}

bool TDataOne::ExecutaOne(const std::string& FSQL, bool FExecute) {
  Trace trace("ExecutaOne");
  trace.Detail("FSQL", FSQL);
  if (EmBranco(FSQL)) return false;
  trace.Step("Prepara", "Query");
  Prepara(FSQL);
  if (FExecute) {
    trace.Step("Executa", "Comando SQL");
    std::int64_t rows = 0;
    try {
      rows = conONE_.Execute(sql_);
    } catch (const std::exception& e) {
      LogErro(e.what());
    }
    trace.Detail("RowsAffected", rows);
  }
  // A failed command still answers true: callers learn of it from the log only.
  trace.Result(true);
  return true;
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
  if (!conONE_.Connected()) {
    try {
      conONE_.Connect();
    } catch (const std::exception& e) {
      LogErro(e.what());
    }
  }
  if (!conONE_.Connected()) {
    trace.Detail("FFDScript.Connection.Connected", "False");
    return false;
  }
  // The script stops at the first statement the database refuses; as in the suite, that
  // is logged and the run still answers true.
  try {
    ExecutaScript(conONE_, FSQL);
  } catch (const std::exception& e) {
    trace.Detail("OnFDScriptError", e.what());
    LogErro(e.what());
  }
  trace.Result(true);
  return true;
}

std::int64_t TDataOne::GeraID(const std::string& FGenerator, std::int64_t FIncrease) {
  Trace trace("DataOne.GeraID");
  std::int64_t id = -1;
  try {
    if (!IdentificadorValido(FGenerator) ||
        !ConsultaOne("SELECT GEN_ID(" + FGenerator + "," + std::to_string(FIncrease) +
                     ") FROM RDB$DATABASE; ", true) ||
        query_.IsEmpty()) {
      trace.Note("Não foi possível gerar o ID");
      return -1;
    }
    query_.First();
    id = query_.Field(0).AsInteger();
    trace.Detail("Result", id);
  } catch (const std::exception& e) {
    LogErro(e.what());
    return -1;
  }
  trace.Result(id);
  return id;
}

}  // namespace velkor
