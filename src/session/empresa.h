#pragma once
// The record of the emitting company (the services always load person 1): its person,
// central-server registration, municipality and EMITENTES rows.

#include <string>

#include "session/padrao.h"
#include "db/dataset.h"
#include "session/session_pessoa.h"

namespace velkor {

class TDataSessionEmpresa : public TDataPadrao {
 public:
  explicit TDataSessionEmpresa(TDataSession& session);

  // Loads the company; true also when a select failed (its values then read 0 or empty).
  bool DadosEmpresa(int FIdPessoa);
  // Loads the first company of a list of identifiers separated by commas, leaving the
  // EMITENTES rows as they were; false when the list holds something else than numbers.
  bool DadosEmpresa(const std::string& FListIdPessoa);
  // Loads the current company again.
  bool AtualizaDados();

  int IdPessoa() const { return pessoa_.IdPessoa(); }
  std::string CNPJCPF() const { return pessoa_.CNPJCPF(); }
  std::string IE() const { return pessoa_.IE(); }
  std::string Nome() const { return pessoa_.Nome(); }
  std::string Fantasia() const { return pessoa_.Fantasia(); }
  int IdEstado() const { return pessoa_.IdEstado(); }
  std::string UF() const { return pessoa_.UF(); }
  std::string Endereco() const { return {}; }
  std::string Telefone() const { return {}; }
  std::string Email() const { return {}; }
  std::string IdwPessoa() const { return pessoa_.IdwPessoa(); }
  int IdEmpresa() const;
  // Every loaded company joined by ", " when the installation keeps several companies in
  // one database (parameter "MatrizBancoUnico" = 1), else this company's identifier.
  std::string IdEmpresaLista();
  int CRT() const { return pessoa_.CRT(); }

 private:
  TSessionPessoa pessoa_;
  Dataset emitentes_;
};

}  // namespace velkor
