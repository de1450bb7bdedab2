// The maker's web API client: the envelope it posts, the request number it draws, the
// answer codes it accepts and the audit rows every exchange leaves.

#include "messaging/velkor_id.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/file_version.h"
#include "support/contagens.h"
#include "support/http_server.h"
#include "support/test_installation.h"
#include "support/todays_log.h"

namespace velkor {
namespace {

using testing::NoLog;

using testing::HttpTestServer;
using testing::RespostaDeTeste;
using ordered_json = nlohmann::ordered_json;

// Written to Config.ini. It must appear in the posted body, but not in the recorded request or the
// log.
constexpr const char* kToken = "token-da-empresa-0123456789";
constexpr const char* kConteudo = "1f0a3c5e";

// ordered_json keeps the member order, so the dump is a fixed string that tests compare against
// the body the client hands back.
std::string Resposta(const std::string& codigo, int idw = 991) {
  ordered_json resposta;
  resposta["Codigo"] = codigo;
  resposta["Mensagem"] = "Mensagem do servidor";
  // Conteudo is JSON text held in a string member, not a nested object.
  resposta["Conteudo"] = R"({"Arquivo":"Zemor.exe","Versao":"1.3.0.0","URL":""})";
  resposta["IdwRequisicao"] = idw;
  return resposta.dump();
}

class VelkorIDTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The /webapi path is appended to show that the configured address is posted to exactly as
    // written.
    Configura(server_.Url() + "/webapi", kToken);
    // The CNPJ is stored with punctuation; the envelope must carry it as digits only.
    install_.Dados().Execute(
        "INSERT INTO PESSOAS (ID_PESSOA, CNPJCPF, XNOME) VALUES (1, '12.345.678/0001-95', 'LOJA')");
  }

  void Configura(const std::string& url, const std::string& token) {
    install_.WriteConfigIni("[INSTALACAO]\nApiWebUrl=" + url + "\nApiWebToken=" + token + "\n");
  }
  void Responde(const std::string& corpo, int status = 200) {
    server_.Responde(RespostaDeTeste{status, "", corpo});
  }

  // A fresh client on every call; resposta receives the raw answer body.
  bool Envia(std::string& resposta) {
    return TDataVelkorID(install_.Session())
        .EnviaComando(TApiWeb::TComando::cmdAtualizaSistema, kConteudo, resposta);
  }
  bool Envia() {
    std::string resposta;
    return Envia(resposta);
  }

  std::int64_t Conta(const std::string& tabela) {
    return testing::Inteiro(install_.Dados(), "SELECT COUNT(*) FROM " + tabela);
  }
  // Request rows and answer rows in the four audit tables.
  std::vector<std::int64_t> Auditoria() {
    return {Conta("WEB_REQUISICAO"), Conta("WEB_REQUISICAO_CONTEUDO"), Conta("WEB_RESPOSTA"),
            Conta("WEB_RESPOSTA_CONTEUDO")};
  }
  std::string ConteudoRegistrado(std::int64_t id) {
    return install_.Dados()
        .Select("SELECT CONTEUDO FROM WEB_REQUISICAO_CONTEUDO WHERE ID_WEBREQUISICAO = ?", {id})
        .Field(0)
        .AsString();
  }

  HttpTestServer server_;
  testing::TestInstallation install_;
};

// The envelope's nine members come in a fixed order. IdcRequisicao is the id of the WEB_REQUISICAO
// row drawn for this request, IdwRequisicao starts at 0, and Versao is the running version.
TEST_F(VelkorIDTest, TheRequestCarriesItsNumberAndTheEnvelopeInOrder) {
  Responde(Resposta("006"));
  std::string resposta;
  ASSERT_TRUE(Envia(resposta));
  EXPECT_EQ(resposta, Resposta("006")) << "the whole answer body";

  const auto pedido = server_.Ultima();
  EXPECT_EQ(pedido.Metodo, "POST");
  EXPECT_EQ(pedido.Caminho, "/webapi");
  EXPECT_EQ(pedido.Cabecalho("Content-Type"), "application/json; charset=utf-8");
  ordered_json enviado = ordered_json::parse(pedido.Corpo);
  std::vector<std::string> membros;
  for (const auto& item : enviado.items()) membros.push_back(item.key());
  EXPECT_EQ(membros,
            (std::vector<std::string>{"IdcRequisicao", "IdwRequisicao", "Versao", "Token", "CNPJ",
                                      "Comando", "Resposta", "Mensagem", "Conteudo"}));
  Dataset requisicao =
      install_.Dados().Select("SELECT ID_WEBREQUISICAO, METODO, URL FROM WEB_REQUISICAO");
  ASSERT_EQ(requisicao.RecordCount(), 1u);
  const std::int64_t numero = requisicao.Field(0).AsInteger();
  EXPECT_GT(numero, 0);
  EXPECT_EQ(requisicao.Field(1).AsInteger(), 1);
  EXPECT_EQ(requisicao.Field(2).AsString(), server_.Url() + "/webapi");
  EXPECT_EQ(enviado["IdcRequisicao"], numero);
  EXPECT_EQ(enviado["IdwRequisicao"], 0);
  EXPECT_EQ(enviado["Versao"], VersaoEmExecucao());
  EXPECT_EQ(enviado["Token"], kToken);
  EXPECT_EQ(enviado["CNPJ"], "12345678000195");
  EXPECT_EQ(enviado["Comando"], "cmdAtualizaSistema");
  EXPECT_EQ(enviado["Resposta"], "");
  EXPECT_EQ(enviado["Mensagem"], "");
  EXPECT_EQ(enviado["Conteudo"], kConteudo);

  // The recorded request is the one sent, with the token hidden.
  ordered_json registrado = ordered_json::parse(ConteudoRegistrado(numero));
  EXPECT_EQ(registrado["IdcRequisicao"], numero);
  EXPECT_EQ(registrado["IdwRequisicao"], 0);
  EXPECT_EQ(registrado["Token"], "***");
  registrado["Token"] = kToken;
  EXPECT_EQ(registrado, enviado);

  // The answer row keeps the server's IdwRequisicao (991), the status code as text and the status
  // line; its content row holds the whole body.
  Dataset retorno = install_.Dados().Select(
      "SELECT R.IDW_RESPOSTA, R.CODIGO, R.RESPOSTA, C.CONTEUDO FROM WEB_RESPOSTA R "
      "JOIN WEB_RESPOSTA_CONTEUDO C ON C.ID_WEBREQUISICAO = R.ID_WEBREQUISICAO "
      "WHERE R.ID_WEBREQUISICAO = ?",
      {numero});
  ASSERT_EQ(retorno.RecordCount(), 1u);
  EXPECT_EQ(retorno.Field(0).AsInteger(), 991);
  EXPECT_EQ(retorno.Field(1).AsString(), "200");
  EXPECT_EQ(retorno.Field(2).AsString(), "HTTP/1.1 200 OK");
  EXPECT_EQ(retorno.Field(3).AsString(), Resposta("006"));

  // A second send draws the next number, numero + 1.
  ASSERT_TRUE(Envia());
  EXPECT_EQ(ordered_json::parse(server_.Ultima().Corpo)["IdcRequisicao"], numero + 1)
      << "every request draws its own number";
  EXPECT_TRUE(NoLog("-Idc da requisição = " + std::to_string(numero) + ";"));
  EXPECT_TRUE(NoLog("DataVelkorID.EnviaComando = Sim;"));
}

// Codigo must equal 006 or 008 exactly, with no padding, trimming or numeric comparison. Any
// non-blank code still records the answer rows, and in every case the body is handed back.
TEST_F(VelkorIDTest, OnlyTheCodes006And008AreSuccess) {
  struct Caso {
    const char* codigo;
    bool sucesso;
    bool respostaRegistrada;  // a blank code leaves no answer rows
  } casos[] = {
      {"006", true, true},  {"008", true, true},   {"6", false, true},    {"06", false, true},
      {"007", false, true}, {"0060", false, true}, {" 006", false, true}, {"", false, false},
  };
  std::int64_t respostas = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string("Codigo \"") + c.codigo + "\"");
    Responde(Resposta(c.codigo));
    std::string resposta;
    EXPECT_EQ(Envia(resposta), c.sucesso);
    EXPECT_EQ(resposta, Resposta(c.codigo)) << "an answered command hands its answer back";
    if (c.respostaRegistrada) ++respostas;
    EXPECT_EQ(Conta("WEB_RESPOSTA"), respostas);
    EXPECT_EQ(Conta("WEB_RESPOSTA_CONTEUDO"), respostas);
  }
  EXPECT_TRUE(NoLog("-Comando não executado;"));
  EXPECT_TRUE(NoLog("-Resposta não informada;"));
}

// Failures of transport or format return false, leave the caller's string as it was, and leave
// only the request rows. The 1 MiB case puts only spaces before valid JSON, so it is refused for
// its size alone.
TEST_F(VelkorIDTest, AnswersThatAreNotProcessedLeaveOnlyTheRequestRows) {
  struct Caso {
    const char* oque;
    std::function<void()> prepara;
  } casos[] = {
      {"status 500", [&] { Responde(Resposta("006"), 500); }},
      {"answer that is not JSON", [&] { Responde("<html>006</html>"); }},
      {"JSON that is not an object", [&] { Responde("[\"006\"]"); }},
      {"code that is not a text", [&] { Responde(R"({"Codigo":6,"IdwRequisicao":1})"); }},
      {"request number that is not an integer",
       [&] { Responde(R"({"Codigo":"006","IdwRequisicao":"991"})"); }},
      {"answer over 1 MiB", [&] { Responde(std::string(1024 * 1024 + 1, ' ') + Resposta("006")); }},
      {"connection refused",
       [&] {
         Configura("http://127.0.0.1:" + std::to_string(HttpTestServer::PortaSemServidor()),
                   kToken);
       }},
  };
  // The count grows by one request row per case, so each attempt, even a refused connection,
  // records its request before sending.
  std::int64_t requisicoes = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.oque);
    c.prepara();
    std::string resposta = "antes";
    EXPECT_FALSE(Envia(resposta));
    EXPECT_EQ(resposta, "antes");
    ++requisicoes;
    EXPECT_EQ(Auditoria(), (std::vector<std::int64_t>{requisicoes, requisicoes, 0, 0}));
  }
  EXPECT_TRUE(NoLog("-Requisição não processada;"));
  EXPECT_TRUE(NoLog("-Não foi possível transmitir a requisição;"));
}

// A missing company row or an empty ApiWebUrl stops the call before any request is sent or any
// audit row is written.
TEST_F(VelkorIDTest, NothingIsSentWithoutTheCompanyOrTheAddress) {
  Responde(Resposta("006"));
  install_.Dados().Execute("DELETE FROM PESSOAS WHERE ID_PESSOA = 1");
  EXPECT_FALSE(Envia());
  install_.Dados().Execute(
      "INSERT INTO PESSOAS (ID_PESSOA, CNPJCPF, XNOME) VALUES (1, '12345678000195', 'LOJA')");
  // The company is restored, so in the second call only the empty address keeps the request from
  // being sent.
  Configura("", kToken);
  EXPECT_FALSE(Envia());
  EXPECT_TRUE(server_.Requisicoes().empty());
  EXPECT_EQ(Auditoria(), (std::vector<std::int64_t>{0, 0, 0, 0}));
  EXPECT_TRUE(NoLog("-Endereço da API web não configurado (Config.ini, INSTALACAO, ApiWebUrl);"));
}

// Quotes, backslashes, non-ASCII letters and JSON-like text are escaped, so the body parses with
// all nine members and the token arrives intact. An empty token is stored as empty rather than
// masked.
TEST_F(VelkorIDTest, AwkwardTokensAndContentsStillMakeValidJson) {
  Responde(Resposta("008"));
  const std::string tokens[] = {R"(abc"def)", R"(barra\invertida)", "", "ação ñ", "}{,\"x\":"};
  for (const std::string& token : tokens) {
    SCOPED_TRACE(token);
    Configura(server_.Url(), token);
    ASSERT_TRUE(Envia());
    ordered_json enviado = ordered_json::parse(server_.Ultima().Corpo);
    EXPECT_EQ(enviado["Token"], token);
    EXPECT_EQ(enviado.size(), 9u);
    ordered_json registrado =
        ordered_json::parse(ConteudoRegistrado(enviado["IdcRequisicao"].get<std::int64_t>()));
    EXPECT_EQ(registrado["Token"], token.empty() ? "" : "***");
  }
  // The token appears neither in the posted log lines nor anywhere else in today's log.
  EXPECT_EQ(testing::LogDoDia().find("abc\"def"), std::string::npos) << "no token in the log";
  EXPECT_EQ(testing::LogDoDia().find(kToken), std::string::npos);
}

}  // namespace
}  // namespace velkor
