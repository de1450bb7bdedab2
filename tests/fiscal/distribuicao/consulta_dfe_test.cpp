// A distribution run against a real HTTPS service that requires the company's certificate:
// the recorded reply of 50 documents registered, the NSU state and the query rows, the
// service's rest after "nothing more" honoured, and nothing registered lost when a
// registration or the reply's transaction fails.

#include "fiscal/distribuicao/consulta_dfe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "common/folders.h"
#include "fiscal/distribuicao/documento_dfe.h"
#include "support/https_server.h"
#include "support/nfe_amostras.h"
#include "support/pki_de_teste.h"
#include "task/verificacao_fixture.h"

namespace velkor {
namespace {

using testing::ReadFileBytes;
using testing::RespostaDeTeste;
using testing::TestPki;

// The company's CNPJ; the SQL checks below repeat it as a literal.
constexpr const char* kCnpj = "12345678000195";

// Replaces only the first occurrence of de; when de is absent the text comes back unchanged, so a
// pattern that does not match leaves the recording as it is without any error.
std::string Substitui(std::string texto, const std::string& de, const std::string& para) {
  const std::size_t pos = texto.find(de);
  if (pos != std::string::npos) texto.replace(pos, de.size(), para);
  return texto;
}

// The recorded 138 reply, with another maxNSU when asked.
std::string Retorno138(const std::string& maxNSU = "000000000020175") {
  // The recording's ultNSU is 000000000016264 and its maxNSU 000000000020175, so by default the
  // run sees documents left and asks again; passing the ultNSU as maxNSU makes the reply look
  // final.
  return testing::RespostaSoapDistribuicao(
      Substitui(ReadFileBytes(testing::AmostraNFe("retDistDFeInt_138_distNSU.xml")),
                "<maxNSU>000000000020175</maxNSU>", "<maxNSU>" + maxNSU + "</maxNSU>"));
}

// A reply without documents with that status and NSUs.
std::string RetornoVazio(const std::string& cStat, const std::string& ult, const std::string& max) {
  // There is no loteDistDFeInt element, so the reply carries only the status, the two NSUs and a
  // fixed response time; xMotivo is "Motivo <cStat>", which the log expectations match.
  return testing::RespostaSoapDistribuicao(
      "<retDistDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\">"
      "<tpAmb>1</tpAmb><verAplic>1</verAplic><cStat>" +
      cStat + "</cStat><xMotivo>Motivo " + cStat +
      "</xMotivo><dhResp>2020-11-20T07:55:35-03:00</dhResp><ultNSU>" + ult + "</ultNSU><maxNSU>" +
      max + "</maxNSU></retDistDFeInt>");
}

// Each test runs against the fixture's installation (install_) and a local HTTPS service built
// from a test PKI.
class ConsultaDFeTest : public testing::VerificacaoTest {
 protected:
  void SetUp() override {
    // The ASSERT in SetUp stops the test before any query when the local service could not start.
    ASSERT_TRUE(servico_.Available()) << servico_.Error();
    Start(10, 0);
    // The diagnostic files go to pastaLog, which points at this folder.
    std::filesystem::create_directories(PastaExec() + "Log/");
  }

  ConfiguracaoDaConsulta Configuracao() {
    // tpAmb 1, cUFAutor 35 and idEmpresa 1 are the values the DFE_CONSULTA rows are later counted
    // by (CUF = 35, ID_EMITENTE = 1).
    ConfiguracaoDaConsulta c;
    c.tpAmb = 1;
    c.cUFAutor = 35;
    c.documento = kCnpj;
    c.idEmpresa = 1;
    c.url = servico_.Url() + "/NFeDistribuicaoDFe.asmx";
    c.cliente.ConnectTimeout = 5000;
    c.cliente.ReadTimeout = 5000;
    c.cliente.CadeiaCA = pki_.CaFile();
    c.cliente.CertificadoPkcs12 = pki_.Pkcs12(TestPki::Cliente::Valido);
    c.cliente.SenhaCertificado = TestPki::kSenha;
    c.intervaloMs = 10;
    c.pastaLog = PastaExec() + "Log/";
    // Archives each full XML in the XML table. UPDATE OR INSERT ... MATCHING (CHAVE) keeps one row
    // per key and replaces it when the key comes again, and the callback reports success every
    // time.
    c.arquivaXML = [this](const std::string& chave, const std::string& xml) {
      install_.Session().ConXML().Execute(
          "UPDATE OR INSERT INTO XML (CHAVE, ARQUIVO) VALUES (?, ?) MATCHING (CHAVE)",
          {chave, Variant(Bytes{xml})});
      return true;
    };
    return c;
  }
  // Every call builds a fresh configuration, so a test that changes a setting calls
  // ExecutaConsultaDFe itself.
  bool Executa() { return ExecutaConsultaDFe(install_.Session(), Configuracao()); }

  std::string UltimoNSU() {
    return install_.Dados()
        .Select("SELECT ULTIMO_NSU FROM SYSTEM_CONFIG_NFCOMPRA WHERE ID_CONFIGNFC = 1")
        .Field(0)
        .AsString();
  }
  // The NF-e keys (summaries and full documents) of the recorded reply.
  static std::int64_t ChavesDeNFe() {
    std::set<std::string> chaves;
    for (const DocumentoDistribuido& d : LeRetornoDistribuicao(Retorno138()).documentos) {
      CamposDoDocumento campos;
      std::string erro;
      if (DocumentoDeNFe(d.tipo) && LeCamposDoDocumento(AbreDocumento(d), campos, erro))
        chaves.insert(campos.chNFe);
    }
    return std::int64_t(chaves.size());
  }
  // The ultNSU each request asked for.
  std::vector<std::string> NSUsPedidos() {
    std::vector<std::string> nsus;
    for (const auto& r : servico_.Requisicoes()) {
      // 8 is the length of "<ultNSU>" and 15 the width of an NSU; a request without the tag yields
      // an empty string, which keeps one entry per request.
      const std::size_t pos = r.Corpo.find("<ultNSU>");
      nsus.push_back(pos == std::string::npos ? "" : r.Corpo.substr(pos + 8, 15));
    }
    return nsus;
  }

  // Declared before servico_, which is built from it: members are initialised in declaration
  // order.
  TestPki pki_;
  testing::HttpsTestServer servico_{pki_, true};
};

TEST_F(ConsultaDFeTest, AFirstRunRegistersTheRecordedDocumentsAndStopsWhenNothingIsLeft) {
  // The first reply leaves documents (its maxNSU is above its ultNSU), so a second query follows
  // from ultNSU 16264, and the 137 reply ends the run.
  servico_.Enfileira({200, "", Retorno138(), "application/soap+xml"});
  servico_.Enfileira(
      {200, "", RetornoVazio("137", "000000000016264", "000000000016264"), "application/soap+xml"});
  ASSERT_TRUE(Executa());

  // On a fresh installation the first query starts from NSU zero.
  EXPECT_EQ(NSUsPedidos(), (std::vector<std::string>{"000000000000000", "000000000016264"}));
  EXPECT_EQ(servico_.Clientes()[0], TestPki::NomeComum(TestPki::Cliente::Valido));
  EXPECT_EQ(UltimoNSU(), "000000000016264");
  // One query row per reply.
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM DFE_CONSULTA WHERE CNPJ = '12345678000195' AND TIPO = 0 "
                  "AND CUF = 35 AND ID_EMITENTE = 1"),
            2);
  // The maximum NSU kept is the last reply's, not the recording's 20175.
  EXPECT_EQ(ParametroGravado("NFTMaximoNSU"), "000000000016264");
  EXPECT_TRUE(NoLog("-Retorno = 137 - Motivo 137;"));

  // One manifest row per NF-e key, one event row per event item.
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM NFCOMPRA_MANIFESTO"), ChavesDeNFe());
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM NFCOMPRA_MANIFESTO_EVENTO"), 11);

  // 16222 (summary) and 16223 (full NF-e) are one NF-e: the full document completes the row.
  Dataset linha = install_.Dados().Select(
      "SELECT ID_EMITENTE, XML, NF_NSU, NF_SERIE, NF_NUMERO, EMIT_NOME, VL_TOTAL, TP_SITUACAO, "
      "DT_EMISSAO FROM NFCOMPRA_MANIFESTO WHERE NF_CHAVE = "
      "'35200800278345000101550010000225861471322227'");
  ASSERT_FALSE(linha.IsEmpty());
  EXPECT_EQ(linha.FieldByName("ID_EMITENTE").AsInteger(), 1);
  EXPECT_EQ(linha.FieldByName("XML").AsInteger(), 1);
  EXPECT_EQ(linha.FieldByName("NF_NSU").AsString(), "000000000016223");
  EXPECT_EQ(Trim(linha.FieldByName("NF_SERIE").AsString()), "1");
  EXPECT_EQ(linha.FieldByName("NF_NUMERO").AsInteger(), 22586);
  EXPECT_EQ(linha.FieldByName("EMIT_NOME").AsString(), "TRAJANO BORGES LATICINIOS LTDA. - ME");
  EXPECT_EQ(linha.FieldByName("VL_TOTAL").AsString(), "2631.44");
  EXPECT_EQ(linha.FieldByName("TP_SITUACAO").AsString(), "1");
  // The archived XML is the decoded full document byte for byte, as stored through arquivaXML.
  Dataset xml = install_.Session().ConXML().Select(
      "SELECT ARQUIVO FROM XML WHERE CHAVE = '35200800278345000101550010000225861471322227'");
  ASSERT_FALSE(xml.IsEmpty());
  EXPECT_EQ(xml.Field(0).AsString(),
            ReadFileBytes(testing::AmostraNFe("docZip_NSU000000000016223_procNFe_v4.00.xml")));

  // Matches the event fields read from item 47 of the recording: its key, cOrgao 91 and xEvento.
  Dataset evento = install_.Dados().Select(
      "SELECT TP_EVENTO, DS_EVENTO, CD_ORGAO FROM NFCOMPRA_MANIFESTO_EVENTO "
      "WHERE NF_CHAVE = '35200823765766000162550010001479181510265036' AND CD_ORGAO = '91' "
      "AND DS_EVENTO = 'Ciencia da Operacao'");
  ASSERT_FALSE(evento.IsEmpty());
  EXPECT_EQ(evento.FieldByName("TP_EVENTO").AsString(), "2");

  // A diagnostic file per decoded item, the full event's Id in its name.
  std::size_t diagnosticos = 0;
  // rfind with position 0 is a prefix test. The 137 reply has no items, so all 50 files come from
  // the first reply.
  for (const auto& e : std::filesystem::directory_iterator(PastaExec() + "Log/"))
    diagnosticos += e.path().filename().string().rfind("LogDFe_", 0) == 0;
  EXPECT_EQ(diagnosticos, 50u);
  // The name holds the date, the item's index in the reply (47) and the event's Id, which is the
  // same Id LeCamposDoDocumento reads for that item.
  EXPECT_TRUE(
      std::filesystem::exists(PastaExec() + "Log/LogDFe_" + FormatDateTime("yyyyMMdd", Now()) +
                              "_47_ID2102103520082376576600016255001000147918151026503601.log"));
}

TEST_F(ConsultaDFeTest, NoQueryWithinTheHourAfterNothingMoreWasAnswered) {
  // The seeded row gives only a time and two NSUs. In these cases, equal NSUs within the hour mean
  // no query, while seventy minutes ago, or a maxNSU above the ultNSU, mean one.
  struct Case {
    const char* nome;
    std::string ultimo, maximo;
    int minutosAtras;
    bool consulta;
  } cases[] = {
      {"137 half an hour ago", "51", "51", 30, false},
      {"656 with zeros ten minutes ago", "0", "0", 10, false},
      {"137 seventy minutes ago", "51", "51", 70, true},
      {"documents left half an hour ago", "51", "900", 30, true},
  };
  // One reply serves whichever cases do query.
  servico_.Responde(
      {200, "", RetornoVazio("137", "000000000000051", "000000000000051"), "application/soap+xml"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    // Cleared so that each case's seeded row is the only one.
    install_.Dados().Execute("DELETE FROM DFE_CONSULTA");
    install_.Dados().Execute(
        "INSERT INTO DFE_CONSULTA (DATAHORA, TIPO, ID_EMITENTE, CUF, CNPJ, NSU_ULTIMO, NSU_MAXIMO) "
        "VALUES (DATEADD(MINUTE, ? , CURRENT_TIMESTAMP), 0, 1, 35, ?, ?, ?)",
        {-c.minutosAtras, kCnpj, std::stoll(c.ultimo), std::stoll(c.maximo)});
    // The service keeps every request across cases, so only the difference is counted.
    const std::size_t antes = servico_.Requisicoes().size();
    marca_ = Log().size();
    EXPECT_TRUE(Executa());
    EXPECT_EQ(servico_.Requisicoes().size() - antes, c.consulta ? 1u : 0u);
    EXPECT_EQ(NoLog("-Consulta de DF-e não realizada: a última resposta"), !c.consulta);
  }
}

TEST_F(ConsultaDFeTest, HowEachReplyEndsTheRun) {
  // Each case starts from NSU '0'. A 656 keeps its ultNSU 77, not its maxNSU 90. A failing 589 and
  // a reply that is not XML keep '0'. With MAX_CONSULTAS 2, three replies that always leave
  // documents yield just two queries and the recording's ultNSU.
  struct Case {
    const char* nome;
    std::vector<std::string> respostas;
    bool resultado;
    std::size_t consultas;
    std::string ultimoNSU, linha;
    // The limit for cases that do not set one.
    int maxConsultas = 20;
  } cases[] = {
      {"656 keeps the NSU it brings",
       {RetornoVazio("656", "000000000000077", "000000000000090")},
       true,
       1,
       "000000000000077",
       "-Consumo indevido: consultas do CNPJ bloqueadas por uma hora = 656 - Motivo 656;"},
      {"another status fails the run",
       {RetornoVazio("589", "000000000000000", "000000000000000")},
       false,
       1,
       "0",
       "-Falha ao realizar a consulta = 589 - Motivo 589;"},
      {"a reply that is not XML is not retried today",
       {"<html>erro"},
       true,
       1,
       "0",
       "-EDistribuicaoDFe: Resposta do serviço de distribuição: XML inválido"},
      {"the queries of a run are bounded",
       {Retorno138("000000000099999"), Retorno138("000000000099999"),
        Retorno138("000000000099999")},
       true,
       2,
       "000000000016264",
       "-Número máximo de consultas atingido;",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    install_.Dados().Execute("DELETE FROM DFE_CONSULTA");
    // Resets the NSU and sets the case's query limit in the configuration row.
    install_.Dados().Execute(
        "UPDATE SYSTEM_CONFIG_NFCOMPRA SET ULTIMO_NSU = '0', MAX_CONSULTAS = ? WHERE ID_CONFIGNFC "
        "= 1",
        {c.maxConsultas});
    for (const std::string& r : c.respostas)
      servico_.Enfileira({200, "", r, "application/soap+xml"});
    const std::size_t antes = servico_.Requisicoes().size();
    marca_ = Log().size();
    // The reply that is not XML still returns true, as a failure not retried today; of these
    // cases, only the 589 status makes the run return false.
    EXPECT_EQ(Executa(), c.resultado);
    EXPECT_EQ(servico_.Requisicoes().size() - antes, c.consultas);
    EXPECT_EQ(Trim(UltimoNSU()), c.ultimoNSU);
    EXPECT_TRUE(NoLog(c.linha)) << LogDesde();
  }
}

// Without a CA file of its own the client trusts the system's store, which lacks the
// service's roots: the failure names the setting, and the run is not retried today.
TEST_F(ConsultaDFeTest, AnUntrustedServiceNamesTheCaSetting) {
  ConfiguracaoDaConsulta config = Configuracao();
  // Without a CA file the handshake fails before any request reaches the service.
  config.cliente.CadeiaCA.clear();
  // A single attempt, so the failure is reported at once.
  config.tentativas = 1;
  // True: the failure is logged, and the run is not counted as failed.
  EXPECT_TRUE(ExecutaConsultaDFe(install_.Session(), config));
  EXPECT_TRUE(
      NoLog("(configure as autoridades certificadoras do serviço em Config.ini, "
            "INSTALACAO, NFeCadeiaCA);"))
      << LogDesde();
  // No request and no query row, so nothing from this run is recorded.
  EXPECT_TRUE(servico_.Requisicoes().empty());
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM DFE_CONSULTA"), 0);
}

// A database trigger refuses what the test chooses, as a failing registration would.
TEST_F(ConsultaDFeTest, ARefusedDocumentIsSkippedAndARefusedReplyKeepsTheNSU) {
  // E_TESTE is the exception both triggers raise.
  install_.Dados().Execute("CREATE EXCEPTION E_TESTE 'recusado pelo teste'");
  // Refuses the manifest insert of one NF-e key, which covers both its summary (16222) and its
  // full document (16223).
  install_.Dados().Execute(
      "CREATE TRIGGER T_RECUSA_CHAVE FOR NFCOMPRA_MANIFESTO BEFORE INSERT AS BEGIN "
      "IF (NEW.NF_CHAVE = '35200800278345000101550010000225861471322227') THEN EXCEPTION E_TESTE; "
      "END");
  // Made before the session's first statements: a connection may not see triggers made later.
  install_.Dados().Execute(
      "CREATE TRIGGER T_RECUSA_CONSULTA FOR DFE_CONSULTA BEFORE INSERT AS BEGIN "
      "IF (NEW.NSU_MAXIMO = 77777) THEN EXCEPTION E_TESTE; END");
  // The maxNSU equals the recording's ultNSU, so one query ends the run.
  servico_.Enfileira({200, "", Retorno138("000000000016264"), "application/soap+xml"});
  ASSERT_TRUE(Executa());
  // A refused document does not hold back the NSU.
  EXPECT_EQ(UltimoNSU(), "000000000016264");
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM NFCOMPRA_MANIFESTO WHERE NF_CHAVE = "
                  "'35200800278345000101550010000225861471322227'"),
            0);
  // Every other key is registered.
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM NFCOMPRA_MANIFESTO"), ChavesDeNFe() - 1);
  // The log names the first item of the refused key, the summary at NSU 16222.
  EXPECT_TRUE(
      NoLog("-Documento não registrado = NSU 000000000016222, chave "
            "35200800278345000101550010000225861471322227:"));

  // The whole reply refused: neither its documents nor its NSU are kept.
  install_.Dados().Execute("DELETE FROM NFCOMPRA_MANIFESTO_EVENTO");
  // Events are deleted before manifests, and the NSU is reset to '0', so the second part starts
  // from an empty state.
  install_.Dados().Execute("DELETE FROM NFCOMPRA_MANIFESTO");
  install_.Dados().Execute("DELETE FROM DFE_CONSULTA");
  install_.Dados().Execute("UPDATE SYSTEM_CONFIG_NFCOMPRA SET ULTIMO_NSU = '0'");
  // 77777 is the NSU_MAXIMO that T_RECUSA_CONSULTA refuses, so the insert of this reply's query
  // row fails.
  servico_.Enfileira({200, "", Retorno138("000000000077777"), "application/soap+xml"});
  // The database error escapes the run, and neither the reply's documents nor its NSU remain: the
  // registrations and the query row stand or fall together.
  EXPECT_THROW(static_cast<void>(Executa()), DatabaseError);
  EXPECT_EQ(UltimoNSU(), "0");
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM NFCOMPRA_MANIFESTO"), 0);
}

TEST_F(ConsultaDFeTest, AReplyBeyondItsLimitsRegistersNothing) {
  // The recorded reply with one document more than the service ever sends.
  std::string resposta = Retorno138();
  // Copies the last docZip, from its opening tag up to the lot's closing tag, and inserts it
  // before that tag, so the 50 items become 51.
  const std::size_t fim = resposta.find("</loteDistDFeInt>");
  const std::size_t ultimo = resposta.rfind("<docZip", fim);
  resposta.insert(fim, resposta.substr(ultimo, fim - ultimo));
  servico_.Enfileira({200, "", resposta, "application/soap+xml"});
  // The run still returns true, but it logs the refusal and registers nothing: no manifest, no
  // query row, no NSU above '0'.
  ASSERT_TRUE(Executa());
  EXPECT_TRUE(NoLog("-EDistribuicaoDFe: Resposta do serviço de distribuição com 51 documentos"))
      << LogDesde();
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM NFCOMPRA_MANIFESTO"), 0);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM DFE_CONSULTA"), 0);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM SYSTEM_CONFIG_NFCOMPRA WHERE ULTIMO_NSU > '0'"), 0);
}

TEST_F(ConsultaDFeTest, ADiagnosticFileIsAppendedButNeverWrittenThroughALink) {
  const std::string log = PastaExec() + "Log/";
  // Items other than full events: "<index>_" and the empty Id made a safe name ("_").
  const std::string prefixo = log + "LogDFe_" + FormatDateTime("yyyyMMdd", Now()) + "_";
  // A foreign file that the links point at; its content must stay as it is.
  testing::WriteFileBytes(log + "alheio", "não tocar");
  // Index 0 is a symbolic link, 1 a hard link to the same file, 2 a FIFO and 5 a directory; each
  // must be refused as not a regular file.
  ASSERT_EQ(::symlink((log + "alheio").c_str(), (prefixo + "0__.log").c_str()), 0);
  ASSERT_EQ(::link((log + "alheio").c_str(), (prefixo + "1__.log").c_str()), 0);
  ASSERT_EQ(::mkfifo((prefixo + "2__.log").c_str(), 0600), 0);
  std::filesystem::create_directory(prefixo + "5__.log");
  // Index 3 already exists as a regular file and must be appended to; index 4 does not exist and
  // must be created.
  testing::WriteFileBytes(prefixo + "3__.log", "anterior\n");

  // Registers the recorded reply directly, so no HTTP query is made.
  RegistraRetornoDFe(install_.Session(), Configuracao(), LeRetornoDistribuicao(Retorno138()));
  EXPECT_EQ(ReadFileBytes(log + "alheio"), "não tocar");
  for (int i : {0, 1, 2, 5})
    EXPECT_TRUE(NoLog("-Arquivo de diagnóstico não gravado = " + prefixo + std::to_string(i) +
                      "__.log: não é um arquivo comum;"))
        << i;
  const std::string acrescentado = ReadFileBytes(prefixo + "3__.log");
  // The earlier line stays first and is followed by the item's record, which starts with its
  // schema.
  EXPECT_EQ(acrescentado.rfind("anterior\nresNFe_v1.01.xsd\n", 0), 0u) << acrescentado;
  EXPECT_TRUE(std::filesystem::is_regular_file(prefixo + "4__.log"));
}

}  // namespace
}  // namespace velkor
