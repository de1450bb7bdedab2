#pragma once
// Everything a service needs against the suite's databases: the two connections, the
// parameters, the records of this machine, the application, the company and the user, the
// permission checks and the auxiliary lookups. One session per service, for its whole life;
// started at the beginning of every tick and stopped at its end.

#include <memory>
#include <string>
#include <vector>

#include "db/connection.h"

namespace velkor {

class TDataAuxiliar;
class TDataSessionParametro;
class TDataSessionEquipamento;
class TDataSessionAplicativo;
class TDataSessionEmpresa;
class TDataSessionUsuario;
class TDataSessionPermissao;

class TDataSession {
 public:
  // name: the owner's name in trace lines (the service name, e.g. "VelkorBackup").
  explicit TDataSession(std::string name = "DataSession");
  ~TDataSession();
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  const std::string& Name() const { return name_; }

  Connection& ConDADOS() { return conDADOS_; }
  Connection& ConXML() { return conXML_; }

  TDataAuxiliar& Aux() { return *aux_; }
  TDataSessionParametro& Parametros() { return *parametros_; }
  TDataSessionEquipamento& Equipamento() { return *equipamento_; }
  TDataSessionAplicativo& Aplicativo() { return *aplicativo_; }
  TDataSessionEmpresa& Empresa() { return *empresa_; }
  TDataSessionUsuario& Usuario() { return *usuario_; }
  TDataSessionPermissao& Permissoes() { return *permissoes_; }

  int AppType() const { return appType_; }
  void SetAppType(int value) { appType_ = value; }
  bool LogAtivo = true;
  bool ChecaPermissao = true;
  bool AppVisual = true;
  std::string FLoadModelo;
  bool FLoadThreaded = false;

  // Loads parameters and the four records; false at the first loader that fails.
  [[nodiscard]] bool SessionStart();
  // Closes both connections; always true.
  bool SessionStop();

  // Sends the table's pending changes to the database by key; a refused row raises with
  // the database's message and the table keeps its pending changes.
  [[nodiscard]] bool GravaAtualizacoes(Dataset& FClient, const std::string& table,
                                       const std::vector<std::string>& keyColumns);

 private:
  void ConDADOSBeforeConnect(Connection& connection);
  void ConXMLBeforeConnect(Connection& connection);
  void PrepareConnection(const std::string& handler, Connection& connection,
                         const std::string& section, const std::string& fileName);

  std::string name_;
  int appType_ = 0;
  Connection conDADOS_{"ConDADOS"};
  Connection conXML_{"ConXML"};
  std::unique_ptr<TDataAuxiliar> aux_;
  std::unique_ptr<TDataSessionParametro> parametros_;
  std::unique_ptr<TDataSessionEquipamento> equipamento_;
  std::unique_ptr<TDataSessionAplicativo> aplicativo_;
  std::unique_ptr<TDataSessionEmpresa> empresa_;
  std::unique_ptr<TDataSessionUsuario> usuario_;
  std::unique_ptr<TDataSessionPermissao> permissoes_;
};

// The parameters a connection of Config.ini's `section` uses: the built-in ones (the
// database PastaBase() + fileName, the suite's user and password), replaced by the keys of
// the section when Config.ini exists. Writes nothing; for programs that open a database
// (or hand its user and password to gbak) without a session.
ConnectionParams ParametrosConexaoConfigurados(const std::string& section,
                                               const std::string& fileName);

}  // namespace velkor
