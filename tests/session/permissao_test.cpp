/*
 * Tests the permission code table and the checks, grants and audit rows of TDataSessionPermissao.
 * The first tests are pure: names by code, the ordered list of codes, and how report codes are
 * built. The fixture then uses a real test installation. It creates three active users, connects
 * the session and registers the machine, so audit rows can be compared with its equipment key.
 * Helpers grant codes to users or groups, clear grants and query rows. The database tests cover
 * wildcard grants, the supervisor shortcut, auditing of the discount-limit code, authorization
 * requests that a service refuses, report codes, adding a grant only once and rewriting stored
 * names.
 */
#include "session/permissao.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "common/log.h"
#include "common/utf8.h"
#include "session/equipamento.h"
#include "session/parametro.h"
#include "session/permissao_nomes.h"
#include "session/session.h"
#include "session/usuario.h"
#include "support/test_installation.h"
#include "support/todays_log.h"

namespace velkor {
namespace {

using testing::NoLog;

// ---------------------------------------------------------------------------------------
// Names of the codes

struct NomeCase {
  int code;
  const char* name;
};

TEST(NomeFromPermissaoTest, NamesOfTheTable) {
  const NomeCase cases[] = {
      {10100, "Pessoa: Clientes: Módulo"},  // first code
      {10101, "Pessoa: Clientes: Adicionar"},
      {10406, "Pessoa: Usuários: Permissões"},
      {11306, "Pessoa: Grupos de usuário: Permissões"},
      {20108, "Estoque: Produtos: Manutenção de estoque"},
      {20705, "Estoque: Taxas de ICMS/ISS: Pesquisar"},
      {21045, "Estoque: Operações: Editar documento processado"},
      {30109, "Compra: MDe: Manifestar \"Ciência da operação\""},
      {30230, "Compra: NF terceiros: Produto bloqueado para este lançamento"},
      {40133, "Venda: Pedidos de venda: Limite de desconto 3"},
      {40199, "Venda: Pedidos de venda: Total"},
      {40216, "Venda: NFCe: Autorização automática"},
      {40311, "Venda: NFe: Carta de correção"},
      {50700, "Serviço: Ordens de serviço (Ótica): Módulo"},
      {60113, "Transporte: CTe: Anulação"},
      {70304, "Financeiro: Contas à receber: Pesquisadas, receber"},
      {71099, "Financeiro: Movimentação financeira: Total"},
      {19999, "Pessoa: Total"},
      {49999, "Venda: Total"},
      {89999, "Relatório: Total"},
      {90000, "Outro: Total"},
      {90001, "Sistema: Assistente de configuração"},
      {90009, "Sistema: Log"},
      {99999, "Sistema: Total"},  // last code
      // Not in the table: empty.
      {12345, ""},
      {10103, ""},  // Clientes has no Excluir
      {0, ""},
      {-1, ""},
      {80005, ""},  // report codes have no names of their own
      {99998, ""},
      {100000, ""},
  };
  // Any code the table does not hold, including report codes and values out of range, must give an
  // empty name.
  for (const auto& c : cases) EXPECT_EQ(NomeFromPermissao(c.code), c.name) << c.code;
}

TEST(NomeFromPermissaoTest, TableHoldsEveryCodeOnceInOrder) {
  // 665 codes from 10100 to 99999. Sorted order plus a set of the same size also rules out
  // duplicates.
  std::vector<int> codes = CodigosPermissao();
  ASSERT_EQ(codes.size(), 665u);
  EXPECT_EQ(codes.front(), 10100);
  EXPECT_EQ(codes.back(), 99999);
  EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
  EXPECT_EQ(std::set<int>(codes.begin(), codes.end()).size(), codes.size());
}

// Every section opens with "Módulo" (MSS00) and closes with "Total" (MSS99); every name
// begins with its module's name and fits the tables' 64-character column.
TEST(NomeFromPermissaoTest, SectionsOpenWithModuloAndCloseWithTotal) {
  // Indexed by code / 10000. Entry 0 is never used because the smallest code is 10100. 89999 falls
  // under index 8 ("Relatório") and 9xxxx codes under "Sistema", except 90000.
  const char* modulos[] = {"", "Pessoa", "Estoque", "Compra", "Venda", "Serviço",
                           "Transporte", "Financeiro", "Relatório", "Sistema"};
  std::set<int> secoes;
  for (int code : CodigosPermissao()) {
    std::string name = NomeFromPermissao(code);
    EXPECT_LE(Utf8Length(name), 64u) << code;
    int modulo = code / 10000;
    if (code == 90000) continue;  // "Outro"
    EXPECT_TRUE(StartsWith(name, std::string(modulos[modulo]) + ": ")) << code << " " << name;
    // A section is code / 100 within modules 1 to 7. Module totals such as 49999 are left out
    // because they belong to no section. For example, 40133 gives section 401, which must hold
    // 40100 "Módulo" and 40199 "Total".
    if (modulo <= 7 && code % 10000 != 9999) secoes.insert(code / 100);
  }
  // 58 sections are expected.
  EXPECT_EQ(secoes.size(), 58u);
  for (int secao : secoes) {
    EXPECT_TRUE(EndsWith(NomeFromPermissao(secao * 100), ": Módulo")) << secao;
    EXPECT_TRUE(EndsWith(NomeFromPermissao(secao * 100 + 99), ": Total")) << secao;
  }
  // A few sections counted by hand from the table.
  auto count = [](int secao) {
    // Counts the codes whose code / 100 equals the section, including its Módulo and Total
    // entries.
    int n = 0;
    for (int code : CodigosPermissao()) n += code / 100 == secao;
    return n;
  };
  EXPECT_EQ(count(101), 5);
  EXPECT_EQ(count(210), 30);
  EXPECT_EQ(count(302), 33);
  EXPECT_EQ(count(401), 33);
  EXPECT_EQ(count(710), 5);
}

// A report code is 8, then the action, then the report number in three digits. For example, ("84",
// 2) gives 8·2·084 = 82084 and ("7", 15) gives 8·15·007 = 815007. A leading space is accepted, but
// anything else that is not a plain non-negative integer gives 89999.
TEST(CodigoPermissaoRelatorioTest, EightActionAndReportInThreeDigits) {
  struct Case {
    const char* relatorio;
    int acao;
    int code;
  } cases[] = {
      {"5", 0, 80005},   {"005", 0, 80005}, {"84", 2, 82084},   {" 12", 3, 83012},
      {"7", 15, 815007}, {"abc", 1, 89999}, {"", 0, 89999},     {"1.5", 0, 89999},
      {"12x", 0, 89999}, {"-5", 0, 89999},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CodigoPermissaoRelatorio(c.relatorio, c.acao), c.code)
        << "'" << c.relatorio << "' " << c.acao;
}

// ---------------------------------------------------------------------------------------
// Checks and grants on a real database

class PermissaoTest : public ::testing::Test {
 protected:
  static constexpr int kUsuario = 5;
  static constexpr int kGrupo = 3;

  // Users 1, 5 and 6 are created active. User 1 acts as the supervisor in the tests below.
  void SetUp() override {
    for (int id : {1, kUsuario, 6})
      Dados().Execute("INSERT INTO USUARIOS (ID_PESSOA, LOGIN, ATIVO) VALUES (?, ?, 1)",
                      {id, "U" + std::to_string(id)});
    // The connection is opened the way a session start leaves it. Loading the equipment then
    // yields the key that audit rows must carry.
    Sessao().ConDADOS().Connect();  // as the session start leaves it
    ASSERT_TRUE(Sessao().Equipamento().DadosEquipamento());
    maquina_ = Sessao().Equipamento().EquiptoPC().IdEquipamento;
    ASSERT_GT(maquina_, 0);
  }

  TDataSession& Sessao() { return install_.Session(); }
  TDataSessionPermissao& Permissoes() { return Sessao().Permissoes(); }
  Connection& Dados() { return install_.Dados(); }

  // Loads the user into the session, as a login would; later checks and audit rows use this user.
  void Logado(int usuario) {
    Sessao().Usuario().DadosUsuario(usuario);
    ASSERT_EQ(Sessao().Usuario().IdUsuario(), usuario);
  }
  void ConcedeUsuario(int usuario, int code) {
    Dados().Execute("INSERT INTO USUARIO_PERMISSOES (ID_PESSOA, ID_PERMISSAO) VALUES (?, ?)",
                    {usuario, code});
  }
  void ConcedeGrupo(int grupo, int code) {
    Dados().Execute(
        "INSERT INTO SIS_GRUPO_USUARIO_PERMISSAO (ID_GRUPOUSUARIO, ID_PERMISSAO) VALUES (?, ?)",
        {grupo, code});
  }
  void Membro(int usuario, int grupo) {
    Dados().Execute("INSERT INTO USUARIO_GRUPO (ID_PESSOA, ID_GRUPOUSUARIO) VALUES (?, ?)",
                    {usuario, grupo});
  }
  // Clears every user and group grant, so one table row's grant cannot leak into the next case.
  void RevogaTudo() {
    Dados().Execute("DELETE FROM USUARIO_PERMISSOES");
    Dados().Execute("DELETE FROM SIS_GRUPO_USUARIO_PERMISSAO");
  }
  // Whether the column is NULL in the rows the condition selects (decided by the database).
  bool Nulo(const std::string& table, const std::string& column, const std::string& where) {
    // Counts matching rows where the column is NULL. The condition is put in parentheses, so a
    // condition containing OR still combines correctly with the AND.
    Dataset row = Linhas("SELECT COUNT(*) FROM " + table + " WHERE (" + where + ") AND " + column +
                         " IS NULL");
    return row.Field(0).AsInteger() > 0;
  }
  Dataset Linhas(const std::string& sql) {
    Dataset rows = Dados().Select(sql);
    rows.First();
    return rows;
  }
  // With PermissaoSolicitaSenha at 0, a missing permission is refused without asking for
  // authorization.
  void DesligaSolicitacao() {
    ASSERT_TRUE(Sessao().Parametros().GravaParametro("PermissaoSolicitaSenha", "0"));
  }

  testing::TestInstallation install_;
  int maquina_ = 0;
};

struct WildcardCase {
  int concedida;  // 0: nothing granted
  int verificada;
  bool permitido;
};

// The wildcards of section, module and everything, granted to the user or to a group of
// the user alike.
const WildcardCase kWildcards[] = {
    {40133, 40133, true},  {40133, 40134, false}, {40199, 40133, true},  {40199, 40101, true},
    {40199, 40233, false}, {40100, 40133, false}, {49999, 40133, true},  {49999, 40599, true},
    {49999, 30133, false}, {49999, 59999, false}, {99999, 10101, true},  {99999, 71099, true},
    {99999, 90001, true},  {0, 40133, false},     {40133, 12345, false}, {10101, 1101, false},
};

TEST_F(PermissaoTest, WildcardsGrantedToTheUser) {
  for (const auto& c : kWildcards) {
    RevogaTudo();
    if (c.concedida) ConcedeUsuario(kUsuario, c.concedida);
    // From the table: 40199 (a section total) allows any 401xx code but not 40233. 40100 (Módulo)
    // allows only itself. 49999 covers the whole of module 4 but not 30133 or 59999. 99999 allows
    // every code, including 90001. A grant never matches a code such as 12345 or 1101.
    EXPECT_EQ(Permissoes().PossuiPermissao(kUsuario, c.verificada), c.permitido)
        << c.concedida << " -> " << c.verificada;
    // User 6 has no grant, so every code is refused for them.
    EXPECT_FALSE(Permissoes().PossuiPermissao(6, c.verificada)) << "another user's grant";
  }
}

TEST_F(PermissaoTest, WildcardsGrantedToAGroupOfTheUser) {
  // Group 2 has no grants, so the check must look past the user's first group.
  Membro(kUsuario, 2);  // a first group without grants
  Membro(kUsuario, kGrupo);
  for (const auto& c : kWildcards) {
    RevogaTudo();
    if (c.concedida) ConcedeGrupo(kGrupo, c.concedida);
    EXPECT_EQ(Permissoes().PossuiPermissao(kUsuario, c.verificada), c.permitido)
        << c.concedida << " -> " << c.verificada;
    EXPECT_FALSE(Permissoes().PossuiPermissao(6, c.verificada)) << "not a member";
  }
  // The group path must leave its own log line.
  EXPECT_TRUE(NoLog("-Verifica: Grupo do usuário possúi permissão;"));
}

TEST_F(PermissaoTest, RefusalIsLogged) {
  EXPECT_FALSE(Permissoes().PossuiPermissao(kUsuario, 40133));
  EXPECT_TRUE(NoLog("DataSessionPermissao.PossuiPermissao = Não;"));
}

TEST_F(PermissaoTest, SupervisorIsAllowedEveryCodeWithoutAnyQuery) {
  // The supervisor, user 1, is allowed every code, even 12345, which has no name. No statement is
  // sent, by either call, and no audit row is written.
  Logado(1);
  Connection& con = Sessao().ConDADOS();
  for (int code : {10101, 71099, 99999, 12345}) {
    auto before = con.StatementsSent();
    EXPECT_TRUE(Permissoes().Permissao(code)) << code;
    EXPECT_EQ(con.StatementsSent(), before) << code;
    EXPECT_TRUE(Permissoes().PossuiPermissao(1, code)) << code;
    EXPECT_EQ(con.StatementsSent(), before) << code;
  }
  EXPECT_TRUE(Linhas("SELECT * FROM USUARIO_PERMISSAO_VERIFICADA").IsEmpty());
}

TEST_F(PermissaoTest, CheckOfTheDiscountLimitIsAuditedAlsoForTheSupervisor) {
  Logado(1);
  // 40133 is audited even for the supervisor. The operation and item come from the map of
  // identifiers, and DATAHORA is filled.
  EXPECT_TRUE(Permissoes().Permissao(40133, {{"ID_OPERACAO", 77}, {"ID_OPERITEM", 9}}));
  Dataset row = Linhas("SELECT * FROM USUARIO_PERMISSAO_VERIFICADA");
  ASSERT_EQ(row.RecordCount(), 1u);
  EXPECT_EQ(row.FieldByName("ID_PERMISSAO").AsInteger(), 40133);
  EXPECT_EQ(row.FieldByName("ID_USUARIO").AsInteger(), 1);
  EXPECT_EQ(row.FieldByName("ID_EQUIPAMENTO").AsInteger(), maquina_);
  EXPECT_EQ(row.FieldByName("ID_OPERACAO").AsInteger(), 77);
  EXPECT_EQ(row.FieldByName("ID_OPERITEM").AsInteger(), 9);
  EXPECT_FALSE(Nulo("USUARIO_PERMISSAO_VERIFICADA", "DATAHORA", "1 = 1"));
}

TEST_F(PermissaoTest, UserWithASectionGrantIsAllowedAndAudited) {
  Logado(kUsuario);
  ConcedeUsuario(kUsuario, 40199);
  // The operation key is given as text "12" and stored as the integer 12. 40101 is allowed through
  // the same section grant but is not audited.
  EXPECT_TRUE(Permissoes().Permissao(40133, {{"ID_OPERACAO", "12"}}));
  EXPECT_TRUE(Permissoes().Permissao(40101));
  Dataset row = Linhas("SELECT * FROM USUARIO_PERMISSAO_VERIFICADA");
  ASSERT_EQ(row.RecordCount(), 1u) << "only 40133 is audited";
  EXPECT_EQ(row.FieldByName("ID_USUARIO").AsInteger(), kUsuario);
  EXPECT_EQ(row.FieldByName("ID_OPERACAO").AsInteger(), 12);
  EXPECT_TRUE(Nulo("USUARIO_PERMISSAO_VERIFICADA", "ID_OPERITEM", "1 = 1"))
      << "missing item: 0, stored as NULL";
}

TEST_F(PermissaoTest, MissingPermissionAsksForAuthorizationWhichAServiceRefuses) {
  Logado(kUsuario);
  // With PermissaoSolicitaSenha at its default, a missing grant asks for authorization. The
  // service session refuses it, the code and its name are logged, no audit row is written, and the
  // parameter is created as "1".
  EXPECT_FALSE(Permissoes().Permissao(40133));
  EXPECT_TRUE(NoLog("-Executa: Solicitação da permissão de acesso;"));
  EXPECT_TRUE(NoLog("DataSessionPermissao.SolicitaPermissaoLogin:"));
  EXPECT_TRUE(NoLog("-Permissao = 40133 - Venda: Pedidos de venda: Limite de desconto 3;"));
  EXPECT_TRUE(NoLog("DataSessionPermissao.SolicitaPermissaoLogin = Não;"));
  EXPECT_TRUE(NoLog("DataSessionPermissao.Permissao = Não;"));
  EXPECT_TRUE(Linhas("SELECT * FROM USUARIO_PERMISSAO_VERIFICADA").IsEmpty());
  EXPECT_EQ(Sessao().Parametros().Parametro("PermissaoSolicitaSenha", 9).AsString(), "1")
      << "the parameter is created with its default";
}

TEST_F(PermissaoTest, WithoutPasswordRequestsAMissingPermissionIsRefusedAtOnce) {
  Logado(kUsuario);
  DesligaSolicitacao();
  EXPECT_FALSE(Permissoes().Permissao(40133));
  EXPECT_TRUE(NoLog("DataSessionPermissao.Permissao = Não;"));
  // With the request turned off, the log has no authorization step at all.
  EXPECT_FALSE(NoLog("SolicitaPermissaoLogin")) << "no authorization is asked for";
}

TEST_F(PermissaoTest, ServiceUserHoldsNothing) {
  // User 0, the services' user, holds no permission.
  Logado(0);
  DesligaSolicitacao();
  EXPECT_FALSE(Permissoes().Permissao(10101));
}

TEST_F(PermissaoTest, ReportPermissionsKnowNoSectionWildcardNorSupervisor) {
  struct Case {
    int concedida;
    const char* relatorio;
    int acao;
    bool permitido;
  } cases[] = {
      {80005, "5", 0, true},     {80005, "5", 1, false},  {80005, "abc", 0, false},
      {89999, "abc", 0, true},   {89999, "84", 15, true}, {80099, "5", 0, false},
      {99999, "12", 3, true},    {40199, "5", 0, false},  {0, "5", 0, false},
  };
  // Cases: 80005 allows only report "5" with action 0. 89999 allows every report code, including
  // 89999 itself for "abc" and 815084. 80099 is no wildcard. 99999 also covers reports, but the
  // section total 40199 does not.
  for (const auto& c : cases) {
    RevogaTudo();
    if (c.concedida) ConcedeUsuario(kUsuario, c.concedida);
    EXPECT_EQ(Permissoes().PossuiPermissaoRelatorio(kUsuario, c.relatorio, c.acao), c.permitido)
        << c.concedida << " -> " << c.relatorio << "/" << c.acao;
  }
  RevogaTudo();
  // This overload takes a built report code, and user 1 gets no shortcut here.
  EXPECT_FALSE(Permissoes().PossuiPermissaoRelatorio(1, 80005)) << "no supervisor shortcut";
  Membro(kUsuario, kGrupo);
  ConcedeGrupo(kGrupo, 81012);
  // A group grant counts too, but only for its exact code.
  EXPECT_TRUE(Permissoes().PossuiPermissaoRelatorio(kUsuario, 81012));
  EXPECT_FALSE(Permissoes().PossuiPermissaoRelatorio(kUsuario, 81013));
}

TEST_F(PermissaoTest, PermissaoRelatorioChecksTheSessionUser) {
  Logado(kUsuario);
  DesligaSolicitacao();
  ConcedeUsuario(kUsuario, 82084);
  // The code is built from the session user's grants: ("84", 2) gives 82084, which is granted, and
  // ("84", 3) gives 83084, which is not.
  EXPECT_TRUE(Permissoes().PermissaoRelatorio("84", 2));
  EXPECT_FALSE(Permissoes().PermissaoRelatorio("84", 3));
  Logado(1);
  // The supervisor passes because PermissaoRelatorio goes through Permissao, unlike
  // PossuiPermissaoRelatorio.
  EXPECT_TRUE(Permissoes().PermissaoRelatorio("1", 0)) << "the check goes through Permissao";
}

TEST_F(PermissaoTest, AddingAPermissionToAPersonOnlyOnce) {
  Logado(kUsuario);
  const std::string nome = NomeFromPermissao(30109);  // holds double quotes
  EXPECT_TRUE(Permissoes().AdicionaPermissaoPessoa(6, 30109, nome));
  // A second grant of the same code to the same person returns false and leaves the stored name as
  // it was.
  EXPECT_FALSE(Permissoes().AdicionaPermissaoPessoa(6, 30109, "O'Outro nome"));
  Dataset row = Linhas("SELECT * FROM USUARIO_PERMISSOES");
  ASSERT_EQ(row.RecordCount(), 1u);
  EXPECT_EQ(row.FieldByName("ID_PESSOA").AsInteger(), 6);
  EXPECT_EQ(row.FieldByName("ID_PERMISSAO").AsInteger(), 30109);
  EXPECT_EQ(row.FieldByName("PERMISSAO").AsString(), nome) << "the second call wrote nothing";
  // The row records who granted it (the session user) and from which machine.
  EXPECT_EQ(row.FieldByName("ID_LOGIN").AsInteger(), kUsuario);
  EXPECT_EQ(row.FieldByName("ID_EQUIPAMENTO").AsInteger(), maquina_);
  EXPECT_FALSE(Nulo("USUARIO_PERMISSOES", "CRIADO", "1 = 1"));
  EXPECT_TRUE(Permissoes().PossuiPermissao(6, 30109));

  // The 77-character name ("O'Neil " is 7 characters, plus 70 x's) is cut to 64: 7 + 57.
  EXPECT_TRUE(Permissoes().AdicionaPermissaoPessoa(6, 30110, "O'Neil " + std::string(70, 'x')));
  EXPECT_EQ(Linhas("SELECT PERMISSAO FROM USUARIO_PERMISSOES WHERE ID_PERMISSAO = 30110")
                .FieldByName("PERMISSAO").AsString(),
            "O'Neil " + std::string(57, 'x'))
      << "the column holds 64 characters";
}

TEST_F(PermissaoTest, AddingAPermissionToGroups) {
  Logado(kUsuario);
  // The quote in the name is stored as it is, along with the granting user and machine.
  EXPECT_TRUE(Permissoes().AdicionaPermissaoGrupo(9, 40133, "D'Ávila"));
  Dataset row = Linhas("SELECT * FROM SIS_GRUPO_USUARIO_PERMISSAO");
  ASSERT_EQ(row.RecordCount(), 1u);
  EXPECT_EQ(row.FieldByName("ID_GRUPOUSUARIO").AsInteger(), 9);
  EXPECT_EQ(row.FieldByName("PERMISSAO").AsString(), "D'Ávila");
  EXPECT_EQ(row.FieldByName("ID_LOGIN").AsInteger(), kUsuario);
  EXPECT_EQ(row.FieldByName("ID_EQUIPAMENTO").AsInteger(), maquina_);

  Membro(6, 3);
  Membro(6, 4);
  // The grant goes to each group the person belongs to (3 and 4), with the code's table name. User
  // 6 then holds it through those groups.
  EXPECT_TRUE(Permissoes().AdicionaPermissaoGruposPessoa(6, 20101, NomeFromPermissao(20101)));
  Dataset grupos = Linhas(
      "SELECT ID_GRUPOUSUARIO, PERMISSAO FROM SIS_GRUPO_USUARIO_PERMISSAO WHERE ID_PERMISSAO = "
      "20101 ORDER BY ID_GRUPOUSUARIO");
  ASSERT_EQ(grupos.RecordCount(), 2u);
  EXPECT_EQ(grupos.FieldByName("ID_GRUPOUSUARIO").AsInteger(), 3);
  EXPECT_EQ(grupos.FieldByName("PERMISSAO").AsString(), "Estoque: Produtos: Adicionar");
  grupos.Next();
  EXPECT_EQ(grupos.FieldByName("ID_GRUPOUSUARIO").AsInteger(), 4);
  EXPECT_TRUE(Permissoes().PossuiPermissao(6, 20101));

  // A person with no groups gets true and nothing is written.
  EXPECT_TRUE(Permissoes().AdicionaPermissaoGruposPessoa(kUsuario, 20102, "x"))
      << "a person without groups";
  EXPECT_TRUE(Linhas("SELECT * FROM SIS_GRUPO_USUARIO_PERMISSAO WHERE ID_PERMISSAO = 20102")
                  .IsEmpty());
}

TEST_F(PermissaoTest, GrantedPermissionsAreAuditedWithNullForMissingIdentifiers) {
  Logado(kUsuario);
  // The arguments are person, code, item, operation and an added flag: 15 is stored as ID_OPERITEM
  // and 300 as ID_OPERACAO. In the second call, person 0, item 0 and operation -1 are all stored
  // as NULL.
  EXPECT_TRUE(Permissoes().RegistraPermissaoConcedida(6, 40133, 15, 300, true));
  EXPECT_TRUE(Permissoes().RegistraPermissaoConcedida(0, 40134, 0, -1, false));
  Dataset rows = Linhas("SELECT * FROM USUARIO_PERMISSOES_CONCEDIDAS ORDER BY ID_PERMISSAO");
  ASSERT_EQ(rows.RecordCount(), 2u);
  EXPECT_EQ(rows.FieldByName("ID_PESSOA").AsInteger(), 6);
  EXPECT_EQ(rows.FieldByName("ADICIONADA").AsInteger(), 1);
  EXPECT_EQ(rows.FieldByName("ID_OPERACAO").AsInteger(), 300);
  EXPECT_EQ(rows.FieldByName("ID_OPERITEM").AsInteger(), 15);
  EXPECT_EQ(rows.FieldByName("ID_LOGIN").AsInteger(), kUsuario);
  EXPECT_EQ(rows.FieldByName("ID_EQUIPAMENTO").AsInteger(), maquina_);
  rows.Next();
  EXPECT_EQ(rows.FieldByName("ADICIONADA").AsInteger(), 0);
  const std::string tabela = "USUARIO_PERMISSOES_CONCEDIDAS";
  for (const char* column : {"ID_PESSOA", "ID_OPERACAO", "ID_OPERITEM"}) {
    EXPECT_FALSE(Nulo(tabela, column, "ID_PERMISSAO = 40133")) << column;
    EXPECT_TRUE(Nulo(tabela, column, "ID_PERMISSAO = 40134")) << column;
  }
  for (const char* column : {"DATAHORA", "CRIADO", "ID_LOGIN", "ID_EQUIPAMENTO"})
    EXPECT_FALSE(Nulo(tabela, column, "1 = 1")) << column;

  // The lookup needs both the code and the operation to match a recorded grant.
  EXPECT_TRUE(Permissoes().PermissaoConcedidaOperacao(40133, 300));
  EXPECT_FALSE(Permissoes().PermissaoConcedidaOperacao(40133, 301));
  EXPECT_FALSE(Permissoes().PermissaoConcedidaOperacao(40134, 300));
  EXPECT_TRUE(NoLog("-Registra permissão concedida;"));
}

TEST_F(PermissaoTest, VerifiedPermissionsAreAuditedWithNullForMissingIdentifiers) {
  Logado(0);  // the services' user
  // With user 0 and zero identifiers, the user, operation and item are all stored as NULL, while
  // the machine key and DATAHORA are still filled.
  EXPECT_TRUE(Permissoes().RegistraPermissaoVerificada(0, 40133, 0, 0));
  Dataset row = Linhas("SELECT * FROM USUARIO_PERMISSAO_VERIFICADA");
  ASSERT_EQ(row.RecordCount(), 1u);
  EXPECT_EQ(row.FieldByName("ID_PERMISSAO").AsInteger(), 40133);
  for (const char* column : {"ID_USUARIO", "ID_OPERACAO", "ID_OPERITEM"})
    EXPECT_TRUE(Nulo("USUARIO_PERMISSAO_VERIFICADA", column, "1 = 1")) << column;
  EXPECT_EQ(row.FieldByName("ID_EQUIPAMENTO").AsInteger(), maquina_);
  EXPECT_FALSE(Nulo("USUARIO_PERMISSAO_VERIFICADA", "DATAHORA", "1 = 1"));
  EXPECT_TRUE(NoLog("-Registra permissão verificada;"));
}

TEST_F(PermissaoTest, AuthorizationRequestsAreRefusedWithoutBlocking) {
  // In this session every request, including one for code 0 and the administrator request, returns
  // false without waiting for input.
  EXPECT_FALSE(Permissoes().SolicitaPermissaoLogin(40133, false));
  EXPECT_FALSE(Permissoes().SolicitaPermissaoLogin(0, false));
  EXPECT_FALSE(Permissoes().SolicitaPermissaoAdmin());
  EXPECT_TRUE(NoLog("-Permissao = Permissão de administrador;"));
  EXPECT_TRUE(NoLog("DataSessionPermissao.SolicitaPermissaoAdmin = Não;"));
}

TEST_F(PermissaoTest, StoredNamesAreRewrittenFromTheCodeTable) {
  Dados().Execute("INSERT INTO USUARIO_PERMISSOES (ID_PESSOA, ID_PERMISSAO, PERMISSAO) "
                  "VALUES (5, 40133, 'antigo')");
  Dados().Execute("INSERT INTO USUARIO_PERMISSOES (ID_PESSOA, ID_PERMISSAO, PERMISSAO) "
                  "VALUES (6, 40133, 'outro')");
  Dados().Execute("INSERT INTO USUARIO_PERMISSOES (ID_PESSOA, ID_PERMISSAO, PERMISSAO) "
                  "VALUES (6, 12345, 'sem nome')");
  Dados().Execute("INSERT INTO SIS_GRUPO_USUARIO_PERMISSAO (ID_GRUPOUSUARIO, ID_PERMISSAO, "
                  "PERMISSAO) VALUES (3, 30109, 'antigo')");
  // Rewrites PERMISSAO in both tables from the code table. A code it does not know (12345) gets an
  // empty name, and ORDER BY 1 puts that row first.
  EXPECT_TRUE(Permissoes().AtualizacaoBase2023270());
  Dataset users = Linhas("SELECT ID_PERMISSAO, PERMISSAO FROM USUARIO_PERMISSOES ORDER BY 1, 2");
  ASSERT_EQ(users.RecordCount(), 3u);
  EXPECT_EQ(users.FieldByName("PERMISSAO").AsString(), "") << "a code the table does not know";
  users.Next();
  EXPECT_EQ(users.FieldByName("PERMISSAO").AsString(), NomeFromPermissao(40133));
  users.Next();
  EXPECT_EQ(users.FieldByName("PERMISSAO").AsString(), NomeFromPermissao(40133));
  EXPECT_EQ(Linhas("SELECT PERMISSAO FROM SIS_GRUPO_USUARIO_PERMISSAO")
                .FieldByName("PERMISSAO").AsString(),
            "Compra: MDe: Manifestar \"Ciência da operação\"");
}

}  // namespace
}  // namespace velkor
