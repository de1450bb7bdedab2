/*
 * Tests the lookup helpers that a session's TDataAuxiliar runs against the installation database.
 * They cover day markers in SISTEMA_REGISTRO, the server and local machine in
 * CONFIG_EQUIPAMENTO_PC, and people with their addresses, phones and e-mails. They also cover the
 * parties of an operation, the archiver path and the internet switch. The fixture inserts rows
 * straight through the data connection with bound parameters, calls a helper through the session,
 * and checks the returned records, the log and row counts. StatementsDuring counts the statements
 * the session's own connection sends during a call. This lets tests show that an id of zero or
 * less is answered without any query.
 */
#include "session/auxiliar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "common/clock.h"
#include "common/config_ini.h"
#include "common/log.h"
#include "common/machine.h"
#include "common/text.h"
#include "common/utf8.h"
#include "session/parametro.h"
#include "support/test_clock.h"
#include "support/test_installation.h"
#include "support/todays_log.h"

namespace velkor {
namespace {

using testing::NoLog;

class AuxiliarTest : public ::testing::Test {
 protected:
  // Each test gets a fresh installation; the helper methods insert fixture rows directly, so the
  // code under test only reads them.
  TDataAuxiliar& aux() { return install_.Session().Aux(); }
  Connection& dados() { return install_.Dados(); }
  // Reads the first column of the first row, for COUNT(*) queries.
  std::int64_t Count(const std::string& sql) {
    Dataset row = dados().Select(sql);
    row.First();
    return row.Field(0).AsInteger();
  }
  // Statements the session sends while the call runs (its connection already open).
  template <typename F>
  std::uint64_t StatementsDuring(F&& call) {
    Connection& con = install_.Session().ConDADOS();
    // Connects before taking the first count, so that opening the connection cannot add to the
    // difference.
    con.Connect();
    auto before = con.StatementsSent();
    call();
    return con.StatementsSent() - before;
  }

  void Pessoa(int id, const std::string& nome, const std::string& cnpj) {
    // Inserts a person with fixed address fields, CMUN 5300108 and CPAIS 1058.
    // PessoaFromIdGathersTheWholeRecord resolves these through matching CIDADES and PAISES rows.
    dados().Execute(
        "INSERT INTO PESSOAS (ID_PESSOA, XNOME, XFANT, CNPJCPF, IE, PRODUTORRURAL, XLGR, NRO, XCPL, "
        "XBAIRRO, CMUN, CPAIS) VALUES (?, ?, 'Fantasia', ?, '0734', 1, 'Rua A', '10', 'Sala 2', "
        "'Centro', 5300108, 1058)",
        {id, nome, cnpj});
  }
  void Fone(int id, int pessoa, const std::string& numero, int tipo, const std::string& funcao,
            int ordem) {
    // REFERENCIA is ref followed by the id, e.g. ref1, which FonesFromPessoa returns as Descricao.
    dados().Execute(
        "INSERT INTO PESSOA_FONES (ID_PESFONE, ID_PESSOA, NUMERO, REFERENCIA, TIPOF, FUNCAO, ORDEM) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {id, pessoa, numero, "ref" + std::to_string(id), tipo, funcao, ordem});
  }
  void Equipamento(int id, const std::string& serial, int servidor) {
    // PC_NOME is PC followed by the id and PC_CODIGO is the serial. PC_IPV4 joins 10.0.0. with the
    // id, so id 7 gives 10.0.0.7.
    dados().Execute(
        "INSERT INTO CONFIG_EQUIPAMENTO_PC (ID_CONFIGEQUIP, SERVIDOR, PC_NOME, PC_CODIGO, PC_IPV4) "
        "VALUES (?, ?, ?, ?, '10.0.0.' || ?)",
        {id, servidor, "PC" + std::to_string(id), serial, id});
  }
  void Operacao(int id, Variant participante, Variant fone) {
    // Emitter 1 and user 8 are fixed; nullptr for participante or fone stores NULL.
    dados().Execute(
        "INSERT INTO OPERACAO (ID_OPERACAO, ID_EMITENTE, ID_USUARIO, ID_PARTICIPANTE) "
        "VALUES (?, 1, 8, ?)",
        {id, participante});
    dados().Execute("INSERT INTO OPERACAO_PARTICIPANTE (ID_OPERACAO, FONE) VALUES (?, ?)",
                    {id, fone});
  }
  std::vector<int> Ids(const TPesFones& fones) {
    std::vector<int> ids;
    for (const auto& f : fones) ids.push_back(f.IdPesFone);
    return ids;
  }

  testing::TestInstallation install_;
};

// --- day markers ---------------------------------------------------------------

TEST_F(AuxiliarTest, RegistroAnswersWhetherTheMarkerExistedAndWritesItEachTime) {
  const std::string marker = "ULTIMONSU20261212";
  const std::string rows = "SELECT COUNT(*) FROM SISTEMA_REGISTRO WHERE REGISTRO = 'ULTIMONSU20261212'";
  // Registro returns whether the marker existed before the call. With FGravar true it inserts a
  // row every time, so two writes leave two rows and a read-only call adds none.
  EXPECT_FALSE(aux().Registro(marker, true));
  EXPECT_EQ(Count(rows), 1);
  EXPECT_TRUE(aux().Registro(marker, true));
  EXPECT_EQ(Count(rows), 2) << "an existing marker is inserted once more";
  EXPECT_TRUE(aux().Registro(marker, false));
  EXPECT_EQ(Count(rows), 2) << "without FGravar nothing is written";
  EXPECT_FALSE(aux().Registro("ULTIMONSU20261213", false));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SISTEMA_REGISTRO"), 2);
}

TEST_F(AuxiliarTest, RegistroMatchesWithLikeAndKeepsQuotesIntact) {
  // Matching uses LIKE, so % and _ in the argument act as wildcards. Without one, the argument
  // must equal the whole stored value.
  aux().Registro("ULTIMONSU20261212", true);
  EXPECT_TRUE(aux().Registro("ULTIMONSU202612%", false)) << "% is a wildcard";
  EXPECT_TRUE(aux().Registro("ULTIMONSU2026121_", false)) << "_ is a wildcard";
  EXPECT_FALSE(aux().Registro("ULTIMONSU202612", false)) << "no wildcard, no partial match";

  // The text with quotes and statement syntax is stored as data: the first call inserts it
  // verbatim and the second finds it. The table then holds exactly two rows.
  const std::string quoted = "MARCA'); DELETE FROM SISTEMA_REGISTRO; --";
  EXPECT_FALSE(aux().Registro(quoted, true));
  EXPECT_TRUE(aux().Registro(quoted, false));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SISTEMA_REGISTRO"), 2);
  Dataset row = dados().Select("SELECT REGISTRO FROM SISTEMA_REGISTRO WHERE REGISTRO STARTING WITH 'MARCA'");
  row.First();
  EXPECT_EQ(row.FieldByName("REGISTRO").AsString(), quoted);
}

// --- machines ------------------------------------------------------------------

TEST_F(AuxiliarTest, WithoutAServerMachineTheCentralIsEmpty) {
  // Only a non-server row exists, so IdEquipamentoPCServidor gives 0 and the central record comes
  // back empty.
  Equipamento(4, "AAAA0004", 0);
  EXPECT_EQ(aux().IdEquipamentoPCServidor(), 0);
  TEquipamentoPC central = aux().EquipamentoPCCentral();
  EXPECT_EQ(central.IdEquipamento, 0);
  EXPECT_EQ(central.Nome, "");
  EXPECT_FALSE(central.Servidor);
  EXPECT_TRUE(NoLog("-FEquipIdent = 0;"));
  EXPECT_TRUE(NoLog("-EquipamentoPCCentral = OK;"));
}

TEST_F(AuxiliarTest, TheServerWithTheHighestIdentifierIsTheCentral) {
  // Id 7 is the highest among the server rows, 3 and 7; row 9 has the higher id but is not a
  // server.
  Equipamento(3, "AAAA0003", 1);
  Equipamento(7, "AAAA0007", 1);
  Equipamento(9, "AAAA0009", 0);
  EXPECT_EQ(aux().IdEquipamentoPCServidor(), 7);
  TEquipamentoPC central = aux().EquipamentoPCCentral();
  EXPECT_EQ(central.IdEquipamento, 7);
  EXPECT_EQ(central.Nome, "PC7");
  EXPECT_EQ(central.Volume, "AAAA0007");
  EXPECT_EQ(central.IPv4, "10.0.0.7");
  EXPECT_TRUE(central.Servidor);
  EXPECT_FALSE(central.ServidorWeb);
  EXPECT_FALSE(central.TerminalSuporte);

  // An unknown serial, or one containing a quote, gives 0; an unknown id gives an empty record.
  EXPECT_EQ(aux().IdEquipamentoPCFromVolume("AAAA0009"), 9);
  EXPECT_EQ(aux().IdEquipamentoPCFromVolume("FFFF0000"), 0);
  EXPECT_EQ(aux().IdEquipamentoPCFromVolume("A'B"), 0);
  EXPECT_FALSE(aux().EquipamentoPCFromId(9).Servidor);
  EXPECT_EQ(aux().EquipamentoPCFromId(99).IdEquipamento, 0);
}

TEST_F(AuxiliarTest, LocalMachineTakesItsRolesFromTheInstallationSettings) {
  // The local serial is read from volume C and must have eight characters, like the serials used
  // in the cases.
  const std::string serial = SerialVolume("C");
  ASSERT_EQ(serial.size(), 8u);
  // The web-server role applies when SerialServidorWeb lists the local serial anywhere, with
  // spaces around entries allowed. It also applies when the EQUIPAMENTO key equals the list's
  // first entry. The support role applies when SerialTerminalSuporte equals either the serial or
  // that key.
  struct Case {
    const char* name;
    std::string ini;
    bool servidorWeb, terminalSuporte;
  } cases[] = {
      {"no settings", "", false, false},
      {"serial among the web servers",
       "[INSTALACAO]\nSerialServidorWeb=11111111, " + serial + " ,22222222\n", true, false},
      {"EQUIPAMENTO key holds the first web server",
       "[INSTALACAO]\nSerialServidorWeb=11111111,22222222\n[EQUIPAMENTO]\nEquipamento=11111111\n",
       true, false},
      {"EQUIPAMENTO key holds another web server only",
       "[INSTALACAO]\nSerialServidorWeb=11111111,22222222\n[EQUIPAMENTO]\nEquipamento=22222222\n",
       false, false},
      {"serial is the support terminal",
       "[INSTALACAO]\nSerialTerminalSuporte=" + serial + "\n", false, true},
      {"EQUIPAMENTO key holds the support terminal",
       "[INSTALACAO]\nSerialTerminalSuporte=33333333\n[EQUIPAMENTO]\nEquipamento=33333333\n", false,
       true},
  };
  // The row registered under the local serial gives IdEquipamento 12. No other row is added, as
  // the final count checks.
  Equipamento(12, serial, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install_.WriteConfigIni(c.ini);
    TEquipamentoPC local = aux().EquipamentoPCLocal();
    EXPECT_EQ(local.Volume, serial);
    EXPECT_EQ(local.Nome, NomeMaquina());
    EXPECT_EQ(local.IPv4, IPv4Maquina());
    EXPECT_EQ(local.IdEquipamento, 12);
    EXPECT_TRUE(local.Servidor) << "the main database is opened locally";
    EXPECT_EQ(local.ServidorWeb, c.servidorWeb);
    EXPECT_EQ(local.TerminalSuporte, c.terminalSuporte);
  }
  std::string log = testing::LogDoDia();
  EXPECT_NE(log.find("-Volume = " + serial + ";"), std::string::npos);
  EXPECT_NE(log.find("-Servidor dados = 1;"), std::string::npos) << "Booleans as 0 or 1";
  EXPECT_NE(log.find("-Terminal de suporte = 0;"), std::string::npos);
  EXPECT_NE(log.find("-EquipamentoPCLocal = OK;"), std::string::npos);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CONFIG_EQUIPAMENTO_PC"), 1) << "no registration";
}

TEST_F(AuxiliarTest, WebKeyIsAnInstallationSetting) {
  // FWebKey is static and reads the INSTALACAO section of Config.ini; with no key it gives an
  // empty string.
  EXPECT_EQ(TDataAuxiliar::FWebKey(), "");
  install_.WriteConfigIni("[INSTALACAO]\nWebKey=k3y0abc789\n");
  EXPECT_EQ(TDataAuxiliar::FWebKey(), "k3y0abc789");
}

// --- people --------------------------------------------------------------------

TEST_F(AuxiliarTest, CnpjLookupsDifferInHowTheyTreatPunctuation) {
  // Two people hold the same CNPJ, one as bare digits and one punctuated. RazaoFromCNPJ reaches
  // the digits-only row from punctuated input, while IdPessoaFromCNPJCPF compares the text exactly
  // as given.
  Pessoa(10, "Somente Digitos", "12345678000190");
  Pessoa(11, "Com Pontuacao", "12.345.678/0001-90");
  EXPECT_EQ(aux().RazaoFromCNPJ("12.345.678/0001-90"), "Somente Digitos");
  EXPECT_EQ(aux().IdPessoaFromCNPJCPF("12.345.678/0001-90"), 11);
  EXPECT_EQ(aux().IdPessoaFromCNPJCPF("12345678000190"), 10);
  // A quote in the input gives 0 rather than an error.
  EXPECT_EQ(aux().IdPessoaFromCNPJCPF("O'Hara"), 0);
  EXPECT_EQ(aux().RazaoFromCNPJ("99.999.999/9999-99"), "");
  EXPECT_EQ(aux().RazaoFromId(11), "Com Pontuacao");
  EXPECT_EQ(aux().RazaoFromId(12), "");
  EXPECT_TRUE(NoLog("DataAuxiliar.IdPessoaFromCNPJCPF = 11;"));
}

TEST_F(AuxiliarTest, PessoaFromIdGathersTheWholeRecord) {
  // CIDADES and PAISES rows let the address resolve its municipality, the state and the country
  // from their codes.
  dados().Execute("INSERT INTO CIDADES (CMUN, XMUN, CUF, UF) VALUES (5300108, 'Brasília', 53, 'DF')");
  dados().Execute("INSERT INTO PAISES (CPAIS, XPAIS) VALUES (1058, 'Brasil')");
  Pessoa(5, "Empresa Ltda", "12345678000190");
  dados().Execute(
      "INSERT INTO PESSOA_EMAILS (ID_PESEMAIL, ID_PESSOA, EMAIL, REFERENCIA) VALUES "
      "(21, 5, 'a@x.com', 'Financeiro')");
  dados().Execute(
      "INSERT INTO PESSOA_EMAILS (ID_PESEMAIL, ID_PESSOA, EMAIL, REFERENCIA) VALUES "
      "(22, 5, 'b@x.com', NULL)");
  // A phone of type 1 is still returned, and its number comes back normalised: (61) 9 0000-1111
  // becomes 556100001111.
  Fone(31, 5, "(61) 9 0000-1111", 1, "", 1);
  dados().Execute("INSERT INTO EMITENTES (ID_PESSOA, REGIME, ATIVO) VALUES (5, 3, 0)");
  dados().Execute("INSERT INTO CLIENTES (ID_PESSOA, ATIVO) VALUES (5, NULL)");
  DateTime first = FromLocal(2026, 1, 2, 3, 4, 5);
  dados().Execute(
      "INSERT INTO USUARIOS (ID_PESSOA, LOGIN, FIRST_ACCESS, LAST_ACCESS) VALUES (5, 'ana', ?, NULL)",
      {first});

  TPessoa p = aux().PessoaFromId(5);
  EXPECT_EQ(p.Identificador, 5);
  EXPECT_EQ(p.Nome, "Empresa Ltda");
  EXPECT_EQ(p.Fantasia, "Fantasia");
  EXPECT_EQ(p.CNPJCPF, "12345678000190");
  EXPECT_EQ(p.IE, "0734");
  EXPECT_EQ(p.ProdutorRural, 1);

  ASSERT_EQ(p.Enderecos.size(), 1u);
  const TEndereco& e = p.Enderecos[0];
  // The address is built from the PESSOAS columns, so it has no id of its own and IdEndereco is 0.
  EXPECT_EQ(e.IdEndereco, 0);
  EXPECT_EQ(e.Logradouro, "Rua A");
  EXPECT_EQ(e.Numero, "10");
  EXPECT_EQ(e.Complemento, "Sala 2");
  EXPECT_EQ(e.Bairro, "Centro");
  EXPECT_EQ(e.Municipio.IdMunicipio, 5300108);
  EXPECT_EQ(e.Municipio.Municipio, "Brasília");
  EXPECT_EQ(e.Municipio.Estado.IdEstado, 53);
  EXPECT_EQ(e.Pais.IdPais, 1058);
  EXPECT_EQ(e.Pais.Pais, "Brasil");

  ASSERT_EQ(p.Telefones.size(), 1u) << "every phone, whatever its type";
  EXPECT_EQ(p.Telefones[0].Numero, "556100001111");

  ASSERT_EQ(p.Emails.size(), 2u);
  EXPECT_EQ(p.Emails[0].IdPesEmail, 21);
  EXPECT_EQ(p.Emails[0].IdPessoa, 5);
  EXPECT_EQ(p.Emails[0].Endereco, "a@x.com");
  EXPECT_EQ(p.Emails[0].Descricao, "Financeiro");
  EXPECT_EQ(p.Emails[1].Descricao, "");

  EXPECT_EQ(p.Emitente.Identificador, 5);
  EXPECT_EQ(p.Emitente.Regime, 3);
  EXPECT_EQ(p.Emitente.Inativo, 1) << "ATIVO 0 is inactive";
  EXPECT_EQ(p.Cliente.Identificador, 5);
  EXPECT_EQ(p.Cliente.Inativo, 0) << "ATIVO null is active";
  EXPECT_EQ(p.Usuario.Identificador, 5);
  EXPECT_EQ(p.Usuario.Login, "ana");
  // A NULL LAST_ACCESS reads back as a default DateTime.
  EXPECT_EQ(p.Usuario.PrimeiroAcesso, first);
  EXPECT_EQ(p.Usuario.UltimoAcesso, DateTime{});
}

TEST_F(AuxiliarTest, MissingRowsGiveEmptyRecords) {
  // An unknown id gives zeroed records and empty lists.
  TPessoa p = aux().PessoaFromId(404);
  EXPECT_EQ(p.Identificador, 0);
  EXPECT_TRUE(p.Enderecos.empty());
  EXPECT_TRUE(p.Telefones.empty());
  EXPECT_EQ(p.Emitente.Identificador, 0);
  EXPECT_TRUE(aux().EnderecosFromPessoa(404).empty());
  EXPECT_TRUE(aux().EmailsFromPessoa(404).empty());
  EXPECT_EQ(aux().MunicipioFromCodigo(1).IdMunicipio, 0);
  EXPECT_EQ(aux().EstadoFromCodigo(99).UF, "");
  EXPECT_EQ(aux().PaisFromCodigo(1).Pais, "");
  EXPECT_EQ(aux().PesClienteFromId(404).Identificador, 0);
  EXPECT_EQ(aux().PesUsuarioFromId(404).Login, "");
}

TEST_F(AuxiliarTest, EstadoFromCodigoGivesTheUfInBothFields) {
  // The state is found by CUF among CIDADES rows, with the UF in both Estado and UF. Two cities of
  // the same state still give one answer.
  dados().Execute("INSERT INTO CIDADES (CMUN, XMUN, CUF, UF) VALUES (5208707, 'Goiânia', 52, 'GO')");
  dados().Execute("INSERT INTO CIDADES (CMUN, XMUN, CUF, UF) VALUES (5201405, 'Aparecida', 52, 'GO')");
  TEstado estado = aux().EstadoFromCodigo(52);
  EXPECT_EQ(estado.IdEstado, 52);
  EXPECT_EQ(estado.Estado, "GO");
  EXPECT_EQ(estado.UF, "GO");
  TMunicipio municipio = aux().MunicipioFromCodigo(5201405);
  EXPECT_EQ(municipio.Municipio, "Aparecida");
  EXPECT_EQ(municipio.Estado.UF, "GO");
}

// --- phones --------------------------------------------------------------------

TEST_F(AuxiliarTest, FonesFromPessoaFiltersByTypeAndNormalisesEveryNumber) {
  // Person 5 has phones of types 3, 0 and -1, and person 6 one of type 3. The WhatsApp filter
  // returns ids 1 and 3 in ORDEM order, 2 then 3: type -1 passes any filter and person 6 is
  // excluded.
  Fone(1, 5, "(61) 9 0000-1111", 3, "", 2);
  Fone(2, 5, "3333-4444", 0, "", 1);
  Fone(3, 5, "61 98888-7777", -1, "", 3);
  Fone(4, 6, "61 97777-6666", 3, "", 0);

  TPesFones fones = aux().FonesFromPessoa(5, {TFoneTipo::fontipWhatsapp});
  EXPECT_TRUE(
      NoLog("-FConsultaSQL = SELECT * FROM PESSOA_FONES WHERE (ID_PESFONE IS NOT NULL) AND "
            "(ID_PESSOA = 5) "
            "AND ( (TIPOF = -1) OR (TIPOF = 3) ) ORDER BY ORDEM; ;"));
  EXPECT_TRUE(NoLog("DataAux.FonesFromPessoa:"));
  ASSERT_EQ(Ids(fones), (std::vector<int>{1, 3})) << "type -1 always passes, ORDEM orders";
  EXPECT_EQ(fones[0].IdPessoa, 5);
  EXPECT_EQ(fones[0].NumeroOrigem, "(61) 9 0000-1111");
  EXPECT_EQ(fones[0].Numero, "556100001111");
  EXPECT_EQ(fones[0].Descricao, "ref1");

  // Several types become OR terms in ordinal order. With no filter all three phones return,
  // ordered by ORDEM.
  EXPECT_EQ(Ids(aux().FonesFromPessoa(5, {TFoneTipo::fontipWhatsapp, TFoneTipo::fontipFixo})),
            (std::vector<int>{2, 1, 3}));
  EXPECT_TRUE(NoLog("AND ( (TIPOF = -1) OR (TIPOF = 0) OR (TIPOF = 3) ) ORDER BY ORDEM; ;"))
      << "types in ordinal order";
  TPesFones todos = aux().FonesFromPessoa(5);
  EXPECT_EQ(Ids(todos), (std::vector<int>{2, 1, 3}));
  EXPECT_EQ(todos[0].Numero, "556133334444") << "a landline is normalised as WhatsApp too";
}

TEST_F(AuxiliarTest, FonesFromPessoaOfNoPersonRunsNoStatement) {
  // For ids 0 and -3, both the type and the function overloads return empty without sending a
  // statement.
  Fone(1, 5, "(61) 9 0000-1111", 3, "", 0);
  for (int pessoa : {0, -3}) {
    SCOPED_TRACE(pessoa);
    TPesFones fones;
    EXPECT_EQ(StatementsDuring([&] { fones = aux().FonesFromPessoa(pessoa, {TFoneTipo::fontipWhatsapp}); }), 0u);
    EXPECT_TRUE(fones.empty());
    EXPECT_EQ(StatementsDuring([&] {
                fones = aux().FonesFromPessoa(pessoa, {TFoneFuncao::fonfunWhatsapp}, "OR");
              }),
              0u);
    EXPECT_TRUE(fones.empty());
  }
}

TEST_F(AuxiliarTest, FonesFromPessoaFiltersByFunctionsWithTheGivenCondition) {
  // FUNCAO holds three-digit codes back to back, matched with LIKE '%code%'. OR takes any phone
  // holding 003 or 004, while AND takes only 003004, which holds both.
  Fone(1, 5, "61 90000-0001", 3, "003", 1);
  Fone(2, 5, "61 90000-0002", 3, "003004", 2);
  Fone(3, 5, "61 90000-0003", 3, "004", 3);
  Fone(4, 5, "61 90000-0004", 3, "011", 4);
  const TFoneFuncaoOptions suporte = {TFoneFuncao::fonfunWhatsappSuporteContador,
                                      TFoneFuncao::fonfunWhatsappSuporte};
  EXPECT_EQ(Ids(aux().FonesFromPessoa(5, suporte, "OR")), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(NoLog(
      "(ID_PESSOA = 5) AND ( (FUNCAO LIKE '%003%')  OR (FUNCAO LIKE '%004%') ) ORDER BY ORDEM; ;"));
  EXPECT_EQ(Ids(aux().FonesFromPessoa(5, suporte, "AND")), (std::vector<int>{2}));
  EXPECT_EQ(Ids(aux().FonesFromPessoa(5, {TFoneFuncao::fonfunWhatsappSuportePedidoVendaLimiteDesconto}, "OR")),
            (std::vector<int>{4}));
  // An empty option set adds no function filter.
  EXPECT_EQ(aux().FonesFromPessoa(5, TFoneFuncaoOptions{}, "OR").size(), 4u) << "no filter";
  // A joining word other than OR or AND is rejected with std::invalid_argument.
  EXPECT_THROW(aux().FonesFromPessoa(5, suporte, "OR 1=1 OR"), std::invalid_argument)
      << "the joining word reaches the statement";
}

// --- parties of an operation -----------------------------------------------------

TEST_F(AuxiliarTest, OperationPartiesAreReadFromTheOperation) {
  Operacao(40, 6, nullptr);
  // Emitter and user come from the operation row, and the seller is read from ID_USUARIO, giving
  // 8. A missing operation gives 0, and ids of 0 or less send no statement.
  EXPECT_EQ(aux().IdEmpresaFromOperacao(40), 1);
  EXPECT_EQ(aux().IdUsuarioFromOperacao(40), 8);
  EXPECT_EQ(aux().IdVendedorFromOperacao(40), 8) << "the seller is the operation's user";
  EXPECT_EQ(aux().IdPessoaFromOperacao(40), 6);
  EXPECT_EQ(aux().IdPessoaFromOperacao(41), 0);
  std::uint64_t sent = StatementsDuring([&] {
    EXPECT_EQ(aux().IdEmpresaFromOperacao(0), 0);
    EXPECT_EQ(aux().IdPessoaFromOperacao(-1), 0);
  });
  EXPECT_EQ(sent, 0u);
}

TEST_F(AuxiliarTest, FonesFromOperacaoPessoaUsesTheRegisteredPersonOrTheTypedPhone) {
  // Operation 40 names registered person 6, so its typed phone 9999-9999 is not used. Person 6's
  // phones are filtered exactly as FonesFromPessoa would filter them.
  Fone(1, 6, "(61) 9 0000-1111", 3, "002", 1);
  Fone(2, 6, "3333-4444", 0, "", 2);
  Operacao(40, 6, "9999-9999");
  Operacao(41, 0, "(61) 9 8888-7777");
  Operacao(42, 0, "9888-7777");
  Operacao(43, nullptr, "61 98888-7777");
  Operacao(44, 0, nullptr);

  EXPECT_EQ(Ids(aux().FonesFromOperacaoPessoa(40, {TFoneTipo::fontipWhatsapp})), (std::vector<int>{1}))
      << "a registered participant's own phones, with the same filter";
  EXPECT_EQ(Ids(aux().FonesFromOperacaoPessoa(40, {TFoneFuncao::fonfunWhatsapp}, "OR")),
            (std::vector<int>{1}));
  EXPECT_EQ(aux().FonesFromOperacaoPessoa(40).size(), 2u);

  // With participant 0 the typed phone becomes a one-entry list with ids 0 and an empty
  // description, normalised to 556188887777.
  TPesFones avulso = aux().FonesFromOperacaoPessoa(41, {TFoneTipo::fontipWhatsapp});
  ASSERT_EQ(avulso.size(), 1u);
  EXPECT_EQ(avulso[0].IdPesFone, 0);
  EXPECT_EQ(avulso[0].IdPessoa, 0);
  EXPECT_EQ(avulso[0].Descricao, "");
  EXPECT_EQ(avulso[0].NumeroOrigem, "(61) 9 8888-7777");
  EXPECT_EQ(avulso[0].Numero, "556188887777");
  EXPECT_TRUE(NoLog("-Verifica: Fones pessoa não cadastrada;"));

  // 9888-7777 yields no entry. A NULL participant takes the typed-phone path too, while a NULL
  // phone, an unknown operation or id 0 give an empty list.
  EXPECT_TRUE(aux().FonesFromOperacaoPessoa(42, {TFoneTipo::fontipWhatsapp}).empty())
      << "8 digits are not enough";
  EXPECT_EQ(aux().FonesFromOperacaoPessoa(43).size(), 1u) << "a null participant is not registered";
  EXPECT_TRUE(aux().FonesFromOperacaoPessoa(44).empty()) << "no phone typed";
  EXPECT_TRUE(aux().FonesFromOperacaoPessoa(45).empty()) << "no operation";
  EXPECT_EQ(StatementsDuring([&] { EXPECT_TRUE(aux().FonesFromOperacaoPessoa(0).empty()); }), 0u);
}

// --- files and environment -------------------------------------------------------

TEST_F(AuxiliarTest, ArchiverPathFallsBackToAnInstalledZip) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/zip")) << "Info-ZIP is a dependency";
  TDataSessionParametro& params = install_.Session().Parametros();
  // With the BackupExecRAR parameter missing, or naming a file that does not exist, the fallback
  // /usr/bin/zip is returned and stored in the parameter.
  EXPECT_EQ(aux().CaminhoDoCompactador(), "/usr/bin/zip");
  EXPECT_EQ(params.Parametro("BackupExecRAR", "").AsString(), "/usr/bin/zip") << "created";

  ASSERT_TRUE(params.GravaParametro("BackupExecRAR", "/nao/existe/zip"));
  EXPECT_EQ(aux().CaminhoDoCompactador(), "/usr/bin/zip");
  EXPECT_EQ(params.Parametro("BackupExecRAR", "").AsString(), "/usr/bin/zip") << "stored";
  EXPECT_TRUE(NoLog("-Local WinRAR = /usr/bin/zip;"));

  // Another program named by the shared database is never run; Config.ini's is.
  testing::WriteFileBytes(install_.ExecDir() + "meuzip", "#!/bin/sh\n");
  // A database path to an existing script is still replaced by the fallback. The same path written
  // to the INSTALACAO section of Config.ini is used as it is.
  ASSERT_TRUE(params.GravaParametro("BackupExecRAR", install_.ExecDir() + "meuzip"));
  EXPECT_EQ(aux().CaminhoDoCompactador(), "/usr/bin/zip") << "the database's program is ignored";
  EXPECT_TRUE(NoLog("-Parâmetro BackupExecRAR ignorado (" + install_.ExecDir() + "meuzip): "));
  GravaParametroIni("INSTALACAO", "BackupExecRAR", install_.ExecDir() + "meuzip");
  EXPECT_EQ(aux().CaminhoDoCompactador(), install_.ExecDir() + "meuzip") << "Config.ini's stays";

  // A relative path in Config.ini to the same existing file is replaced by the fallback as well.
  std::string relativo =
      std::filesystem::relative(install_.ExecDir() + "meuzip", std::filesystem::current_path());
  ASSERT_TRUE(std::filesystem::exists(relativo));
  GravaParametroIni("INSTALACAO", "BackupExecRAR", relativo);
  EXPECT_EQ(aux().CaminhoDoCompactador(), "/usr/bin/zip") << "a relative path is replaced";
}

TEST_F(AuxiliarTest, ArquivoFromNomeTakesTheCurrentTimeForAMissingDate) {
  DateTime agora = FromLocal(2026, 12, 12, 6, 10, 1);
  // The test clock fixes the current time. ArquivoFromNome returns that time when DATAHORA is
  // NULL, and an unknown name gives an empty record with a default DateTime.
  testing::RelogioDeTeste relogio(agora);
  DateTime gravado = FromLocal(2025, 3, 4, 5, 6, 7);
  dados().Execute(
      "INSERT INTO SISTEMA_ARQUIVOS (ARQUIVO, DIRETORIO, VERSAO, DATAHORA) VALUES "
      "('Zemor.exe', 'C:/Velkor/', '1234', ?)",
      {gravado});
  // The doubled quote stores O'Neil.exe, so the lookup below is made with a name containing a
  // quote.
  dados().Execute("INSERT INTO SISTEMA_ARQUIVOS (ARQUIVO, VERSAO) VALUES ('O''Neil.exe', '1')");
  TArquivo zemor = aux().ArquivoFromNome("Zemor.exe");
  TArquivo semData = aux().ArquivoFromNome("O'Neil.exe");
  TArquivo nenhum = aux().ArquivoFromNome("nenhum.exe");
  EXPECT_EQ(zemor.Nome, "Zemor.exe");
  EXPECT_EQ(zemor.Caminho, "C:/Velkor/");
  EXPECT_EQ(zemor.Versao, "1234");
  EXPECT_EQ(zemor.DataHora, gravado);
  EXPECT_EQ(semData.Nome, "O'Neil.exe");
  EXPECT_EQ(semData.DataHora, agora);
  EXPECT_EQ(nenhum.Nome, "");
  EXPECT_EQ(nenhum.DataHora, DateTime{});
}

TEST_F(AuxiliarTest, InternetOKTrustsTheSwitchWithoutAsking) {
  // With no VerificaInternet row the call reads it as 1, stores 1 and returns true. Once it is set
  // to 0, the result equals ConexaoInternetAtiva.
  EXPECT_TRUE(aux().InternetOK(true)) << "VerificaInternet defaults to 1";
  EXPECT_EQ(install_.Session().Parametros().Parametro("VerificaInternet", 9).AsString(), "1");
  ASSERT_TRUE(install_.Session().Parametros().GravaParametro("VerificaInternet", 0));
  EXPECT_EQ(aux().InternetOK(true), ConexaoInternetAtiva());
}

}  // namespace
}  // namespace velkor
