#pragma once
// Library surface, but for DadosUsuario (each session start loads person 0): the login
// operations serve the suite's desktop programs' ports, no service calls them; kept with their
// tests (tests/session/records_test.cpp).
// The record of the user (the services run as person 0, which has no user row) and the
// login operations of the suite's desktop programs. Passwords are kept in the suite's
// stored form (see Decrypt) and never written to the log.

#include <string>

#include "session/padrao.h"
#include "db/dataset.h"
#include "session/session_pessoa.h"

namespace velkor {

class TDataSessionUsuario : public TDataPadrao {
 public:
  explicit TDataSessionUsuario(TDataSession& session);

  // Loads the user; true also when a select failed (its values then read 0 or empty).
  bool DadosUsuario(int FIdPessoa);
  // Loads the current user again.
  bool AtualizaDados();

  // Checks the login and password of an active user, records the attempt in
  // SISTEMA_LOGIN and loads the user found (person 0 when none); true when confirmed.
  bool EfetuaLogin(const std::string& FUser, const std::string& FPass);
  // Whether the password is the one of the active user FUser (a person).
  bool LoginValido(int FUser, const std::string& FPass);
  // Writes the login and the password (already in stored form) of the user; true when a
  // row changed.
  [[nodiscard]] bool GravaSenha(const std::string& FUser, const std::string& FPass, int FIdUsuario);
  // Selects the users (FWhere: a condition built by the caller with quoted values, or
  // empty) into Usuarios(); false when the select fails.
  bool ListaUsuarios(const std::string& FWhere);
  const Dataset& Usuarios() const { return usuarios_; }

  int IdPessoa() const { return pessoa_.IdPessoa(); }
  std::string CNPJCPF() const { return pessoa_.CNPJCPF(); }
  std::string Nome() const { return pessoa_.Nome(); }
  std::string Fantasia() const { return pessoa_.Fantasia(); }
  int IdEstado() const { return pessoa_.IdEstado(); }
  std::string IdwPessoa() const { return pessoa_.IdwPessoa(); }
  int IdUsuario() const;
  std::string Login() const;
  bool PrimeiroAcesso() const;
  bool PossuiSenha() const;

 private:
  void RegistraLogin(int FIdSisLogin, const std::string& FUser, const std::string& FPass,
                     int FIdUsuario, bool FConfirmado);

  TSessionPessoa pessoa_;
  Dataset usuario_;
  Dataset usuarios_;
};

}  // namespace velkor
