// Library surface, but for DadosUsuario: no service calls the login operations; see usuario.h.

#include "session/usuario.h"

#include "common/cipher.h"
#include "common/clock.h"
#include "common/log.h"
#include "common/text.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "data/database_utils.h"
#include "session/equipamento.h"
#include "session/session.h"

namespace velkor {
namespace {

// Compares without stopping at the first difference, so the time taken tells nothing
// about how much of a password was right.
bool MesmoTexto(const std::string& a, const std::string& b) {
  unsigned char diferenca = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    diferenca |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diferenca == 0;
}

// Whether the typed password is the stored one (both trimmed). A user without a password
// enters with an empty one; a stored value that does not decrypt matches nothing.
bool SenhaConfere(const Variant& FSenhaArmazenada, const std::string& FPass) {
  std::string armazenada = FSenhaArmazenada.AsString();
  std::string senha = Trim(Decrypt(armazenada));
  if (senha.empty() && !Trim(armazenada).empty()) return false;
  return MesmoTexto(senha, Trim(FPass));
}

}  // namespace

TDataSessionUsuario::TDataSessionUsuario(TDataSession& session)
    : TDataPadrao(session, "DataSessionUsuario", ParteDaSessao{}) {}

bool TDataSessionUsuario::DadosUsuario(int FIdPessoa) {
  Trace trace(Method("DadosUsuario"));
  trace.Detail("FIdPessoa", FIdPessoa);
  const std::string id = std::to_string(FIdPessoa);
  pessoa_.Carrega(ConDADOS(), id, false);
  // A query that failed is logged and leaves the table empty: a user without user data.
  static_cast<void>(SelectSQL(usuario_, ConDADOS(),
                              "SELECT * FROM USUARIOS        WHERE ID_PESSOA = " + id + ";", true));
  trace.Result(true);
  return true;
}

bool TDataSessionUsuario::AtualizaDados() {
  Trace trace(Method("AtualizaDados"));
  bool result = DadosUsuario(IdPessoa());
  trace.Result(result);
  return result;
}

int TDataSessionUsuario::IdUsuario() const {
  return static_cast<int>(ValorCampo(usuario_, "ID_PESSOA").AsInteger());
}
std::string TDataSessionUsuario::Login() const { return ValorCampo(usuario_, "LOGIN").AsString(); }
bool TDataSessionUsuario::PrimeiroAcesso() const {
  return ValorCampo(usuario_, "FIRST_ACCESS").IsNull();
}
bool TDataSessionUsuario::PossuiSenha() const { return !ValorCampo(usuario_, "SENHA").IsNull(); }

bool TDataSessionUsuario::EfetuaLogin(const std::string& FUser, const std::string& FPass) {
  Trace trace(Method("EfetuaLogin"));
  trace.Detail("FUser", FUser);
  trace.Step("Prepara", "Dados do login");
  int idSisLogin = NovoID(ConDADOS(), "GEN_ID_LOGIN", 1);
  trace.Detail("FIdSisLogin", idSisLogin);

  Dataset usuarios = *SelectSQL(ConDADOS(), "SELECT ID_PESSOA,SENHA FROM USUARIOS WHERE (LOGIN = " +
                                                QuotedStr(FUser) +
                                                ") AND (ATIVO = 1) ORDER BY ID_PESSOA WITH LOCK; ");
  int idUsuario = 0;
  bool confirmado = false;
  if (!usuarios.IsEmpty()) {  // the lowest ID_PESSOA with that login counts
    usuarios.First();
    idUsuario = static_cast<int>(usuarios.FieldByName("ID_PESSOA").AsInteger());
    confirmado = SenhaConfere(usuarios.FieldByName("SENHA"), FPass);
  }
  trace.Detail("FIdUsuario", idUsuario);
  trace.Detail("FConfirmado", confirmado);

  trace.Step("Registra", "Dados do login");
  try {
    RegistraLogin(idSisLogin, FUser, FPass, idUsuario, confirmado);
  } catch (const std::exception& e) {
    trace.Error(e.what());
    return false;
  }
  trace.Step("Prepara", "Dados do usuário");
  DadosUsuario(idUsuario);
  trace.Result(confirmado);
  return confirmado;
}

// One SISTEMA_LOGIN row per attempt, without the password typed.
void TDataSessionUsuario::RegistraLogin(int FIdSisLogin, const std::string& FUser,
                                        const std::string& FPass, int FIdUsuario,
                                        bool FConfirmado) {
  Dataset login = *SelectSQL(ConDADOS(), "SELECT * FROM SISTEMA_LOGIN WHERE ID_LOGIN = " +
                                             std::to_string(FIdSisLogin) + ";");
  login.Append();
  login.SetField("ID_LOGIN", FIdSisLogin);
  login.SetField("DATAHORA", Now());
  login.SetField("LOGIN", FUser);
  // The attempt's password is not kept: failed attempts often hold nearly right passwords,
  // and nothing reads this column back.
  login.SetField("SENHA", FPass.empty() ? "" : "***");
  login.SetField("ID_EQUIPTO", Sessao().Equipamento().EquiptoPC().IdEquipamento);
  login.SetField("ID_PESSOA", FIdUsuario);
  login.SetField("CONFIRMADO", BoolToInt(FConfirmado));
  // A refused row raises; the record of the attempt has no other outcome to report.
  static_cast<void>(Sessao().GravaAtualizacoes(login, "SISTEMA_LOGIN", {"ID_LOGIN"}));
}

bool TDataSessionUsuario::LoginValido(int FUser, const std::string& FPass) {
  Trace trace(Method("LoginValido"));
  trace.Detail("FUser", FUser);
  Dataset usuario = *SelectSQL(ConDADOS(), "SELECT SENHA FROM USUARIOS WHERE (ID_PESSOA = " +
                                               std::to_string(FUser) +
                                               ") AND (ATIVO = 1) ORDER BY ID_PESSOA; ");
  bool result = false;
  if (!usuario.IsEmpty()) {
    usuario.First();
    result = SenhaConfere(usuario.FieldByName("SENHA"), FPass);
  }
  trace.Result(result);
  return result;
}

bool TDataSessionUsuario::GravaSenha(const std::string& FUser, const std::string& FPass,
                                     int FIdUsuario) {
  Trace trace(Method("GravaSenha"));
  trace.Detail("FUser", FUser);
  trace.Detail("FPass", "***");
  trace.Detail("FIdUsuario", FIdUsuario);
  bool result = UpdateSQL(ConDADOS(),
                          "UPDATE USUARIOS SET LOGIN = ?, SENHA = ? WHERE ID_PESSOA = ?;",
                          {FUser, FPass, FIdUsuario}) > 0;
  trace.Result(result);
  return result;
}

bool TDataSessionUsuario::ListaUsuarios(const std::string& FWhere) {
  Trace trace(Method("ListaUsuarios"));
  trace.Detail("FWhere", FWhere);
  bool result = SelectSQL(usuarios_, ConDADOS(),
                          "SELECT u.ID_PESSOA, COALESCE(u.LOGIN,p.XNOME) AS LOGIN, p.IMAGEM "
                          "FROM USUARIOS u LEFT JOIN PESSOAS p ON p.ID_PESSOA = u.ID_PESSOA " +
                              FWhere + " ORDER BY 2;",
                          true);
  if (!result) AdicionaLog(" nao lista ");
  trace.Result(result);
  return result;
}

}  // namespace velkor
