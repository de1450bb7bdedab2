// The session's records of this machine, the application, the company and the user, on
// real databases made fresh from the suite schema.

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "common/base64.h"
#include "common/clock.h"
#include "common/folders.h"
#include "common/log.h"
#include "common/machine.h"
#include "common/utf8.h"
#include "session/aplicativo.h"
#include "session/empresa.h"
#include "session/equipamento.h"
#include "session/parametro.h"
#include "session/session.h"
#include "session/usuario.h"
#include "support/test_installation.h"

namespace velkor {
namespace {

using testing::ReadFileBytes;
using testing::TestInstallation;

// Reads the whole of today's log and converts it from Windows-1252 to UTF-8. The conversion lets
// it be searched with the UTF-8 literals used in these tests.
std::string LogDoDia() {
  return Windows1252ToUtf8(ReadFileBytes(CaminhoLog(Now())));
}

// The log written since the mark (the day's file is shared by the whole test process).
std::string LogDesde(std::size_t marca) { return LogDoDia().substr(marca); }

// Returns the current length of today's log, to serve as the offset for LogDesde. Logging an empty
// line first ensures there is a file to measure.
std::size_t MarcaLog() {
  AdicionaLog("");  // makes sure the day's file exists
  return LogDoDia().size();
}

Dataset Consulta(TestInstallation& install, const std::string& sql) {
  return install.Dados().Select(sql);
}

// Returns the first column of the first row, or a default Variant when the query returns no rows.
Variant Valor(TestInstallation& install, const std::string& sql) {
  Dataset rows = Consulta(install, sql);
  if (rows.IsEmpty()) return {};
  rows.First();
  return rows.Field(0);
}

// A password in the form the desktop programs store it. Below 16 characters nothing of it
// is enciphered, so the stored form is the Base64 of its UTF-16 text.
std::string SenhaArmazenada(const std::string& senha) {
  // For example, "ab" becomes the UTF-16LE bytes 61 00 62 00, which encode to the Base64 text
  // "YQBiAA==".
  return Base64Encode(Utf8ToUtf16Le(senha));
}

// ---- Machine ------------------------------------------------------------------------------

class EquipamentoTest : public ::testing::Test {
 protected:
  TDataSession& Sessao() { return install_.Session(); }
  // The machine record is owned by the session, so these tests check it through the session.
  TDataSessionEquipamento& Equipamento() { return Sessao().Equipamento(); }
  // The session's main connection is open at registration time (the parameters opened it).
  void Conecta() { Sessao().ConDADOS().Connect(); }

  TestInstallation install_;
};

// The first call inserts one CONFIG_EQUIPAMENTO row and one CONFIG_EQUIPAMENTO_PC row with the
// same ID_CONFIGEQUIP. PC_CODIGO holds the C: volume serial, which is what a later call matches
// on.
TEST_F(EquipamentoTest, FirstSessionRegistersTheMachineAndLaterSessionsUpdateIt) {
  Conecta();
  ASSERT_TRUE(Equipamento().DadosEquipamento());
  const TEquipamentoPC& pc = Equipamento().EquiptoPC();
  int id = pc.IdEquipamento;
  EXPECT_GT(id, 0);
  EXPECT_EQ(pc.Nome, NomeMaquina());
  EXPECT_EQ(pc.IPv4, IPv4Maquina());
  EXPECT_EQ(pc.Volume, SerialVolume("C"));
  EXPECT_TRUE(pc.Servidor) << "the session opens DADOS.FDB of this machine";

  Dataset equip = Consulta(install_, "SELECT * FROM CONFIG_EQUIPAMENTO");
  ASSERT_EQ(equip.RecordCount(), 1u);
  equip.First();
  EXPECT_EQ(equip.FieldByName("ID_CONFIGEQUIP").AsInteger(), id);
  EXPECT_EQ(equip.FieldByName("TP_EQUIPAMENTO").AsInteger(), 1);
  EXPECT_EQ(equip.FieldByName("ATIVO").AsInteger(), 1);
  EXPECT_EQ(equip.FieldByName("DESCRICAO").AsString(), NomeMaquina());
  Dataset equipPC = Consulta(install_, "SELECT * FROM CONFIG_EQUIPAMENTO_PC");
  ASSERT_EQ(equipPC.RecordCount(), 1u);
  equipPC.First();
  EXPECT_EQ(equipPC.FieldByName("ID_CONFIGEQUIP").AsInteger(), id);
  EXPECT_EQ(equipPC.FieldByName("SERVIDOR").AsInteger(), 1);
  EXPECT_EQ(equipPC.FieldByName("PC_NOME").AsString(), NomeMaquina());
  EXPECT_EQ(equipPC.FieldByName("PC_CODIGO").AsString(), SerialVolume("C"));
  EXPECT_EQ(equipPC.FieldByName("PC_IPV4").AsString(), IPv4Maquina());

  // The machine was renamed (and lost its mark) in the meantime: the next session start
  // finds it by its serial and brings its rows up to date.
  install_.Dados().Execute("UPDATE CONFIG_EQUIPAMENTO SET DESCRICAO = 'ANTIGO'");
  // Stale name, address and server flag; all of them must be overwritten, not duplicated.
  install_.Dados().Execute(
      "UPDATE CONFIG_EQUIPAMENTO_PC SET PC_NOME = 'ANTIGO', PC_IPV4 = '10.0.0.9', SERVIDOR = 0");
  // The mark is taken after the first registration, so only the second call's messages are
  // searched.
  std::size_t marca = MarcaLog();
  // The same id comes back and both tables still hold one row each. The row is found by its serial
  // and updated in place.
  ASSERT_TRUE(Equipamento().DadosEquipamento());
  EXPECT_EQ(Equipamento().EquiptoPC().IdEquipamento, id);
  EXPECT_EQ(Valor(install_, "SELECT COUNT(*) FROM CONFIG_EQUIPAMENTO").AsInteger(), 1);
  EXPECT_EQ(Valor(install_, "SELECT COUNT(*) FROM CONFIG_EQUIPAMENTO_PC").AsInteger(), 1);
  EXPECT_EQ(Valor(install_, "SELECT DESCRICAO FROM CONFIG_EQUIPAMENTO").AsString(), NomeMaquina());
  EXPECT_EQ(Valor(install_, "SELECT PC_NOME FROM CONFIG_EQUIPAMENTO_PC").AsString(), NomeMaquina());
  EXPECT_EQ(Valor(install_, "SELECT PC_IPV4 FROM CONFIG_EQUIPAMENTO_PC").AsString(), IPv4Maquina());
  EXPECT_EQ(Valor(install_, "SELECT SERVIDOR FROM CONFIG_EQUIPAMENTO_PC").AsInteger(), 1);
  std::string log = LogDesde(marca);
  EXPECT_NE(log.find("-Atualiza registro do equipamento;"), std::string::npos);
  EXPECT_NE(log.find("IdEquipamento = " + std::to_string(id) + ";"), std::string::npos);
}

// Two foreign rows claim SERVIDOR = 1. After registration, exactly one row is marked, and it is
// this machine's.
TEST_F(EquipamentoTest, TwoMachinesMarkedAsServerAreBothClearedBeforeTheOwnRowIsMarked) {
  install_.Dados().Execute(
      "INSERT INTO CONFIG_EQUIPAMENTO_PC (ID_CONFIGEQUIP,SERVIDOR,PC_NOME,PC_CODIGO,PC_IPV4) "
      "VALUES (101,1,'PC-A','AAAA0001','10.0.0.1')");
  install_.Dados().Execute(
      "INSERT INTO CONFIG_EQUIPAMENTO_PC (ID_CONFIGEQUIP,SERVIDOR,PC_NOME,PC_CODIGO,PC_IPV4) "
      "VALUES (102,1,'PC-B','AAAA0002','10.0.0.2')");
  Conecta();
  ASSERT_TRUE(Equipamento().DadosEquipamento());
  Dataset servidores = Consulta(
      install_, "SELECT ID_CONFIGEQUIP FROM CONFIG_EQUIPAMENTO_PC WHERE SERVIDOR = 1");
  ASSERT_EQ(servidores.RecordCount(), 1u);
  servidores.First();
  EXPECT_EQ(servidores.Field(0).AsInteger(), Equipamento().EquiptoPC().IdEquipamento);
}

// With a remote connection, this machine records SERVIDOR = 0 and leaves the single foreign mark
// (row 101) untouched.
TEST_F(EquipamentoTest, OneOtherServerMarkStaysWhenThisMachineDoesNotHoldTheDatabase) {
  install_.Dados().Execute(
      "INSERT INTO CONFIG_EQUIPAMENTO_PC (ID_CONFIGEQUIP,SERVIDOR,PC_NOME,PC_CODIGO,PC_IPV4) "
      "VALUES (101,1,'PC-A','AAAA0001','10.0.0.1')");
  Conecta();
  // From here on the main connection counts as one to another machine's server.
  Sessao().ConDADOS().Params().Protocol = "TCPIP";
  Sessao().ConDADOS().Params().Server = "servidor-central.invalid";
  ASSERT_TRUE(Equipamento().DadosEquipamento());
  EXPECT_FALSE(Equipamento().EquiptoPC().Servidor);
  EXPECT_EQ(Valor(install_, "SELECT SERVIDOR FROM CONFIG_EQUIPAMENTO_PC WHERE PC_CODIGO = '" +
                                SerialVolume("C") + "'")
                .AsInteger(),
            0);
  EXPECT_EQ(Valor(install_, "SELECT SERVIDOR FROM CONFIG_EQUIPAMENTO_PC WHERE ID_CONFIGEQUIP = 101")
                .AsInteger(),
            1);
}

// Conecta is skipped here. The call fails, logs the missing connection, leaves IdEquipamento at 0
// and writes no row.
TEST_F(EquipamentoTest, WithoutAnOpenConnectionNothingIsRegistered) {
  std::size_t marca = MarcaLog();
  EXPECT_FALSE(Equipamento().DadosEquipamento());
  EXPECT_EQ(Equipamento().EquiptoPC().IdEquipamento, 0);
  EXPECT_NE(LogDesde(marca).find("-Sem conexão ao banco de dados;"), std::string::npos);
  EXPECT_EQ(Valor(install_, "SELECT COUNT(*) FROM CONFIG_EQUIPAMENTO_PC").AsInteger(), 0);
}

// Serial lists are compared without regard to case or the blanks after commas. The web-server case
// stores this volume in lower case after ", ".
TEST_F(EquipamentoTest, MakersMachinesAreRecognisedByTheirConfiguredSerials) {
  const std::string volume = SerialVolume("C");
  // The cases rely on 8-character serials such as "0000AAAA"; a different length would make them
  // meaningless.
  ASSERT_EQ(volume.size(), 8u);
  struct Case {
    const char* why;
    std::string servidoresWeb, terminalSuporte;
    bool servidorWeb, terminal;
  };
  const Case cases[] = {
      {"no serials configured", "", "", false, false},
      {"one of the web servers", "0000AAAA, " + LowerCase(volume) + ",0000BBBB", "", true, false},
      {"the support terminal", "0000AAAA", volume, false, true},
      {"other machines' serials", "0000AAAA", "0000BBBB", false, false},
  };
  for (const Case& c : cases) {
    // The ini file is rewritten before each case. Each round then connects and registers again, so
    // the flags reflect the new serials.
    install_.WriteConfigIni("[INSTALACAO]\r\nSerialServidorWeb=" + c.servidoresWeb +
                            "\r\nSerialTerminalSuporte=" + c.terminalSuporte + "\r\n");
    Conecta();
    ASSERT_TRUE(Equipamento().DadosEquipamento()) << c.why;
    EXPECT_EQ(Equipamento().EquiptoPC().ServidorWeb, c.servidorWeb) << c.why;
    EXPECT_EQ(Equipamento().EquiptoPC().TerminalSuporte, c.terminal) << c.why;
  }
}

TEST(BancoDadosNestaMaquina, LocalFileOrAServerNamingThisMachine) {
  struct Case {
    std::string protocol, server;
    bool local;
  };
  const Case cases[] = {
      {"Local", "", true},
      {"local", "outra-maquina", true},
      {"TCPIP", "", true},
      {"TCPIP", "localhost", true},
      {"TCPIP", "127.0.0.1/3050", true},
      {"TCPIP", UpperCase(NomeMaquina()), true},
      {"TCPIP", "outra-maquina", false},
      {"TCPIP", "10.255.255.254", false},
  };
  for (const Case& c : cases) {
    ConnectionParams params;
    params.Protocol = c.protocol;
    params.Server = c.server;
    EXPECT_EQ(BancoDadosNestaMaquina(params), c.local) << c.protocol << " " << c.server;
  }
}

// ---- Application --------------------------------------------------------------------------

TEST(Aplicativo, DescribesTheRunningExecutable) {
  TestInstallation install;
  TDataSessionAplicativo& aplicativo = install.Session().Aplicativo();
  EXPECT_TRUE(aplicativo.DadosAplicativo());
  const TArquivo& exe = aplicativo.Executavel();
  EXPECT_EQ(exe.Nome, NomeExecutavel());
  EXPECT_EQ(exe.Caminho, install.ExecDir());
  // The version holds digits only, and File64 stays empty: nothing of the executable's content is
  // loaded.
  EXPECT_EQ(OnlyDigits(exe.Versao), exe.Versao);
  EXPECT_TRUE(exe.File64.empty());
}

// ---- Company and user (demo data: company 1 in Brasília, users 1 and 4) -------------------

class RegistrosDemoTest : public ::testing::Test {
 protected:
  RegistrosDemoTest() : install_(true) {}
  TDataSession& Sessao() { return install_.Session(); }
  TDataSessionEmpresa& Empresa() { return Sessao().Empresa(); }
  TDataSessionUsuario& Usuario() { return Sessao().Usuario(); }

  TestInstallation install_;
};

// SessionStart loads company 1 and person 0. Person 0 has no USUARIOS row, so the user id stays 0,
// the name is SISTEMA, it counts as a first access, and there is no password.
TEST_F(RegistrosDemoTest, SessionStartLoadsCompanyOneAndUserZero) {
  ASSERT_TRUE(Sessao().SessionStart());
  EXPECT_GT(Sessao().Equipamento().EquiptoPC().IdEquipamento, 0);
  EXPECT_FALSE(Sessao().Aplicativo().Executavel().Caminho.empty());
  EXPECT_EQ(Empresa().IdPessoa(), 1);
  EXPECT_EQ(Usuario().IdPessoa(), 0);
  EXPECT_EQ(Usuario().IdUsuario(), 0) << "person 0 has no user row";
  EXPECT_EQ(Usuario().Nome(), "SISTEMA");
  EXPECT_TRUE(Usuario().PrimeiroAcesso());
  EXPECT_FALSE(Usuario().PossuiSenha());
}

TEST_F(RegistrosDemoTest, CompanyOneWithItsMunicipalityAndRegistration) {
  // The PESSOA_REGISTRO row is the source of IdwPessoa.
  install_.Dados().Execute(
      "INSERT INTO PESSOA_REGISTRO (ID_PESSOA, IDW_PESSOA) VALUES (1, 'W-000123')");
  ASSERT_TRUE(Empresa().DadosEmpresa(1));
  EXPECT_EQ(Empresa().IdPessoa(), 1);
  EXPECT_EQ(Empresa().CNPJCPF(), "12345678000195");
  EXPECT_EQ(Empresa().IE(), "0712345600118");
  EXPECT_EQ(Empresa().Nome(), "LOJA CENTRAL DEMONSTRAÇÃO LTDA");
  EXPECT_EQ(Empresa().Fantasia(), "Loja Central");
  EXPECT_EQ(Empresa().UF(), "DF") << "from CIDADES, by the company's CMUN";
  EXPECT_EQ(Empresa().IdEstado(), 53);
  EXPECT_EQ(Empresa().IdwPessoa(), "W-000123");
  EXPECT_EQ(Empresa().IdEmpresa(), 1);
  EXPECT_EQ(Empresa().CRT(), 1);
  EXPECT_EQ(Empresa().Endereco(), "");
  EXPECT_EQ(Empresa().Telefone(), "");
  EXPECT_EQ(Empresa().Email(), "");

  // Changing PESSOAS leaves the loaded copy as it was; only AtualizaDados reloads it.
  install_.Dados().Execute("UPDATE PESSOAS SET XNOME = 'NOVA RAZÃO' WHERE ID_PESSOA = 1");
  EXPECT_EQ(Empresa().Nome(), "LOJA CENTRAL DEMONSTRAÇÃO LTDA") << "an in-memory copy";
  ASSERT_TRUE(Empresa().AtualizaDados());
  EXPECT_EQ(Empresa().Nome(), "NOVA RAZÃO");
}

// An unknown id still returns true. It clears the fields that the earlier load of company 1 had
// filled.
TEST_F(RegistrosDemoTest, UnknownPersonLeavesAnEmptyRecord) {
  ASSERT_TRUE(Empresa().DadosEmpresa(1));
  ASSERT_TRUE(Empresa().DadosEmpresa(999));
  EXPECT_EQ(Empresa().IdPessoa(), 0);
  EXPECT_EQ(Empresa().Nome(), "");
  EXPECT_EQ(Empresa().UF(), "");
  EXPECT_EQ(Empresa().IdEstado(), 0);
  EXPECT_EQ(Empresa().IdEmpresa(), 0);
}

// When MatrizBancoUnico is missing or holds anything but "1", the list is the person's IdEmpresa,
// which is 1 for company 1 and 0 for person 2. With "1" the list is built from the loaded
// EMITENTES rows, and person 2 has none, so it is empty. A missing parameter row is inserted with
// "0".
TEST_F(RegistrosDemoTest, IdEmpresaListaFollowsMatrizBancoUnico) {
  struct Case {
    const char* why;
    int empresa;
    const char* matriz;  // nullptr: the parameter is not there
    std::string lista;
  };
  // Without AutoRefresh, the parameter rows changed between rounds could be answered from the
  // cache.
  Sessao().Parametros().AutoRefresh = true;  // the rows change under the cache
  const Case cases[] = {
      {"unset: the company's own identifier", 1, nullptr, "1"},
      {"off", 1, "0", "1"},
      {"on: the loaded EMITENTES rows", 1, "1", "1"},
      {"a person that is no emitter, off", 2, "0", "0"},
      {"a person that is no emitter, on: no rows", 2, "1", ""},
      {"a switch holding text counts as off", 2, "sim", "0"},
  };
  for (const Case& c : cases) {
    // The row is deleted every round, so the nullptr case really finds no parameter.
    install_.Dados().Execute("DELETE FROM CONFIG_PARAMETRO WHERE PARAMETRO = 'MatrizBancoUnico'");
    if (c.matriz)
      install_.Dados().Execute(
          "INSERT INTO CONFIG_PARAMETRO (PARAMETRO, VALOR) VALUES ('MatrizBancoUnico', ?)",
          {c.matriz});
    ASSERT_TRUE(Empresa().DadosEmpresa(c.empresa)) << c.why;
    EXPECT_EQ(Empresa().IdEmpresaLista(), c.lista) << c.why;
    EXPECT_EQ(Valor(install_, "SELECT VALOR FROM CONFIG_PARAMETRO WHERE PARAMETRO = "
                              "'MatrizBancoUnico'")
                  .AsString(),
              c.matriz ? c.matriz : "0")
        << c.why << ": a missing parameter is created with its default";
  }
}

// " 2 , 999" loads person 2 and ignores the unknown 999; blanks are tolerated. IdEmpresa stays 1
// because the list form does not reload EMITENTES.
TEST_F(RegistrosDemoTest, CompanyFromAListOfIdentifiers) {
  ASSERT_TRUE(Empresa().DadosEmpresa(1));
  ASSERT_TRUE(Empresa().DadosEmpresa(" 2 , 999"));
  EXPECT_EQ(Empresa().IdPessoa(), 2);
  EXPECT_EQ(Empresa().Nome(), "MARIA DA SILVA SANTOS");
  EXPECT_EQ(Empresa().UF(), "GO");
  EXPECT_EQ(Empresa().IdEmpresa(), 1) << "the list form leaves EMITENTES as they were";

  // Each malformed list returns false and leaves person 2 loaded. The unchanged count of 6 in
  // PESSOAS shows that none of the text was run as SQL.
  for (const char* lista : {"", "2,", "2) OR (1=1", "2;DELETE FROM PESSOAS", "abc"}) {
    EXPECT_FALSE(Empresa().DadosEmpresa(std::string(lista))) << lista;
    EXPECT_EQ(Empresa().IdPessoa(), 2) << lista;
  }
  EXPECT_EQ(Valor(install_, "SELECT COUNT(*) FROM PESSOAS").AsInteger(), 6);
}

// Setting FIRST_ACCESS makes PrimeiroAcesso false, and the stored password makes PossuiSenha true.
// Loading person 0 afterwards clears the login.
TEST_F(RegistrosDemoTest, UserRecordOfAUserWithRow) {
  install_.Dados().Execute(
      "UPDATE USUARIOS SET FIRST_ACCESS = CURRENT_TIMESTAMP, SENHA = ? WHERE ID_PESSOA = 4",
      {SenhaArmazenada("segredo")});
  ASSERT_TRUE(Usuario().DadosUsuario(4));
  EXPECT_EQ(Usuario().IdUsuario(), 4);
  EXPECT_EQ(Usuario().IdPessoa(), 4);
  EXPECT_EQ(Usuario().Login(), "CARLOS");
  EXPECT_EQ(Usuario().Nome(), "CARLOS SOUZA");
  EXPECT_EQ(Usuario().Fantasia(), "Carlos");
  EXPECT_EQ(Usuario().CNPJCPF(), "52998224725");
  EXPECT_EQ(Usuario().IdEstado(), 53);
  EXPECT_FALSE(Usuario().PrimeiroAcesso());
  EXPECT_TRUE(Usuario().PossuiSenha());

  ASSERT_TRUE(Usuario().DadosUsuario(0));
  EXPECT_EQ(Usuario().IdUsuario(), 0);
  EXPECT_EQ(Usuario().Login(), "");
}

// ---- Login --------------------------------------------------------------------------------

class LoginTest : public RegistrosDemoTest {
 protected:
  // Before each login test: user 4 has password "segredo", user 2 is inactive, and user 3's SENHA
  // is not valid Base64. SessionStart runs last so that an equipment id exists for the attempt
  // rows.
  void SetUp() override {
    install_.Dados().Execute("UPDATE USUARIOS SET SENHA = ? WHERE ID_PESSOA = 4",
                             {SenhaArmazenada("segredo")});
    // An inactive user and a user whose stored password is damaged.
    install_.Dados().Execute(
        "INSERT INTO USUARIOS (ID_PESSOA, LOGIN, SENHA, ATIVO) VALUES (2, 'MARIA', ?, 0)",
        {SenhaArmazenada("maria")});
    install_.Dados().Execute(
        "INSERT INTO USUARIOS (ID_PESSOA, LOGIN, SENHA, ATIVO) VALUES (3, 'JOAO', "
        "'nao e base64!', 1)");
    ASSERT_TRUE(Sessao().SessionStart());
  }
};

// Every EfetuaLogin call writes one SISTEMA_LOGIN row, and the newest ID_LOGIN belongs to the
// latest attempt. The user it loads replaces the one loaded before, or becomes 0 when no active
// user has that login.
TEST_F(LoginTest, EveryAttemptIsRecordedAndLoadsTheUserFound) {
  struct Case {
    const char* why;
    std::string login, senha;
    int pessoa;  // person whose password LoginValido checks
    bool confirmado;
    int usuario;  // ID_PESSOA of the attempt and the user loaded afterwards
  };
  // The cases show how passwords are compared. Blanks around the typed password are trimmed, and
  // the comparison is case-sensitive. A user with no password enters with an empty one. A damaged
  // stored value matches nothing but still loads the user.
  const Case cases[] = {
      {"right password", "CARLOS", "segredo", 4, true, 4},
      {"blanks around the password", "CARLOS", "  segredo ", 4, true, 4},
      {"wrong password", "CARLOS", "Segredo", 4, false, 4},
      {"a login that does not exist", "NINGUEM", "segredo", 999, false, 0},
      {"an inactive user", "MARIA", "maria", 2, false, 0},
      {"a user without password enters with an empty one", "SUPERVISOR", "", 1, true, 1},
      {"a damaged stored password matches nothing", "JOAO", "", 3, false, 3},
  };
  const int equipamento = Sessao().Equipamento().EquiptoPC().IdEquipamento;
  for (const Case& c : cases) {
    // Loading user 1 first shows that EfetuaLogin replaces the loaded user rather than keeping it.
    ASSERT_TRUE(Usuario().DadosUsuario(1));  // another user loaded before the attempt
    std::size_t marca = MarcaLog();
    EXPECT_EQ(Usuario().EfetuaLogin(c.login, c.senha), c.confirmado) << c.why;
    EXPECT_EQ(Usuario().IdUsuario(), c.usuario) << c.why;
    EXPECT_EQ(Usuario().LoginValido(c.pessoa, c.senha), c.confirmado) << c.why;
    if (!c.senha.empty()) {
      // The trimmed typed password must not appear anywhere in the log written since the mark.
      EXPECT_EQ(LogDesde(marca).find(Trim(c.senha)), std::string::npos) << c.why;
    }

    Dataset tentativa = Consulta(install_, "SELECT * FROM SISTEMA_LOGIN ORDER BY ID_LOGIN DESC");
    ASSERT_FALSE(tentativa.IsEmpty()) << c.why;
    tentativa.First();
    EXPECT_EQ(tentativa.FieldByName("LOGIN").AsString(), c.login) << c.why;
    // Any non-empty typed password is stored as "***"; an empty one stays empty.
    EXPECT_EQ(tentativa.FieldByName("SENHA").AsString(), c.senha.empty() ? "" : "***")
        << "the typed password is not kept: " << c.why;
    EXPECT_EQ(tentativa.FieldByName("ID_PESSOA").AsInteger(), c.usuario) << c.why;
    EXPECT_EQ(tentativa.FieldByName("CONFIRMADO").AsInteger(), c.confirmado ? 1 : 0) << c.why;
    EXPECT_EQ(tentativa.FieldByName("ID_EQUIPTO").AsInteger(), equipamento) << c.why;
    EXPECT_FALSE(tentativa.FieldByName("DATAHORA").IsNull()) << c.why;
  }
  // Exactly one row per case. LoginValido and DadosUsuario add no rows to SISTEMA_LOGIN.
  EXPECT_EQ(Valor(install_, "SELECT COUNT(*) FROM SISTEMA_LOGIN").AsInteger(),
            static_cast<std::int64_t>(std::size(cases)));
}

// GravaSenha stores the login and the already-encoded password exactly as passed in; the encoded
// value must not reach the log. It returns false for a person with no USUARIOS row.
TEST_F(LoginTest, GravaSenhaStoresLoginAndPasswordAsGiven) {
  std::size_t marca = MarcaLog();
  EXPECT_TRUE(Usuario().GravaSenha("CARLOS.S", SenhaArmazenada("nova-senha"), 4));
  EXPECT_EQ(LogDesde(marca).find(SenhaArmazenada("nova-senha")), std::string::npos);
  EXPECT_EQ(Valor(install_, "SELECT LOGIN FROM USUARIOS WHERE ID_PESSOA = 4").AsString(),
            "CARLOS.S");
  EXPECT_TRUE(Usuario().EfetuaLogin("CARLOS.S", "nova-senha"));
  EXPECT_FALSE(Usuario().EfetuaLogin("CARLOS", "segredo")) << "the old login is gone";

  EXPECT_FALSE(Usuario().GravaSenha("X", SenhaArmazenada("x"), 999)) << "no such user";
}

// An empty filter lists all four users (the two demo users plus the two added in SetUp), ordered
// by login. The filter text is appended as a WHERE clause on alias u. An invalid column makes the
// call fail and log " nao lista ".
TEST_F(LoginTest, ListaUsuarios) {
  ASSERT_TRUE(Usuario().ListaUsuarios(""));
  Dataset lista = Usuario().Usuarios();
  ASSERT_EQ(lista.RecordCount(), 4u);
  lista.First();
  EXPECT_EQ(lista.FieldByName("LOGIN").AsString(), "CARLOS") << "ordered by login";

  ASSERT_TRUE(Usuario().ListaUsuarios("WHERE u.ATIVO = 1 AND u.ID_PESSOA = 4"));
  ASSERT_EQ(Usuario().Usuarios().RecordCount(), 1u);

  std::size_t marca = MarcaLog();
  EXPECT_FALSE(Usuario().ListaUsuarios("WHERE COLUNA_INEXISTENTE = 1"));
  EXPECT_NE(LogDesde(marca).find(" nao lista "), std::string::npos);
}

}  // namespace
}  // namespace velkor
