#include "session/empresa.h"

#include <stdexcept>

#include "common/text.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "data/database_utils.h"
#include "session/parametro.h"
#include "session/session.h"

namespace velkor {
namespace {

// A list of decimal identifiers separated by commas (blanks around them allowed): the only
// text that goes into the IN condition.
bool ListaDeIdentificadores(const std::string& FListIdPessoa) {
  std::vector<std::string> itens = SplitStringAux(",", FListIdPessoa, 0);
  if (itens.empty()) return false;
  for (const std::string& item : itens) {
    std::string id = Trim(item);
    if (!id.empty() && id.front() == '-') id.erase(0, 1);
    if (id.empty() || OnlyDigits(id) != id) return false;
  }
  return true;
}

}  // namespace

TDataSessionEmpresa::TDataSessionEmpresa(TDataSession& session)
    : TDataPadrao(session, "DataSessionEmpresa", ParteDaSessao{}) {}

bool TDataSessionEmpresa::DadosEmpresa(int FIdPessoa) {
  Trace trace(Method("DadosEmpresa"));
  trace.Detail("FIdPessoa", FIdPessoa);
  const std::string id = std::to_string(FIdPessoa);
  pessoa_.Carrega(ConDADOS(), id, false);
  // A query that failed is logged and leaves the table empty: a company without issuer data.
  static_cast<void>(SelectSQL(emitentes_, ConDADOS(),
                              "SELECT * FROM EMITENTES       WHERE ID_PESSOA = " + id + ";", true));
  trace.Result(true);
  return true;
}

bool TDataSessionEmpresa::DadosEmpresa(const std::string& FListIdPessoa) {
  Trace trace(Method("DadosEmpresa"));
  trace.Detail("FListIdPessoa", FListIdPessoa);
  if (!ListaDeIdentificadores(FListIdPessoa)) {
    trace.Note("Lista de identificadores inválida");
    trace.Result(false);
    return false;
  }
  pessoa_.Carrega(ConDADOS(), FListIdPessoa, true);
  trace.Result(true);
  return true;
}

bool TDataSessionEmpresa::AtualizaDados() {
  Trace trace(Method("AtualizaDados"));
  bool result = DadosEmpresa(IdPessoa());
  trace.Result(result);
  return result;
}

int TDataSessionEmpresa::IdEmpresa() const {
  return static_cast<int>(ValorCampo(emitentes_, "ID_PESSOA").AsInteger());
}

std::string TDataSessionEmpresa::IdEmpresaLista() {
  Trace trace(Method("IdEmpresaLista"));
  Variant matriz = Sessao().Parametros().Parametro("MatrizBancoUnico", 0);
  const bool bancoUnico = IsSwitchOn(matriz);  // a switch holding text is off
  std::string result = bancoUnico ? RetornaInSQL(emitentes_, "ID_PESSOA", ", ")
                                  : std::to_string(IdEmpresa());
  trace.Result(result);
  return result;
}

}  // namespace velkor
