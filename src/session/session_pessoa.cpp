#include "session/session_pessoa.h"

#include <stdexcept>

#include "data/database_utils.h"

namespace velkor {

Variant ValorCampo(const Dataset& FClient, const std::string& FCampo) {
  if (FClient.IsEmpty() || !FClient.HasColumn(FCampo)) return {};
  return FClient.FieldByName(FCampo);
}

int InteiroDe(const Dataset& FClient, const std::string& FCampo) {
  return static_cast<int>(ValorCampo(FClient, FCampo).TryInteger().value_or(0));
}

bool LigadoEm(const Dataset& FClient, const std::string& FCampo) {
  return InteiroDe(FClient, FCampo) != 0;
}

std::string TextoDe(const Dataset& FClient, const std::string& FCampo) {
  return ValorCampo(FClient, FCampo).AsString();
}

void TSessionPessoa::Carrega(Connection& FConnection, const std::string& FIdPessoa,
                             bool FLista) {
  // A query that failed is logged and leaves its table empty: read as a person not found.
  static_cast<void>(SelectSQL(
      pessoa_, FConnection,
      FLista ? "SELECT * FROM PESSOAS         WHERE ID_PESSOA IN (" + FIdPessoa + ");"
             : "SELECT * FROM PESSOAS         WHERE ID_PESSOA = " + FIdPessoa + ";",
      true));
  // The registration and the municipality follow the person found (the first of a list).
  std::string id = FLista ? std::to_string(IdPessoa()) : FIdPessoa;
  static_cast<void>(SelectSQL(registro_, FConnection,
                              "SELECT * FROM PESSOA_REGISTRO WHERE ID_PESSOA = " + id + ";", true));
  // A person without municipality (or not found) looks for municipality 0, which selects
  // nothing instead of sending an incomplete statement.
  static_cast<void>(SelectSQL(cidade_, FConnection,
                              "SELECT * FROM CIDADES         WHERE CMUN = " +
                                  std::to_string(ValorCampo(pessoa_, "CMUN").AsInteger()) + ";",
                              true));
}

int TSessionPessoa::IdPessoa() const {
  return static_cast<int>(ValorCampo(pessoa_, "ID_PESSOA").AsInteger());
}
std::string TSessionPessoa::CNPJCPF() const { return ValorCampo(pessoa_, "CNPJCPF").AsString(); }
std::string TSessionPessoa::IE() const { return ValorCampo(pessoa_, "IE").AsString(); }
std::string TSessionPessoa::Nome() const { return ValorCampo(pessoa_, "XNOME").AsString(); }
std::string TSessionPessoa::Fantasia() const { return ValorCampo(pessoa_, "XFANT").AsString(); }
int TSessionPessoa::IdEstado() const {
  return static_cast<int>(ValorCampo(cidade_, "CUF").AsInteger());
}
std::string TSessionPessoa::UF() const { return ValorCampo(cidade_, "UF").AsString(); }
std::string TSessionPessoa::IdwPessoa() const {
  return ValorCampo(registro_, "IDW_PESSOA").AsString();
}
int TSessionPessoa::CRT() const { return static_cast<int>(ValorCampo(pessoa_, "CRT").AsInteger()); }

}  // namespace velkor
