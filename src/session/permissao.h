#pragma once
// Library surface: the suite's permission checks for its desktop programs' ports; no service
// calls them (the session only creates the module), kept with tests/session/permissao_test.cpp.
// The suite's permission checks for the session's user: whether the user holds a code
// (directly or through one of the user's groups, with the wildcards of section, module and
// everything), grants to users and groups, and the audit of verified and granted
// permissions. The services run as user 0 and never ask; the desktop programs do.
//
// A code is MSSCC: module M, section SS, command CC. MSS99 grants the section, M9999 the
// module and 99999 everything; user 1 is the supervisor and holds every code.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "session/padrao.h"
#include "db/variant.h"

namespace velkor {

class Trace;

// Optional values of a check: "ID_OPERACAO" and "ID_OPERITEM" name the operation and item
// the audit rows refer to.
using TPermissaoParametros = std::map<std::string, Variant>;

// Report permissions: "8" + the report action's ordinal + the report number in three
// digits; a report number that is not a number gives 89999.
int CodigoPermissaoRelatorio(const std::string& FRelatorio, int FAcao);

class TDataSessionPermissao : public TDataPadrao {
 public:
  static constexpr int kSupervisor = 1;
  static constexpr int kPermissaoTotal = 99999;
  // The discount limit whose successful checks are audited.
  static constexpr int kPermissaoAuditada = 40133;

  explicit TDataSessionPermissao(TDataSession& session);

  // Whether the session's user may proceed; asks for an authorization when not and the
  // parameter "PermissaoSolicitaSenha" allows it.
  bool Permissao(int FIdPermissao, const TPermissaoParametros& FParametros = {});

  bool PossuiPermissao(int FIdUsuario, int FIdPermissao);
  bool PossuiPermissaoRelatorio(int FIdUsuario, int FIdPermissao);
  bool PossuiPermissaoRelatorio(int FIdUsuario, const std::string& FRelatorio, int FAcao);
  bool PermissaoRelatorio(const std::string& FRelatorio, int FAcao);

  // False, and nothing written, when the person already holds the code.
  bool AdicionaPermissaoPessoa(int FIdPessoa, int FIdPermissao, const std::string& FPermissao);
  bool AdicionaPermissaoGrupo(int FIdGrupo, int FIdPermissao, const std::string& FPermissao);
  bool AdicionaPermissaoGruposPessoa(int FIdPessoa, int FIdPermissao,
                                     const std::string& FPermissao);

  // Audit rows; identifiers of 0 or less are stored as NULL.
  bool RegistraPermissaoConcedida(int FIdUsuario, int FIdPermissao, int FIdOperitem,
                                  int FIdOperacao, bool FAdicionada);
  bool RegistraPermissaoVerificada(int FIdUsuario, int FIdPermissao, int FIdOperitem,
                                   int FIdOperacao);
  bool PermissaoConcedidaOperacao(int FIdPermissao, int FIdOperacao);

  // The desktop programs ask a supervisor for the password here. A service has nobody to
  // ask: the request is refused at once.
  bool SolicitaPermissaoLogin(int FIdPermissao, bool FAdmin);
  bool SolicitaPermissaoAdmin();

  // Rewrites the stored names of every user and group grant from the current code table.
  bool AtualizacaoBase2023270();

 private:
  // The user's own grants first, then those of each of the user's groups in order.
  bool PossuiEmUsuarioOuGrupo(const Trace& trace, int FIdUsuario, const std::string& sqlUsuario,
                              const std::function<std::string(int FIdGrupo)>& sqlGrupo);
  bool ConsultaTemLinha(const std::string& sql);
  std::vector<int> GruposUsuario(int FIdPessoa);
  void AtualizaNomes(const std::string& selectSql, const std::string& table);
  int IdUsuarioSessao();
  int IdEquipamentoSessao();
};

}  // namespace velkor
