/*
 * Builds the session's two database connections and runs its start, stop and save steps. Before
 * each connect, PrepareConnection loads the built-in parameters for a file in PastaBase(). If no
 * Config.ini exists but the database file does, it writes Config.ini with the connection sections.
 * It then applies the non-empty keys of that connection's own section. SessionStart runs the
 * record loaders in a fixed order, and GravaAtualizacoes sends a dataset's pending changes through
 * the main connection.
 */
#include "session/session.h"

#include <filesystem>

#include "common/config_ini.h"
#include "common/folders.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "session/auxiliar.h"
#include "session/aplicativo.h"
#include "session/empresa.h"
#include "session/equipamento.h"
#include "session/parametro.h"
#include "session/instalacao_local.h"
#include "session/permissao.h"
#include "session/usuario.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

// Built into the suite; the "Password" key of Config.ini replaces it.
constexpr const char* kSenhaPadrao = "Tq7rbn42";

// Uses the "FB" driver, the local protocol, WIN1252 and the suite's user and built-in password.
// Server and Port stay empty unless Config.ini sets them.
ConnectionParams DefaultParams(const std::string& database) {
  ConnectionParams p;
  p.DriverID = "FB";
  p.Database = database;
  p.User_Name = "SYSDBA";
  p.Password = kSenhaPadrao;
  p.Protocol = "Local";
  p.CharacterSet = "WIN1252";
  return p;
}

// Matches on lower-cased copies but copies the untouched text between matches, so the rest keeps
// its case. Example: "/x/Dados.fdb" with "DADOS.FDB" and "XML.FDB" finds a hit at 3, giving
// "/x/XML.FDB"; at then moves to 12 and the tail is empty.
std::string ReplaceIgnoringCase(const std::string& text, const std::string& from,
                                const std::string& to) {
  std::string lower = LowerCase(text), lowerFrom = LowerCase(from), result;
  std::size_t at = 0;
  for (std::size_t hit = lower.find(lowerFrom); hit != std::string::npos;
       hit = lower.find(lowerFrom, at)) {
    result += text.substr(at, hit - at) + to;
    at = hit + from.size();
  }
  return result + text.substr(at);
}

// Walks a table of key names and member pointers. A key missing from the section, or set to an
// empty value, leaves the field as it was.
void OverrideFromIni(ConnectionParams& p, const std::string& section) {
  struct Key {
    const char* name;
    std::string ConnectionParams::*field;
  } keys[] = {{"Database", &ConnectionParams::Database}, {"User_Name", &ConnectionParams::User_Name},
              {"Password", &ConnectionParams::Password}, {"Protocol", &ConnectionParams::Protocol},
              {"Server", &ConnectionParams::Server},     {"Port", &ConnectionParams::Port},
              {"CharacterSet", &ConnectionParams::CharacterSet}};
  for (const auto& k : keys) {
    std::string value = ParametroIni(section, k.name, "", false);
    if (!value.empty()) p.*k.field = value;
  }
}

}  // namespace

// Writes only Database, Protocol, Server and Port, skipping each when empty, so user and password
// never reach the file. With the built-in values this gives the header, a Database line and
// "Protocol=Local".
std::string ConnectionSection(const std::string& section, const ConnectionParams& p) {
  std::string text = "[" + section + "]\n";
  auto key = [&](const char* name, const std::string& value) {
    if (!value.empty()) text += std::string(name) + "=" + value + "\n";
  };
  key("Database", p.Database);
  key("Protocol", p.Protocol);
  key("Server", p.Server);
  key("Port", p.Port);
  return text;
}

// The hooks capture this, which stays valid because the session cannot be copied. Each helper gets
// the session itself, and the connections are declared before the helpers, so they are destroyed
// after them.
TDataSession::TDataSession(std::string name) : name_(std::move(name)) {
  conDADOS_.SetBeforeConnect([this](Connection& c) { ConDADOSBeforeConnect(c); });
  conXML_.SetBeforeConnect([this](Connection& c) { ConXMLBeforeConnect(c); });
  aux_ = std::make_unique<TDataAuxiliar>(*this);
  parametros_ = std::make_unique<TDataSessionParametro>(*this);
  equipamento_ = std::make_unique<TDataSessionEquipamento>(*this);
  aplicativo_ = std::make_unique<TDataSessionAplicativo>(*this);
  empresa_ = std::make_unique<TDataSessionEmpresa>(*this);
  usuario_ = std::make_unique<TDataSessionUsuario>(*this);
  permissoes_ = std::make_unique<TDataSessionPermissao>(*this);
}

TDataSession::~TDataSession() = default;

void TDataSession::ConDADOSBeforeConnect(Connection& connection) {
  PrepareConnection("ConDADOSBeforeConnect", connection, "DADOS", "DADOS.FDB");
}

void TDataSession::ConXMLBeforeConnect(Connection& connection) {
  PrepareConnection("ConXMLBeforeConnect", connection, "XML", "XML.FDB");
}

// Rebuilds a connection's parameters before every connect: built-in values, a new
// Config.ini when there is none and the database file exists (the main connection writes
// both sections, the XML connection its own), then the values of the file's section.
void TDataSession::PrepareConnection(const std::string& handler, Connection& connection,
                                     const std::string& section, const std::string& fileName) {
  Trace trace(name_ + "." + handler);
  try {
    trace.Step("Configura", "Parâmetro(s) padrão");
    // The parameters are rebuilt from scratch on every connect, so a change to Config.ini takes
    // effect at the next connection.
    connection.Params() = DefaultParams(PastaBase() + fileName);
    const ConnectionParams& p = connection.Params();
    trace.Step("Verifica", "Arquivo de configuração");
    if (!fs::exists(CaminhoConfigIni()) && fs::exists(p.Database)) {
      trace.Step("Registra", "Arquivo de configuração = " + CaminhoConfigIni());
      std::string content = ConnectionSection(section, p);
      // Only the main connection also writes the XML section. Its database is the main file's path
      // with DADOS.FDB swapped for XML.FDB.
      if (section == "DADOS") {
        ConnectionParams xml = p;
        xml.Database = ReplaceIgnoringCase(p.Database, "DADOS.FDB", "XML.FDB");
        content += "\n" + ConnectionSection("XML", xml);
      }
      CriaConfigIniSeAusente(content);
    }
    trace.Step("Configura", "Parâmetro(s) definidos");
    if (fs::exists(CaminhoConfigIni())) {
      trace.Step("Carrega", "Arquivo de configuração = " + CaminhoConfigIni());
      OverrideFromIni(connection.Params(), section);
    }
    trace.ResultOK();
  } catch (const std::exception& e) {
    // The error goes to the trace and is not rethrown, so the connect goes on with the parameters
    // set so far.
    trace.Error(e.what());
  }
}

ConnectionParams ParametrosConexaoConfigurados(const std::string& section,
                                               const std::string& fileName) {
  ConnectionParams p = DefaultParams(PastaBase() + fileName);
  if (fs::exists(CaminhoConfigIni())) OverrideFromIni(p, section);
  return p;
}

// Short-circuits, so a failing loader skips every later one. The company record is loaded with 1
// and the user record with 0.
bool TDataSession::SessionStart() {
  Trace trace(name_ + ".SessionStart");
  return Parametros().DadosParametros() && Equipamento().DadosEquipamento() &&
         Aplicativo().DadosAplicativo() && Empresa().DadosEmpresa(1) &&
         Usuario().DadosUsuario(0);
}

bool TDataSession::SessionStop() {
  Trace trace(name_ + ".SessionStop");
  conDADOS_.Disconnect();
  conXML_.Disconnect();
  return true;
}

bool TDataSession::GravaAtualizacoes(Dataset& FClient, const std::string& table,
                                     const std::vector<std::string>& keyColumns) {
  Trace trace(name_ + ".GravaAtualizacoes");
  // No path returns false: a failure leaves this function only as an exception.
  FClient.ApplyUpdates(conDADOS_, table, keyColumns);  // a refused row raises its message
  trace.Note("Registro(s) do " + table + " gravado(s) com sucesso");
  trace.Result(true);
  return true;
}

}  // namespace velkor
