#include "net/http.h"

#include <gtest/gtest.h>

#include <optional>

#include "common/base64.h"
#include "common/log.h"
#include "common/text.h"
#include "common/utf8.h"
#include "db/database_error.h"
#include "session/session.h"
#include "support/http_server.h"
#include "support/test_installation.h"
#include "support/todays_log.h"

namespace velkor {
namespace {

using testing::NoLog;

using testing::HttpTestServer;
using testing::RespostaDeTeste;

struct LinhaResposta {
  std::string codigo, resposta;
  std::optional<std::string> corpo;
};

class HttpTest : public ::testing::Test {
 protected:
  TDataHttp& Http() { return http_; }

  bool Envia(const std::string& url, const std::string& body, std::string& response,
             THttpMethod method, TApi api = TApi::apiNenhuma) {
    return Http().RequisicaoHTTP(cliente_, url, body, response, method, api);
  }

  std::int32_t Id() { return Http().IdUltimaRequisicao(); }

  // API, METODO and URL of the request row; nullopt when there is none.
  std::optional<std::tuple<int, int, std::string>> Requisicao(std::int32_t id) {
    Dataset row = install_.Dados().Select(
        "SELECT API, METODO, URL FROM API_REQUISICAO WHERE ID_APIREQUISICAO = ?", {id});
    if (row.IsEmpty()) return std::nullopt;
    return std::make_tuple(int(row.Field(0).AsInteger()), int(row.Field(1).AsInteger()),
                           row.Field(2).AsString());
  }
  std::optional<std::string> Corpo(std::int32_t id) {
    Dataset row = install_.Dados().Select(
        "SELECT TXT FROM API_REQUISICAO_CORPO WHERE ID_APIREQUISICAO = ?", {id});
    if (row.IsEmpty()) return std::nullopt;
    return row.Field(0).AsString();
  }
  std::optional<LinhaResposta> Resposta(std::int32_t id) {
    Dataset row = install_.Dados().Select(
        "SELECT CODIGO, RESPOSTA, CORPOTXT FROM API_REQUISICAO_RESPOSTA WHERE ID_APIREQUISICAO = ?",
        {id});
    if (row.IsEmpty()) return std::nullopt;
    LinhaResposta linha{row.Field(0).AsString(), row.Field(1).AsString(), std::nullopt};
    if (!row.Field(2).IsNull()) linha.corpo = row.Field(2).AsString();
    return linha;
  }

  testing::TestInstallation install_;
  TDataHttp http_{install_.Session()};
  HttpTestServer server_;
  ClienteHttp cliente_;
};

TEST_F(HttpTest, EveryMethodIsSentAndAuditedAsItsTableSays) {
  struct Case {
    THttpMethod method;
    const char* sent;
    TApi api;
    bool carriesBody, returnsBody;
  } cases[] = {
      {THttpMethod::hmHead, "HEAD", TApi::apiNenhuma, false, false},
      {THttpMethod::hmGet, "GET", TApi::apiVelkor, false, true},
      {THttpMethod::hmPost, "POST", TApi::apiConnectZap, true, true},
      {THttpMethod::hmOptions, "OPTIONS", TApi::apiWhatsappGW, false, false},
      {THttpMethod::hmTrace, "TRACE", TApi::apiGoogleFCM, false, false},
      {THttpMethod::hmPut, "PUT", TApi::apiReceitaWS, true, true},
      {THttpMethod::hmDelete, "DELETE", TApi::apiNenhuma, false, false},
      {THttpMethod::hmPatch, "PATCH", TApi::apiConnectZap, true, true},
  };
  server_.Responde(RespostaDeTeste{200, "", "{\"ok\":true}"});
  const std::string body = "{\"numero\":\"5561991234567\"}";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    std::string response = "anterior";
    const std::string url = server_.Url() + "/api/recurso?x=1";
    ASSERT_TRUE(Envia(url, body, response, c.method, c.api));
    EXPECT_EQ(server_.Ultima().Metodo, c.sent);
    EXPECT_EQ(server_.Ultima().Caminho, "/api/recurso?x=1");
    EXPECT_EQ(server_.Ultima().Corpo, c.carriesBody ? body : "");
    EXPECT_EQ(response, c.returnsBody ? "{\"ok\":true}" : "anterior");

    std::int32_t id = Id();
    ASSERT_GT(id, 0);
    EXPECT_EQ(Requisicao(id), std::make_tuple(int(c.api), int(c.method), url));
    EXPECT_EQ(Corpo(id), body) << "the body is recorded whatever the method";
    auto resposta = Resposta(id);
    ASSERT_TRUE(resposta);
    EXPECT_EQ(resposta->codigo, "200");
    EXPECT_EQ(resposta->resposta, "HTTP/1.1 200 OK");
    EXPECT_EQ(resposta->corpo,
              c.returnsBody ? std::optional<std::string>("{\"ok\":true}") : std::nullopt);
  }
  EXPECT_TRUE(NoLog("-FMethod = hmPatch;"));
  EXPECT_TRUE(NoLog("-FApi = apiConnectZap;"));
  EXPECT_TRUE(NoLog("-Retorno = 200 - HTTP/1.1 200 OK;"));
  EXPECT_TRUE(NoLog("DataHttp.RequisicaoHTTP = Sim;"));
}

TEST_F(HttpTest, ConnectSendsNothingButKeepsTheRequestRow) {
  std::string response = "anterior";
  EXPECT_FALSE(Envia(server_.Url() + "/tunel", "{}", response, THttpMethod::hmConnect));
  EXPECT_TRUE(server_.Requisicoes().empty());
  EXPECT_EQ(response, "anterior");
  ASSERT_GT(Id(), 0);
  EXPECT_EQ(std::get<1>(*Requisicao(Id())), 7);
  EXPECT_FALSE(Resposta(Id()));
  EXPECT_TRUE(NoLog("-Requisição não processada;"));
}

TEST_F(HttpTest, BlankBodyIsSentWithoutABodyRow) {
  std::string response;
  ASSERT_TRUE(Envia(server_.Url() + "/vazio", "  \r\n ", response, THttpMethod::hmPost));
  EXPECT_EQ(server_.Requisicoes().size(), 1u);
  EXPECT_TRUE(Requisicao(Id()));
  EXPECT_FALSE(Corpo(Id()));
}

TEST_F(HttpTest, NoContentAnswerIsAcceptedWithoutAResponseBody) {
  server_.Responde(RespostaDeTeste{204, "", ""});
  std::string response = "anterior";
  ASSERT_TRUE(Envia(server_.Url() + "/sem-conteudo", "{}", response, THttpMethod::hmPost));
  EXPECT_EQ(response, "");
  auto resposta = Resposta(Id());
  ASSERT_TRUE(resposta);
  EXPECT_EQ(resposta->codigo, "204");
  EXPECT_EQ(resposta->resposta, "HTTP/1.1 204 No Content");
  EXPECT_FALSE(resposta->corpo);
}

TEST_F(HttpTest, StatusesOutsideTwoHundredsAreNotProcessed) {
  for (int status : {404, 500, 301}) {
    SCOPED_TRACE(status);
    server_.Responde(RespostaDeTeste{status, "", "{\"erro\":\"nao\"}"});
    std::string response;
    EXPECT_FALSE(Envia(server_.Url() + "/nada", "{}", response, THttpMethod::hmGet));
    ASSERT_GT(Id(), 0);
    EXPECT_TRUE(Requisicao(Id()));
    EXPECT_TRUE(Corpo(Id()));
    EXPECT_FALSE(Resposta(Id()));
  }
  EXPECT_TRUE(NoLog("-Retorno = 404 - HTTP/1.1 404 Not Found;"));
  EXPECT_TRUE(NoLog("-Requisição não processada;"));
}

TEST_F(HttpTest, TextsWithQuotesAndLargeBodiesAreRecordedIntact) {
  const std::string reply = "{\"nome\":\"Joana d'Arc\",\"obs\":\"aspas ' e ''\"}";
  server_.Responde(RespostaDeTeste{200, "", reply});
  // A whole file as Base64, far beyond what a statement literal can carry.
  const std::string file = Base64Encode(std::string(150 * 1024, '\x7f'));
  const std::string body = "{\"nome\":\"O'Brien\",\"arquivo\":\"" + file + "\"}";
  const std::string url = server_.Url() + "/pessoa?nome=d'avila";
  std::string response;
  ASSERT_TRUE(Envia(url, body, response, THttpMethod::hmPost));
  EXPECT_EQ(server_.Ultima().Corpo, body);
  EXPECT_EQ(response, reply);
  EXPECT_EQ(std::get<2>(*Requisicao(Id())), url);
  EXPECT_EQ(Corpo(Id()), body);
  EXPECT_EQ(Resposta(Id())->corpo, reply);
}

TEST_F(HttpTest, LineBreaksAreRecordedAsGivenAndSentAsTreated) {
  const std::string body = "{\r\n\"a\": \"linha 1\r\nlinha 2\"\r\n}";
  std::string response;
  ASSERT_TRUE(Envia(server_.Url() + "/quebra", body, response, THttpMethod::hmPost));
  EXPECT_EQ(Corpo(Id()), body);
  EXPECT_EQ(server_.Ultima().Corpo, JsonTratado(body));
  EXPECT_NE(server_.Ultima().Corpo, body);
}

TEST_F(HttpTest, TheCallersClientSettingsReachTheServer) {
  cliente_.UserAgent = "Agente/1.0";
  cliente_.Headers = {{"X-Chave", "valor 1"}};
  cliente_.Usuario = "usuario";
  cliente_.Senha = "s3nh@";
  std::string response;
  ASSERT_TRUE(Envia(server_.Url() + "/a", "{}", response, THttpMethod::hmPost));
  auto req = server_.Ultima();
  EXPECT_EQ(req.Cabecalho("User-Agent"), "Agente/1.0");
  EXPECT_EQ(req.Cabecalho("X-Chave"), "valor 1");
  EXPECT_EQ(req.Cabecalho("Authorization"), "Basic " + Base64Encode("usuario:s3nh@"));
  EXPECT_FALSE(req.TemCabecalho("Content-Type")) << "no content type unless the caller sets one";
  EXPECT_FALSE(req.TemCabecalho("Expect"));

  cliente_.ContentType = "application/json";
  ASSERT_TRUE(Envia(server_.Url() + "/b", "{}", response, THttpMethod::hmPost));
  EXPECT_EQ(server_.Ultima().Cabecalho("Content-Type"), "application/json");
}

TEST_F(HttpTest, TransportFailuresKeepTheRequestRowWithoutAnswer) {
  struct Case {
    const char* what;
    std::string url;
  } cases[] = {
      {"connection refused",
       "http://127.0.0.1:" + std::to_string(HttpTestServer::PortaSemServidor()) + "/x"},
      {"answer slower than the read time-out", server_.Url() + "/lento"},
  };
  server_.Responde(
      RespostaDeTeste{200, "", "{}", "application/json", std::chrono::milliseconds(4000)});
  cliente_.ConnectTimeout = 500;
  cliente_.ReadTimeout = 300;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string response = "anterior";
    EXPECT_FALSE(Envia(c.url, "{\"a\":1}", response, THttpMethod::hmPost));
    EXPECT_EQ(response, "anterior");
    ASSERT_GT(Id(), 0) << "the number drawn stays";
    EXPECT_TRUE(Requisicao(Id()));
    EXPECT_TRUE(Corpo(Id()));
    EXPECT_FALSE(Resposta(Id()));
  }
  EXPECT_TRUE(NoLog("-Erro = Tempo de leitura esgotado (300 ms);"));
}

TEST_F(HttpTest, AnswerBodiesOverTheCapAreRefusedAndNeverStored) {
  struct Case {
    const char* what;
    std::size_t tamanho;
    bool aceita;
  } cases[] = {
      {"exactly the cap", kTamanhoMaximoResposta, true},
      {"one byte over", kTamanhoMaximoResposta + 1, false},
      {"50 MB", std::size_t(50) * 1000 * 1000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_.Responde(RespostaDeTeste{200, "", std::string(c.tamanho, 'x')});
    std::string response = "anterior";
    EXPECT_EQ(Envia(server_.Url() + "/grande", "{}", response, THttpMethod::hmPost), c.aceita);
    ASSERT_GT(Id(), 0);
    auto resposta = Resposta(Id());
    if (c.aceita) {
      EXPECT_EQ(response.size(), c.tamanho);
      ASSERT_TRUE(resposta && resposta->corpo);
      EXPECT_EQ(resposta->corpo->size(), c.tamanho);
    } else {
      EXPECT_EQ(response, "anterior");
      EXPECT_FALSE(resposta) << "nothing of a refused answer reaches the audit rows";
    }
  }
  EXPECT_TRUE(NoLog("-Erro = Resposta maior que 1048576 bytes, recebimento interrompido;"));
}

TEST_F(HttpTest, APeerThatTricklesIsCutAtTheWholeRequestLimit) {
  // One byte a second: every byte comes before the stall limit, only the whole-request
  // limit ends it.
  server_.Responde(RespostaDeTeste{200, "", std::string(100, 'x'), "application/json",
                                   std::chrono::milliseconds(0), std::chrono::milliseconds(1000)});
  cliente_.ReadTimeout = 1500;
  cliente_.TempoTotal = 2500;
  std::string response = "anterior";
  EXPECT_FALSE(Envia(server_.Url() + "/gotejando", "{}", response, THttpMethod::hmGet));
  EXPECT_EQ(response, "anterior");
  EXPECT_FALSE(Resposta(Id()));
  EXPECT_TRUE(NoLog("-Erro = Tempo total da requisição esgotado (2500 ms);"));
  EXPECT_FALSE(NoLog("Tempo de leitura esgotado"));
}

// The database's failure is not the peer's "no": it raises, as every failure does.
TEST_F(HttpTest, NoNumberWhenTheDatabaseFailsBeforeItIsDrawn) {
  std::string response;
  ASSERT_TRUE(Envia(server_.Url() + "/a", "", response, THttpMethod::hmGet));
  ASSERT_GT(Id(), 0);
  install_.Session().SessionStop();
  install_.WriteConfigIni("[DADOS]\nDatabase=" + install_.Root() + "nao-existe/DADOS.FDB\n");
  EXPECT_THROW(static_cast<void>(Envia(server_.Url() + "/b", "", response, THttpMethod::hmGet)),
               DatabaseError);
  EXPECT_EQ(Id(), 0);
  EXPECT_EQ(server_.Requisicoes().size(), 1u) << "nothing is sent without its request row";
}

}  // namespace
}  // namespace velkor
