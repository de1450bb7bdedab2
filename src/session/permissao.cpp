// Library surface: no service calls these checks; see permissao.h.

#include "session/permissao.h"

#include <charconv>
#include <cstdio>

#include "common/clock.h"
#include "common/text.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "data/database_utils.h"
#include "session/equipamento.h"
#include "session/parametro.h"
#include "session/permissao_nomes.h"
#include "session/session.h"
#include "session/usuario.h"

namespace velkor {
namespace {

// The table's PERMISSAO column holds at most 64 characters.
constexpr std::size_t kTamanhoPermissao = 64;

// The parts of a code written with (at least) five digits.
struct CodigoMSSCC {
  std::string M, SS, CC;
};

// Pads the code to at least five digits with leading zeros and splits off the first five
// characters. For 40133 this gives M "4", SS "01" and CC "33"; for 123 the padded text is "00123",
// so M "0", SS "01" and CC "23".
CodigoMSSCC PartesDoCodigo(int code) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05d", code);
  std::string text = digits;
  return {text.substr(0, 1), text.substr(1, 2), text.substr(3, 2)};
}

// "IIF(<id> > 0,<id>,NULL)": identifiers of 0 or less go to the audits as NULL.
std::string IdOuNulo(int id) {
  // Leaves the decision to the database, so the statement text always holds a number. For id 0 the
  // result is "IIF(0 > 0,0,NULL)".
  std::string text = std::to_string(id);
  return "IIF(" + text + " > 0," + text + ",NULL)";
}

// Reads one of the check's optional values. A missing key and a NULL value both give 0, which the
// audit writers then store as NULL through IdOuNulo. It is an overload local to this file and is
// separate from the Variant-based ParametroInteiro declared in parametro.h.
int ParametroInteiro(const TPermissaoParametros& FParametros, const std::string& name) {
  auto it = FParametros.find(name);
  if (it == FParametros.end() || it->second.IsNull()) return 0;
  return static_cast<int>(it->second.AsInteger());
}

// Counts Unicode code points, not bytes, so a multibyte character is never cut in half. A text
// within the limit comes back unchanged. For example, "Não" is 3 characters but 4 bytes in UTF-8.
std::string Limita(const std::string& text, std::size_t characters) {
  std::u32string codepoints = Utf8Decode(text);
  if (codepoints.size() <= characters) return text;
  return Utf8Encode(std::u32string_view(codepoints).substr(0, characters));
}

}  // namespace

// Worked example: FRelatorio " 12 " with FAcao 3 is trimmed to "12" and becomes "8" + "3" + "012"
// = "83012", giving 83012. A report number above 999 keeps all its digits, so "1234" gives 821234.
// An action whose digits make the text unparsable, such as -1 ("8-1012") or one that overflows
// int, falls back to 89999, just like a blank, signed or negative report number.
int CodigoPermissaoRelatorio(const std::string& FRelatorio, int FAcao) {
  constexpr int kRelatorioTotal = 89999;
  std::string text = Trim(FRelatorio);
  int numero = -1;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), numero);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || numero < 0)
    return kRelatorioTotal;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", numero);
  std::string code = "8" + std::to_string(FAcao) + digits;
  int result = 0;
  auto [codeEnd, codeError] = std::from_chars(code.data(), code.data() + code.size(), result);
  if (codeError != std::errc() || codeEnd != code.data() + code.size()) return kRelatorioTotal;
  return result;
}

TDataSessionPermissao::TDataSessionPermissao(TDataSession& session)
    : TDataPadrao(session, "DataSessionPermissao", ParteDaSessao{}) {}

// These ids of the session's user and equipment fill ID_LOGIN and ID_EQUIPAMENTO in grants and
// audit rows.
int TDataSessionPermissao::IdUsuarioSessao() { return Sessao().Usuario().IdUsuario(); }

int TDataSessionPermissao::IdEquipamentoSessao() {
  return Sessao().Equipamento().EquiptoPC().IdEquipamento;
}

// The supervisor is accepted without any query. Everyone else goes through PossuiPermissao. A
// successful check is audited only for kPermissaoAuditada, and that includes the supervisor.
bool TDataSessionPermissao::Permissao(int FIdPermissao, const TPermissaoParametros& FParametros) {
  Trace trace(Method("Permissao"));
  trace.Detail("FIdPermissao", FIdPermissao);
  const int idOperacao = ParametroInteiro(FParametros, "ID_OPERACAO");
  const int idOperitem = ParametroInteiro(FParametros, "ID_OPERITEM");
  trace.Detail("ID_OPERACAO", idOperacao);
  trace.Detail("ID_OPERITEM", idOperitem);
  const int usuario = IdUsuarioSessao();

  trace.Step("Verifica", "Usuário logado já é o supervisor");
  bool permitido = usuario == kSupervisor;
  if (!permitido) {
    trace.Step("Verifica", "Usuário possúi permissão");
    permitido = PossuiPermissao(usuario, FIdPermissao);
  }
  if (permitido) {
    // Zero or missing operation and item ids are written to the audit row as NULL.
    if (FIdPermissao == kPermissaoAuditada)
      RegistraPermissaoVerificada(usuario, FIdPermissao, idOperitem, idOperacao);
    trace.Result(true);
    return true;
  }

  trace.Step("Executa", "Solicitação da permissão de acesso");
  bool result = false;
  // The request is only made when the parameter compares equal to 1, which is also its default.
  // SolicitaPermissaoLogin always returns false here, so a denied check ends false either way.
  if (Sessao().Parametros().Parametro("PermissaoSolicitaSenha", 1) == Variant(1))
    result = SolicitaPermissaoLogin(FIdPermissao, false);
  trace.Result(result);
  return result;
}

// A failed query and an empty result both give false, so a database error reads as "not held".
bool TDataSessionPermissao::ConsultaTemLinha(const std::string& sql) {
  Dataset rows;
  return SelectSQL(rows, ConDADOS(), sql, true) && !rows.IsEmpty();
}

// The group ids come in the order the rows arrive. If the query fails, the list is empty, and only
// the user's own grants count.
std::vector<int> TDataSessionPermissao::GruposUsuario(int FIdPessoa) {
  std::vector<int> grupos;
  Dataset rows;
  if (!SelectSQL(rows, ConDADOS(),
                 "SELECT * FROM USUARIO_GRUPO WHERE ID_PESSOA = " + std::to_string(FIdPessoa) + "; ",
                 true))
    return grupos;
  for (rows.First(); !rows.Eof(); rows.Next())
    grupos.push_back(static_cast<int>(rows.FieldByName("ID_GRUPOUSUARIO").AsInteger()));
  return grupos;
}

// Stops at the first row found, so later groups are never queried. sqlGrupo is called once for
// each group it reaches.
bool TDataSessionPermissao::PossuiEmUsuarioOuGrupo(
    const Trace& trace, int FIdUsuario, const std::string& sqlUsuario,
    const std::function<std::string(int FIdGrupo)>& sqlGrupo) {
  if (ConsultaTemLinha(sqlUsuario)) return true;
  trace.Step("Verifica", "Grupo do usuário possúi permissão");
  for (int grupo : GruposUsuario(FIdUsuario))
    if (ConsultaTemLinha(sqlGrupo(grupo))) return true;
  return false;
}

// For 40133 the alternatives are 99999, 49999, 40199, 40133 and 40133 again. The last two coincide
// for plain five-digit codes. The supervisor test repeats the one in Permissao so that direct
// callers also get it.
bool TDataSessionPermissao::PossuiPermissao(int FIdUsuario, int FIdPermissao) {
  Trace trace(Method("PossuiPermissao"));
  trace.Detail("FIdUsuario", FIdUsuario);
  trace.Detail("FIdPermissao", FIdPermissao);
  if (FIdUsuario == kSupervisor) {
    trace.Result(true);
    return true;
  }

  const CodigoMSSCC c = PartesDoCodigo(FIdPermissao);
  const std::string code = std::to_string(FIdPermissao);
  // The code itself, its section, its module and everything; the last alternative is
  // closed with or without a blank as each statement has it.
  auto alternativas = [&](const std::string& fechaUltima) {
    return "AND   ((ID_PERMISSAO = 99999) "
           "OR     (ID_PERMISSAO = " + c.M + "9999" + ") "
           "OR     (ID_PERMISSAO = " + c.M + c.SS + "99" + ") "
           "OR     (ID_PERMISSAO = " + c.M + c.SS + c.CC + ") "
           "OR     (ID_PERMISSAO = " + code + fechaUltima + "      ); ";
  };
  const std::string sqlUsuario =
      "SELECT ID_PERMISSAO, ID_PESSOA AS ID_SUJEITO, PERMISSAO, ID_LOGIN, ID_EQUIPAMENTO, CRIADO "
      "FROM USUARIO_PERMISSOES WHERE (ID_PESSOA = " + std::to_string(FIdUsuario) + ") " +
      alternativas(") ");
  // Captures c, code and alternativas by reference. This is only valid because the lambda is used
  // within this call.
  auto sqlGrupo = [&](int grupo) {
    return "SELECT ID_PERMISSAO, ID_GRUPOUSUARIO AS ID_SUJEITO, PERMISSAO, ID_LOGIN, "
           "ID_EQUIPAMENTO, CRIADO FROM SIS_GRUPO_USUARIO_PERMISSAO WHERE (ID_GRUPOUSUARIO = " +
           std::to_string(grupo) + ") " + alternativas(")");
  };

  const bool result = PossuiEmUsuarioOuGrupo(trace, FIdUsuario, sqlUsuario, sqlGrupo);
  trace.Result(result);
  return result;
}

// For code 83012, M is "8", so the user needs 99999, 89999 or 83012. 89999 is also what
// CodigoPermissaoRelatorio returns for an unreadable report number, so such a report is reachable
// only through the module wildcard or everything.
bool TDataSessionPermissao::PossuiPermissaoRelatorio(int FIdUsuario, int FIdPermissao) {
  Trace trace(Method("PossuiPermissaoRelatorio"));
  trace.Detail("FIdUsuario", FIdUsuario);
  trace.Detail("FIdPermissao", FIdPermissao);

  // Reports know no section wildcard and no supervisor shortcut: the code, its module
  // or everything.
  const std::string M = PartesDoCodigo(FIdPermissao).M;
  const std::string alternativas = "AND ((ID_PERMISSAO = 99999) "
                                   "OR   (ID_PERMISSAO = " + M + "9999" + ") "
                                   "OR   (ID_PERMISSAO = " + std::to_string(FIdPermissao) + "));";
  const std::string sqlUsuario = "SELECT * FROM USUARIO_PERMISSOES WHERE (ID_PESSOA = " +
                                 std::to_string(FIdUsuario) + ") " + alternativas;
  auto sqlGrupo = [&](int grupo) {
    return "SELECT * FROM SIS_GRUPO_USUARIO_PERMISSAO WHERE (ID_GRUPOUSUARIO = " +
           std::to_string(grupo) + ") " + alternativas;
  };

  const bool result = PossuiEmUsuarioOuGrupo(trace, FIdUsuario, sqlUsuario, sqlGrupo);
  trace.Result(result);
  return result;
}

// Converts the report and action into a code first and then checks it without the supervisor
// shortcut.
bool TDataSessionPermissao::PossuiPermissaoRelatorio(int FIdUsuario, const std::string& FRelatorio,
                                                     int FAcao) {
  Trace trace(Method("PossuiPermissaoRelatorio"));
  trace.Detail("FRelatorio", FRelatorio);
  trace.Detail("FAcao", FAcao);
  const bool result =
      PossuiPermissaoRelatorio(FIdUsuario, CodigoPermissaoRelatorio(FRelatorio, FAcao));
  trace.Result(result);
  return result;
}

// Goes through Permissao, and so through PossuiPermissao. Unlike PossuiPermissaoRelatorio, this
// path therefore accepts the supervisor and the section wildcard, such as 83099 for 83012.
bool TDataSessionPermissao::PermissaoRelatorio(const std::string& FRelatorio, int FAcao) {
  Trace trace(Method("PermissaoRelatorio"));
  trace.Detail("FRelatorio", FRelatorio);
  trace.Detail("FAcao", FAcao);
  const bool result = Permissao(CodigoPermissaoRelatorio(FRelatorio, FAcao));
  trace.Result(result);
  return result;
}

// A failed lookup returns false, just like a duplicate. On an empty result, the same dataset is
// reused to append the new row, which is saved keyed on ID_PESSOA and ID_PERMISSAO.
bool TDataSessionPermissao::AdicionaPermissaoPessoa(int FIdPessoa, int FIdPermissao,
                                                    const std::string& FPermissao) {
  Trace trace(Method("AdicionaPermissaoPessoa"));
  trace.Detail("FIdPessoa", FIdPessoa);
  trace.Detail("FIdPermissao", FIdPermissao);
  trace.Detail("FPermissao", FPermissao);

  Dataset permissoes;
  if (!SelectSQL(permissoes, ConDADOS(),
                 "SELECT * FROM USUARIO_PERMISSOES WHERE ID_PESSOA = " + std::to_string(FIdPessoa) +
                     " AND ID_PERMISSAO = " + std::to_string(FIdPermissao) + "; ",
                 true)) {
    trace.Result(false);
    return false;
  }
  if (!permissoes.IsEmpty()) {
    trace.Note("Usuário já possui a permissão");
    trace.Result(false);
    return false;
  }

  permissoes.Append();
  permissoes.SetField("ID_PESSOA", FIdPessoa);
  permissoes.SetField("ID_PERMISSAO", FIdPermissao);
  // The stored name is cut to the column's 64 characters. The session user and equipment record
  // who made the grant.
  permissoes.SetField("PERMISSAO", Limita(FPermissao, kTamanhoPermissao));
  permissoes.SetField("ID_LOGIN", IdUsuarioSessao());
  permissoes.SetField("ID_EQUIPAMENTO", IdEquipamentoSessao());
  if (!Sessao().GravaAtualizacoes(permissoes, "USUARIO_PERMISSOES", {"ID_PESSOA", "ID_PERMISSAO"})) {
    trace.Result(false);
    return false;
  }
  trace.Result(true);
  return true;
}

// Inserts directly and returns true whatever UpdateSQL does. Unlike the per-person grant, it does
// not look for an existing row and passes the name through QuotedStr without limiting its length.
bool TDataSessionPermissao::AdicionaPermissaoGrupo(int FIdGrupo, int FIdPermissao,
                                                   const std::string& FPermissao) {
  Trace trace(Method("AdicionaPermissaoGrupo"));
  trace.Detail("FIdGrupo", FIdGrupo);
  trace.Detail("FIdPermissao", FIdPermissao);
  trace.Detail("FPermissao", FPermissao);
  UpdateSQL(ConDADOS(),
            "INSERT INTO SIS_GRUPO_USUARIO_PERMISSAO "
            "(ID_GRUPOUSUARIO,ID_PERMISSAO,PERMISSAO,ID_LOGIN,ID_EQUIPAMENTO) VALUES (" +
                std::to_string(FIdGrupo) + "," + std::to_string(FIdPermissao) + "," +
                QuotedStr(FPermissao) + "," + std::to_string(IdUsuarioSessao()) + "," +
                std::to_string(IdEquipamentoSessao()) + "); ");
  trace.Result(true);
  return true;
}

// Grants the code to each of the person's groups through AdicionaPermissaoGrupo. It returns true
// even when the person has no groups or the group query fails.
bool TDataSessionPermissao::AdicionaPermissaoGruposPessoa(int FIdPessoa, int FIdPermissao,
                                                          const std::string& FPermissao) {
  Trace trace(Method("AdicionaPermissaoGruposPessoa"));
  trace.Detail("FIdPessoa", FIdPessoa);
  trace.Detail("FIdPermissao", FIdPermissao);
  for (int grupo : GruposUsuario(FIdPessoa)) AdicionaPermissaoGrupo(grupo, FIdPermissao, FPermissao);
  trace.Result(true);
  return true;
}

// ID_PERMISSAO is written as given, while every other id passes through IdOuNulo. DATAHORA comes
// from this program's clock; CRIADO comes from the database's own CURRENT_TIMESTAMP.
bool TDataSessionPermissao::RegistraPermissaoConcedida(int FIdUsuario, int FIdPermissao,
                                                       int FIdOperitem, int FIdOperacao,
                                                       bool FAdicionada) {
  Trace trace(Method("RegistraPermissaoConcedida"));
  trace.Detail("FIdUsuario", FIdUsuario);
  trace.Detail("FIdPermissao", FIdPermissao);
  trace.Detail("FIdOperitem", FIdOperitem);
  trace.Detail("FIdOperacao", FIdOperacao);
  trace.Detail("FAdicionada", FAdicionada);
  trace.Note("Registra permissão concedida");
  // DATAHORA travels as the statement's one positional parameter.
  UpdateSQL(ConDADOS(),
            "INSERT INTO USUARIO_PERMISSOES_CONCEDIDAS (ID_PESSOA, ID_PERMISSAO, DATAHORA, "
            "ADICIONADA, ID_OPERACAO, ID_OPERITEM, ID_LOGIN, ID_EQUIPAMENTO, CRIADO) VALUES (" +
                IdOuNulo(FIdUsuario) + ", " + std::to_string(FIdPermissao) + ", ?, " +
                std::to_string(BoolToInt(FAdicionada)) + ", " + IdOuNulo(FIdOperacao) + ", " +
                IdOuNulo(FIdOperitem) + ", " + IdOuNulo(IdUsuarioSessao()) + ", " +
                IdOuNulo(IdEquipamentoSessao()) + ", " + "CURRENT_TIMESTAMP " + "); ",
            {Variant(Now())});
  trace.Result(true);
  return true;
}

// This row has no CRIADO column. The user goes into ID_USUARIO, and the session's equipment is
// stored NULL when its id is 0 or less.
bool TDataSessionPermissao::RegistraPermissaoVerificada(int FIdUsuario, int FIdPermissao,
                                                        int FIdOperitem, int FIdOperacao) {
  Trace trace(Method("RegistraPermissaoVerificada"));
  trace.Detail("FIdUsuario", FIdUsuario);
  trace.Detail("FIdPermissao", FIdPermissao);
  trace.Detail("FIdOperitem", FIdOperitem);
  trace.Detail("FIdOperacao", FIdOperacao);
  trace.Note("Registra permissão verificada");
  UpdateSQL(ConDADOS(),
            "INSERT INTO USUARIO_PERMISSAO_VERIFICADA (ID_PERMISSAO,ID_USUARIO,ID_EQUIPAMENTO,"
            "DATAHORA,ID_OPERACAO,ID_OPERITEM) VALUES (" +
                std::to_string(FIdPermissao) + ", " + IdOuNulo(FIdUsuario) + ", " +
                IdOuNulo(IdEquipamentoSessao()) + ", " + "?, " + IdOuNulo(FIdOperacao) + ", " +
                IdOuNulo(FIdOperitem) + " " + "); ",
            {Variant(Now())});
  trace.Result(true);
  return true;
}

// Any granted row for the pair counts, whoever the user was and whatever ADICIONADA holds. A
// failed query yields an empty optional and therefore false.
bool TDataSessionPermissao::PermissaoConcedidaOperacao(int FIdPermissao, int FIdOperacao) {
  Trace trace(Method("PermissaoConcedidaOperacao"));
  trace.Detail("FIdPermissao", FIdPermissao);
  trace.Detail("FIdOperacao", FIdOperacao);
  std::optional<Dataset> rows =
      SelectSQL(ConDADOS(), "SELECT * FROM USUARIO_PERMISSOES_CONCEDIDAS WHERE ID_PERMISSAO = " +
                                std::to_string(FIdPermissao) +
                                " AND ID_OPERACAO = " + std::to_string(FIdOperacao) + ";");
  const bool result = rows && !rows->IsEmpty();
  trace.Result(result);
  return result;
}

// Only traces what would be asked and always returns false. A code below 1 without FAdmin leaves
// no description in the trace.
bool TDataSessionPermissao::SolicitaPermissaoLogin(int FIdPermissao, bool FAdmin) {
  Trace trace(Method("SolicitaPermissaoLogin"));
  trace.Detail("FIdPermissao", FIdPermissao);
  trace.Detail("FAdmin", FAdmin);
  // What the desktop dialog would show for the request.
  if (FIdPermissao >= 1)
    trace.Detail("Permissao", std::to_string(FIdPermissao) + " - " + NomeFromPermissao(FIdPermissao));
  else if (FAdmin)
    trace.Detail("Permissao", "Permissão de administrador");
  trace.Note("Sem usuário para autorizar a permissão na execução como serviço; solicitação recusada");
  trace.Result(false);
  return false;
}

// Passes code 0 so that only the administrator text is traced; the result is always false.
bool TDataSessionPermissao::SolicitaPermissaoAdmin() {
  Trace trace(Method("SolicitaPermissaoAdmin"));
  const bool result = SolicitaPermissaoLogin(0, true);
  trace.Result(result);
  return result;
}

// Each row read triggers an UPDATE of every row in the table with the same code. A code held by
// several users is therefore rewritten several times, each time with the same name. If the select
// fails, nothing changes.
void TDataSessionPermissao::AtualizaNomes(const std::string& selectSql, const std::string& table) {
  Dataset permissoes;
  if (!SelectSQL(permissoes, ConDADOS(), selectSql, true)) return;
  for (permissoes.First(); !permissoes.Eof(); permissoes.Next()) {
    const int code = static_cast<int>(permissoes.FieldByName("ID_PERMISSAO").AsInteger());
    UpdateSQL(ConDADOS(), "UPDATE " + table + " SET PERMISSAO = " +
                              QuotedStr(NomeFromPermissao(code)) +
                              " WHERE ID_PERMISSAO = " + std::to_string(code) + ";");
  }
}

// Only ID_PERMISSAO is used from either select. Aliasing the group id as ID_PESSOA has no effect
// on AtualizaNomes. The method returns true even if a query fails.
bool TDataSessionPermissao::AtualizacaoBase2023270() {
  Trace trace(Method("AtualizacaoBase2023270"));
  AtualizaNomes("SELECT ID_PERMISSAO, ID_PESSOA, PERMISSAO, ID_LOGIN, ID_EQUIPAMENTO, CRIADO, "
                "ALTERADO FROM USUARIO_PERMISSOES; ",
                "USUARIO_PERMISSOES");
  AtualizaNomes("SELECT ID_PERMISSAO, ID_GRUPOUSUARIO AS ID_PESSOA, PERMISSAO, ID_LOGIN, "
                "ID_EQUIPAMENTO, CRIADO, ALTERADO FROM SIS_GRUPO_USUARIO_PERMISSAO; ",
                "SIS_GRUPO_USUARIO_PERMISSAO");
  trace.Result(true);
  return true;
}

}  // namespace velkor
