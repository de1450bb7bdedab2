#include "messaging/whatsgw.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>

#include "common/base64.h"
#include "common/log.h"
#include "common/utf8.h"
#include "net/http.h"
#include "session/session.h"
#include "support/http_server.h"
#include "support/test_installation.h"
#include "support/todays_log.h"

namespace velkor {
namespace {

using testing::NoLog;

using testing::HttpTestServer;
using testing::RespostaDeTeste;
using ordered_json = nlohmann::ordered_json;

constexpr const char* kApiKey = "chave-secreta-0123456789abcdef";

std::vector<std::string> Membros(const ordered_json& body) {
  std::vector<std::string> names;
  for (const auto& item : body.items()) names.push_back(item.key());
  return names;
}

class WhatsGWTest : public ::testing::Test {
 protected:
  void SetUp() override { Gateway(server_.Url() + "/"); }

  void Gateway(const std::string& url) {
    install_.WriteConfigIni("[INSTALACAO]\nWhatsGWUrl=" + url + "\n");
  }
  void Answer(const std::string& body, int status = 200) {
    server_.Responde(RespostaDeTeste{status, "", body});
  }
  ordered_json SentBody() { return ordered_json::parse(server_.Ultima().Corpo); }

  bool Texto(const std::string& message = "Olá") {
    return gw_.EnviaTexto(kApiKey, "556133221100", "5561991234567", message, "42");
  }
  bool Arquivo(const std::string& name = "nota.pdf", const std::string& type = "application/pdf",
               const std::string& content = Base64Encode("%PDF-1.4")) {
    return gw_.EnviaArquivo(kApiKey, "556133221100", "5561991234567", "43", "document", "Sua nota",
                            type, name, content);
  }
  bool Check(const std::string& numbers = "5561991234567,5562981112222") {
    return gw_.CheckExistNumbers(kApiKey, "556133221100", numbers);
  }

  // Whether the audit kept a request row and, when answered, a response row.
  std::pair<bool, bool> Audit() {
    // The newest request row is this test's.
    Dataset last = install_.Dados().Select("SELECT MAX(ID_APIREQUISICAO) FROM API_REQUISICAO");
    std::int64_t id = last.Field(0).IsNull() ? 0 : last.Field(0).AsInteger();
    Dataset rows = install_.Dados().Select(
        "SELECT R.API, R.METODO, (SELECT COUNT(*) FROM API_REQUISICAO_RESPOSTA A "
        "WHERE A.ID_APIREQUISICAO = R.ID_APIREQUISICAO) FROM API_REQUISICAO R "
        "WHERE R.ID_APIREQUISICAO = ?",
        {id});
    if (rows.IsEmpty()) return {false, false};
    EXPECT_EQ(rows.Field(0).AsInteger(), 3) << "apiWhatsappGW";
    EXPECT_EQ(rows.Field(1).AsInteger(), 2) << "hmPost";
    return {true, rows.Field(2).AsInteger() == 1};
  }

  HttpTestServer server_;
  testing::TestInstallation install_;
  TDataWhatsGW gw_{install_.Session()};
};

TEST_F(WhatsGWTest, TextRequestCarriesTheMembersInOrder) {
  Answer(R"({"result":"success","result_message":"ok"})");
  ASSERT_TRUE(Texto("Pedido pronto"));
  auto req = server_.Ultima();
  EXPECT_EQ(req.Metodo, "POST");
  EXPECT_EQ(req.Caminho, "/api/WhatsGw/Send");
  EXPECT_EQ(req.Cabecalho("User-Agent"),
            "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/51.0.2704.103 Safari/537.36");
  EXPECT_FALSE(req.TemCabecalho("Content-Type"));
  ordered_json body = SentBody();
  EXPECT_EQ(Membros(body),
            (std::vector<std::string>{"apikey", "phone_number", "contact_phone_number",
                                      "message_custom_id", "message_type", "message_body",
                                      "check_status", "schedule", "message_to_group"}));
  EXPECT_EQ(body["apikey"], kApiKey);
  EXPECT_EQ(body["phone_number"], "556133221100");
  EXPECT_EQ(body["contact_phone_number"], "5561991234567");
  EXPECT_EQ(body["message_custom_id"], "42");
  EXPECT_EQ(body["message_type"], "text");
  EXPECT_EQ(body["message_body"], "Pedido pronto");
  EXPECT_EQ(body["check_status"], "1");
  EXPECT_TRUE(std::regex_match(body["schedule"].get<std::string>(),
                               std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})")));
  EXPECT_EQ(body["message_to_group"], "0");
  EXPECT_EQ(Audit(), std::make_pair(true, true));
  EXPECT_TRUE(NoLog("-Result= success;"));
  EXPECT_TRUE(NoLog("DataWhatsGW.EnviaTexto = Sim;"));
}

TEST_F(WhatsGWTest, AwkwardTextsReachTheGatewayAsValidJson) {
  Answer(R"({"result":"success"})");
  const std::string texts[] = {
      "Ele disse \"olá\" e saiu",         "C:\\Pasta\\arquivo.txt e \\n literal",
      "linha 1\r\nlinha 2\nlinha 3\ttab", "Parabéns! 🎉😀 ação",
      "aspas simples ' e '' também",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(Texto(text));
    EXPECT_EQ(SentBody()["message_body"], text);
  }
}

TEST_F(WhatsGWTest, FilesAreSentAsGivenWithTheirType) {
  Answer(R"({"result":"success"})");
  struct Case {
    const char* name;
    const char* type;
  } cases[] = {
      {"nota.pdf", "application/pdf"},
      {"NOTA.PDF", "application/octet-stream"},
      {"foto \"final\".jpg", "application/octet-stream"},
  };
  const std::string content = Base64Encode(std::string(120 * 1024, '\x25'));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Arquivo(c.name, c.type, content));
    EXPECT_EQ(server_.Ultima().Caminho, "/api/WhatsGw/Send");
    ordered_json body = SentBody();
    EXPECT_EQ(
        Membros(body),
        (std::vector<std::string>{
            "apikey", "phone_number", "contact_phone_number", "message_custom_id", "message_type",
            "message_caption", "message_body_mimetype", "message_body_filename", "message_body"}));
    EXPECT_EQ(body["message_type"], "document");
    EXPECT_EQ(body["message_caption"], "Sua nota");
    EXPECT_EQ(body["message_body_mimetype"], c.type);
    EXPECT_EQ(body["message_body_filename"], c.name);
    EXPECT_EQ(body["message_body"], content);
  }
  std::string log = testing::LogDoDia();
  EXPECT_EQ(log.find(content.substr(0, 64)), std::string::npos)
      << "file contents stay out of the log";
  EXPECT_NE(log.find("-message_body= *** (" + std::to_string(content.size()) + " caracteres);"),
            std::string::npos);
}

TEST_F(WhatsGWTest, NumberCheckPostsTheListAsOneText) {
  Answer(R"({"result":"success"})");
  for (const std::string numbers : {"5561991234567,5562981112222", ""}) {
    SCOPED_TRACE(numbers);
    ASSERT_TRUE(Check(numbers));
    EXPECT_EQ(server_.Ultima().Caminho, "/api/WhatsGw/CheckExistNumbers");
    ordered_json body = SentBody();
    EXPECT_EQ(Membros(body), (std::vector<std::string>{"apikey", "phone_number", "numbers"}));
    EXPECT_EQ(body["numbers"], numbers);
  }
}

TEST_F(WhatsGWTest, OnlyFailInAnyCaseIsARefusal) {
  struct Case {
    const char* answer;
    bool accepted;
  } cases[] = {
      {R"({"result":"success"})", true},
      {R"({"result":"fail","result_message":"numero invalido"})", false},
      {R"({"result":"FAIL"})", false},
      {R"({"result":"Fail"})", false},
      {R"({"result":""})", true},
      {R"({"result":"failed"})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Answer(c.answer);
    EXPECT_EQ(Texto(), c.accepted);
    EXPECT_EQ(Arquivo(), c.accepted);
    EXPECT_EQ(Check(), c.accepted);
    EXPECT_EQ(Audit(), std::make_pair(true, true)) << "an answered refusal is still audited";
  }
  EXPECT_TRUE(
      NoLog("=Resultado não confirmado. [{\"RESULT\":\"FAIL\",\"RESULT_MESSAGE\":\"NUMERO "
            "INVALIDO\"}];"));
  EXPECT_TRUE(NoLog("-Resultado não confirmado. [{\"RESULT\":\"FAIL\"}];"))
      << "the check's own line";
}

TEST_F(WhatsGWTest, AnAnswerWithoutATextResultIsAnError) {
  for (const char* answer : {"not json", "[]", "{}", R"({"result":1})", R"({"result":null})", ""}) {
    SCOPED_TRACE(answer);
    Answer(answer);
    EXPECT_THROW(Texto(), std::runtime_error);
    EXPECT_THROW(Check(), std::runtime_error);
  }
}

TEST_F(WhatsGWTest, UnansweredRequestsAreNotSent) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  } cases[] = {
      {"gateway error status", [&] { Answer(R"({"result":"success"})", 500); }},
      {"connection refused",
       [&] { Gateway("http://127.0.0.1:" + std::to_string(HttpTestServer::PortaSemServidor())); }},
      {"answer slower than the 5000 ms read time-out",
       [&] {
         Gateway(server_.Url());
         server_.Responde(RespostaDeTeste{200, "", R"({"result":"success"})", "application/json",
                                          std::chrono::milliseconds(8000)});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    EXPECT_FALSE(Texto());
    EXPECT_EQ(Audit(), std::make_pair(true, false));
  }
  EXPECT_TRUE(NoLog("=Requisição não enviada;"));
}

TEST_F(WhatsGWTest, TheApiKeyNeverReachesTheLogNorTheAuditRows) {
  Answer(R"({"result":"fail"})");
  Texto();
  Arquivo();
  Check();
  std::string log = testing::LogDoDia();
  EXPECT_EQ(log.find(kApiKey), std::string::npos);
  EXPECT_NE(log.find("-apikey= ***;"), std::string::npos);
  Dataset bodies = install_.Dados().Select("SELECT TXT FROM API_REQUISICAO_CORPO");
  ASSERT_EQ(bodies.RecordCount(), 3u);
  for (bodies.First(); !bodies.Eof(); bodies.Next()) {
    EXPECT_EQ(bodies.Field(0).AsString().find(kApiKey), std::string::npos);
    EXPECT_NE(bodies.Field(0).AsString().find(R"("apikey":"***")"), std::string::npos);
  }
}

TEST_F(WhatsGWTest, TheGatewayIsReachedOverVerifiedHttpsUnlessConfigured) {
  install_.WriteConfigIni("[INSTALACAO]\n");
  EXPECT_EQ(TDataWhatsGW::UrlBase(), "https://app.whatsgw.com.br");
  EXPECT_TRUE(VerificaTLSConfigurado());
  install_.WriteConfigIni("[INSTALACAO]\nVerificaTLS=0\n");
  EXPECT_FALSE(VerificaTLSConfigurado());
  Gateway("http://gateway.local:8080///");
  EXPECT_EQ(TDataWhatsGW::UrlBase(), "http://gateway.local:8080");
}

}  // namespace
}  // namespace velkor
