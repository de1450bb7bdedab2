/*
 * Tests the phone exchange with the central server. TDataVelkorDW posts the stored phones, reduced
 * to digits, and then sets each phone's TIPOF from the list the server sends back: 3 when the
 * answer's whatsapp is 1, and 4 for 0 or any other value. Each test points Config.ini at a local
 * HTTP server, reloads a fixed phone set and gives person 1 the registry W-77 before the session
 * starts. OnePostTelefone sends each number once and drops numbers under eight digits.
 * VerificaWhatsappFones sends every number and applies answers only to phones whose stored text is
 * exactly the answered number.
 */
#include "messaging/velkor_dw.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "common/base64.h"
#include "common/log.h"
#include "common/utf8.h"
#include "session/session.h"
#include "support/http_server.h"
#include "support/test_installation.h"
#include "support/todays_log.h"

namespace velkor {
namespace {

using testing::NoLog;

using testing::HttpTestServer;
using testing::RespostaDeTeste;
using json = nlohmann::json;

// The phones of the test, by person: typed numbers and their kinds before the exchange.
struct Fone {
  int pessoa;
  const char* numero;
  int tipo;
};
// Phones of persons 1 and 2 are one number typed two ways, and person 4's seven digits fall under
// OnePostTelefone's minimum.
const Fone kFones[] = {
    {1, "(61) 9 9123-4567", 1}, {2, "61991234567", 0},  // the same number typed another way
    {3, "(61) 3322-1100", 0},   {4, "1234-567", 1},     // seven digits: never sent
    {5, "(62) 98111-2222", 3},
};

class VelkorDWTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The phones and person 1's registry are in place before SessionStart; W-77 is what the
    // request carries as Registro.
    Central(server_.Porta());
    // The demo's own phones are removed so only kFones take part.
    install_.Dados().Execute("DELETE FROM PESSOA_FONES");
    for (const auto& f : kFones)
      install_.Dados().Execute(
          "INSERT INTO PESSOA_FONES (ID_PESSOA, NUMERO, TIPOF) VALUES (?, ?, ?)",
          {f.pessoa, f.numero, f.tipo});
    // UPDATE OR INSERT ... MATCHING works whether or not the demo already has a registry row for
    // person 1.
    install_.Dados().Execute(
        "UPDATE OR INSERT INTO PESSOA_REGISTRO (ID_PESSOA, IDW_PESSOA) "
        "VALUES (1, 'W-77') MATCHING (ID_PESSOA)");
    ASSERT_TRUE(install_.Session().SessionStart());
  }

  void Central(int porta, const std::string& extra = "") {
    install_.WriteConfigIni("[INSTALACAO]\nCentralHost=127.0.0.1\nCentralPorta=" +
                            std::to_string(porta) + "\n" + extra);
  }
  // An answer of the server with these output parameters.
  void Answer(const json& parametros, int status = 200) {
    server_.Responde(RespostaDeTeste{status, "", parametros.dump()});
  }
  // The server's answer shape: the phone list travels as a JSON string inside JsonData, not as a
  // nested array.
  static json Fones(const json& lista, bool result = true) {
    return json{{"JsonData", lista.dump()}, {"Mensagem", ""}, {"Result", result}};
  }

  // TIPOF of every phone by its typed number.
  std::map<std::string, int> Tipos() {
    std::map<std::string, int> tipos;
    Dataset rows = install_.Dados().Select("SELECT NUMERO, TIPOF FROM PESSOA_FONES");
    for (rows.First(); !rows.Eof(); rows.Next())
      tipos[rows.Field(0).AsString()] = int(rows.Field(1).AsInteger());
    return tipos;
  }
  std::map<std::string, int> TiposIniciais() {
    std::map<std::string, int> tipos;
    for (const auto& f : kFones) tipos[f.numero] = f.tipo;
    return tipos;
  }
  // The phone list the server received.
  json ListaEnviada() {
    // Parsed twice, because the body is JSON and its JsonData member is itself JSON text.
    return json::parse(json::parse(server_.Ultima().Corpo)["JsonData"].get<std::string>());
  }

  HttpTestServer server_;
  testing::TestInstallation install_{true};
  // Declared after install_, so members are built in that order and the session exists when dw_
  // receives it.
  TDataVelkorDW dw_{install_.Session()};
};

// Every item is sent with whatsapp 0. The answer marks both typings of 61991234567 with 3, and the
// landline and the whatsapp-2 phone with 4, while the seven-digit phone keeps its original 1.
TEST_F(VelkorDWTest, PhoneRegistrationRoundTrip) {
  Answer(Fones(json::array({{{"numero", "61991234567"}, {"whatsapp", 1}},
                            {{"numero", "6133221100"}, {"whatsapp", 0}},
                            {{"numero", "62981112222"}, {"whatsapp", 2}}})));
  ASSERT_TRUE(dw_.OnePostTelefone());

  auto req = server_.Ultima();
  EXPECT_EQ(req.Metodo, "POST");
  EXPECT_EQ(req.Caminho, "/TDataServerMethods.EventosOne/PostTelefone");
  // Without CentralUsuario and CentralSenha in the config, a built-in account is sent as HTTP
  // Basic auth.
  EXPECT_EQ(req.Cabecalho("Authorization"), "Basic " + Base64Encode("Velkor:Harpel7731"));
  json body = json::parse(req.Corpo);
  EXPECT_EQ(body["CNPJ"], "12345678000195");
  EXPECT_EQ(body["Registro"], "W-77");
  json enviada = ListaEnviada();
  ASSERT_TRUE(enviada.is_array());
  std::multiset<std::string> numeros;
  for (const auto& item : enviada) {
    numeros.insert(item.at("numero").get<std::string>());
    EXPECT_EQ(item.at("whatsapp"), 0);
  }
  EXPECT_EQ(numeros, (std::multiset<std::string>{"61991234567", "6133221100", "62981112222"}))
      << "digits only, each number once, none shorter than 8 digits";

  auto esperado = TiposIniciais();
  esperado["(61) 9 9123-4567"] = 3;
  esperado["61991234567"] = 3;
  esperado["(61) 3322-1100"] = 4;
  esperado["(62) 98111-2222"] = 4;  // "whatsapp" 2 is not WhatsApp
  EXPECT_EQ(Tipos(), esperado);
  EXPECT_TRUE(NoLog("-Result = OK;"));
  EXPECT_TRUE(NoLog("-whatsapp: 2;"));
}

TEST_F(VelkorDWTest, TheSettingsChooseTheAccount) {
  // CentralUsuario and CentralSenha in the config replace the built-in account.
  Central(server_.Porta(), "CentralUsuario=outro\nCentralSenha=s3nha\n");
  Answer(Fones(json::array()));
  ASSERT_TRUE(dw_.OnePostTelefone());
  EXPECT_EQ(server_.Ultima().Cabecalho("Authorization"), "Basic " + Base64Encode("outro:s3nha"));
  EXPECT_EQ(Tipos(), TiposIniciais()) << "an empty answer changes nothing";
}

// With no phones stored, the body still carries an empty JSON array and the call succeeds.
TEST_F(VelkorDWTest, WithoutPhonesTheEmptyListIsSent) {
  install_.Dados().Execute("DELETE FROM PESSOA_FONES");
  Answer(Fones(json::array()));
  EXPECT_TRUE(dw_.OnePostTelefone());
  EXPECT_EQ(ListaEnviada(), json::array());
}

// Each answer is refused as a whole: a false Result, an error member, a non-2xx status, a non-JSON
// body, a JsonData that is not a list, an item missing a key, or a body over 1 MiB. The call
// returns false and no TIPOF changes, even when the list also holds valid items.
TEST_F(VelkorDWTest, AnswersThatAreNotAppliedChangeNoPhone) {
  const json um = {{"numero", "61991234567"}, {"whatsapp", 1}};
  struct Case {
    const char* what;
    int status;
    std::string body;
    const char* logged;
  } cases[] = {
      {"Result false", 200, Fones(json::array({um}), false).dump(), "-Result = false;"},
      {"server error member", 200, json{{"error", "Registro inválido"}}.dump(),
       "-Erro no retorno da requisição (Registro inválido);"},
      {"error status", 500, "falha interna", "-Erro no retorno da requisição (HTTP/1.1 500"},
      {"refused credentials", 401, "",
       "-Erro no retorno da requisição (HTTP/1.1 401 Unauthorized)"},
      {"not JSON", 200, "<html>oi</html>", "-Erro no retorno da requisição (Resposta do servidor"},
      {"JsonData not a list", 200,
       json{{"JsonData", "{\"numero\":\"1\"}"}, {"Result", true}}.dump(),
       "-Erro: JsonData do retorno não é uma lista JSON;"},
      {"JsonData not JSON", 200, json{{"JsonData", "sem json"}, {"Result", true}}.dump(),
       "-Erro: JsonData do retorno não é uma lista JSON;"},
      {"an item without whatsapp", 200, Fones(json::array({um, {{"numero", "6133221100"}}})).dump(),
       "sem \"numero\" ou \"whatsapp\""},
      {"an answer over 1 MiB", 200, Fones(json::array({um})).dump() + std::string(2 << 20, ' '),
       "-Erro = Resposta maior que 1048576 bytes, recebimento interrompido;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_.Responde(RespostaDeTeste{c.status, "", c.body});
    EXPECT_FALSE(dw_.OnePostTelefone());
    EXPECT_EQ(Tipos(), TiposIniciais());
    EXPECT_TRUE(NoLog(c.logged));
  }
}

// Neither an unused port nor a config without CentralHost lets a request reach the test server,
// and both calls return false.
TEST_F(VelkorDWTest, AnUnreachableServerIsNotCalled) {
  for (const std::string& ini : {"[INSTALACAO]\nCentralHost=127.0.0.1\nCentralPorta=" +
                                    std::to_string(HttpTestServer::PortaSemServidor()) + "\n",
                                std::string("[INSTALACAO]\n")}) {
    SCOPED_TRACE(ini);
    install_.WriteConfigIni(ini);
    EXPECT_FALSE(dw_.OnePostTelefone());
    EXPECT_EQ(Tipos(), TiposIniciais());
  }
  EXPECT_TRUE(server_.Requisicoes().empty());
  EXPECT_TRUE(NoLog("-Requisição não enviada;"));
}

// The sent list keeps the duplicate and the seven-digit number. "1234567" matches no stored text,
// so the phone typed "1234-567" keeps its type.
TEST_F(VelkorDWTest, PeopleEventComparesTheNumbersAsTyped) {
  Answer(Fones(json::array(
      {{{"numero", "61991234567"}, {"whatsapp", 1}}, {{"numero", "1234567"}, {"whatsapp", 0}}})));
  ASSERT_TRUE(dw_.VerificaWhatsappFones());
  EXPECT_EQ(server_.Ultima().Caminho, "/TDataServerMethods.EventosPessoa/VerificaWhatsappFones");
  std::multiset<std::string> numeros;
  for (const auto& item : ListaEnviada()) numeros.insert(item.at("numero").get<std::string>());
  EXPECT_EQ(numeros, (std::multiset<std::string>{"61991234567", "61991234567", "6133221100",
                                                 "1234567", "62981112222"}))
      << "every stored number, reduced to digits, without a minimum length";
  auto esperado = TiposIniciais();
  esperado["61991234567"] = 3;  // only the phone typed with exactly these characters
  EXPECT_EQ(Tipos(), esperado);
}

}  // namespace
}  // namespace velkor
