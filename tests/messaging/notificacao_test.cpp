// Notifications of events on operations, on the demo installation: operation 1 is sales
// order 1001 of client 2 (one WhatsApp number) made by user 4 (one WhatsApp number) for
// company 1 (one WhatsApp number). The WhatsApp gateway is a real server on 127.0.0.1.

#include "messaging/notificacao.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include <nlohmann/json.hpp>

#include "common/log.h"
#include "common/utf8.h"
#include "session/parametro.h"
#include "session/session.h"
#include "support/http_server.h"
#include "support/test_installation.h"
#include "support/todays_log.h"

namespace velkor {
namespace {

using testing::HttpTestServer;
using testing::RespostaDeTeste;
using std::chrono::hours;

// Operation id given to generation and written to NOTIFICACAO_REGISTRO.IDENTIFICADOR; in message
// templates [NUMERO] resolves to the order number 1001, not to this id.
constexpr int kPedido = 1;  // the demo's finished sales order
// Default motive of every helper below; tests pass another motive only to check what happens when
// no configuration row matches it.
constexpr auto kMotivo = TMotivoNotificacao::motnotVndPedidoFinalizado;
// Recipient numbers as the generator writes them into NOTIFICACAO_WHATSAPP.PARA: digits only, with
// 55 in front, so a stored "(61) 9 9000-5555" becomes "556190005555".
const std::string kFoneEmpresa = "556191234567";
const std::string kFoneCliente = "556281112222";
const std::string kFoneVendedor = "556187778888";

// One row of the join in Geradas(); the fields follow the SELECT column order, so a column added
// there must be added here in the same place.
struct Gerada {
  std::int64_t motivo, tipo, acao;
  std::string registro;
  std::int64_t identificador;
  std::string mensagem, para;
  std::int64_t idWhatsapp;  // 0 when none
};

// Each test gets the demo installation and a local HTTP server whose address becomes the WhatsApp
// gateway URL, so sends can be counted and inspected.
class NotificacaoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Config.ini is written before SessionStart so the session can read the gateway address; the
    // lines end in CRLF.
    install_.WriteConfigIni("[INSTALACAO]\r\nWhatsGWUrl=" + gateway_.Url() + "\r\n");
    // Every gateway request is answered with status 200 and a success result, so the Enviar action
    // can complete.
    gateway_.Responde(RespostaDeTeste{200, "", R"({"result":"success"})"});
    ASSERT_TRUE(install_.Session().SessionStart());
    // Gives the WhatsApp settings an API and a token; the local server accepts any token.
    install_.Dados().Execute("UPDATE WHATSAPP_CONFIG SET API = 3, TOKEN = 'chave-teste'");
    // The demo's own set-up of this motive is replaced by each test's.
    install_.Dados().Execute("DELETE FROM CONFIG_NOTIFICACAO_PARAMETRO");
    // Parameter rows are deleted before the configurations they point at through ID_CONFIGNOTIF.
    install_.Dados().Execute("DELETE FROM CONFIG_NOTIFICACAO");
    // Templates are cleared too, so a motive gets a template only when a test calls Modelo.
    install_.Dados().Execute("DELETE FROM CONFIG_NOTIFICACAO_MENSAGEM");
  }

  // Draws a new id, inserts a configuration for the motive with AGENDAR 0, and adds one integer
  // parameter row per map entry. The id is returned so a test can add rows of its own. PESSOA
  // brings in the client's numbers, and EMPRESA and VENDEDOR bring in the company's and the
  // seller's.
  int Config(int tipo, TAcaoNotificacao acao, const std::map<std::string, int>& parametros,
             TMotivoNotificacao motivo = kMotivo) {
    // GEN_ID(...,1) advances the Firebird generator and returns the new value; RDB$DATABASE always
    // has exactly one row, so exactly one value comes back.
    auto id = static_cast<int>(
        install_.Dados().Select("SELECT GEN_ID(GEN_ID_CONFIGNOTIF,1) FROM RDB$DATABASE").Field(0).AsInteger());
    install_.Dados().Execute(
        "INSERT INTO CONFIG_NOTIFICACAO (ID_CONFIGNOTIF, MOTIVO, TIPO, ACAO, AGENDAR) "
        "VALUES (?, ?, ?, ?, 0)",
        {id, static_cast<int>(motivo), tipo, static_cast<int>(acao)});
    // std::map yields the names in sorted order, so parameter rows go in alphabetically; an empty
    // map leaves the configuration with no parameters.
    for (const auto& [nome, valor] : parametros)
      install_.Dados().Execute(
          "INSERT INTO CONFIG_NOTIFICACAO_PARAMETRO (ID_CONFIGNOTIF, PARAMETRO, VINTEGER) "
          "VALUES (?, ?, ?)",
          {id, nome, valor});
    return id;
  }
  // Uses Select rather than Execute so the id from RETURNING can be read back. The default kind 3
  // is the WhatsApp kind, as the tests below show.
  int Modelo(const std::string& mensagem, int tipo = 3, TMotivoNotificacao motivo = kMotivo) {
    Dataset row = install_.Dados().Select(
        "INSERT INTO CONFIG_NOTIFICACAO_MENSAGEM (ID_CONFIGNOTMSG, MOTIVO, TIPO, ASSUNTO, MENSAGEM) "
        "VALUES (GEN_ID(GEN_ID_CONFIGNOTMSG,1), ?, ?, 'Assunto', ?) RETURNING ID_CONFIGNOTMSG",
        {static_cast<int>(motivo), tipo, mensagem});
    return static_cast<int>(row.Field(0).AsInteger());
  }

  // A fresh TDataNotificacao on the shared session for each call. The result says whether
  // generation ran, not whether anything was recorded: a motive with no configuration still
  // returns true.
  bool Gera(DateTime quando, int operacao = kPedido, TMotivoNotificacao motivo = kMotivo) {
    TDataNotificacao notificacao(install_.Session());
    return notificacao.GeraNotificacoesOperacao(motivo, operacao, quando);
  }

  // Every notification recorded, in the order of their numbers.
  std::vector<Gerada> Geradas() {
    // The LEFT JOINs keep notifications that have no registry row or no WhatsApp row.
    Dataset rows = install_.Dados().Select(
        "SELECT n.MOTIVO, n.TIPO, n.ACAO, r.REGISTRO, r.IDENTIFICADOR, w.MENSAGEM, w.PARA, "
        "w.ID_WHATSAPPMSG FROM NOTIFICACAO n "
        "LEFT JOIN NOTIFICACAO_REGISTRO r ON r.ID_NOTIFICACAO = n.ID_NOTIFICACAO "
        "LEFT JOIN NOTIFICACAO_WHATSAPP w ON w.ID_NOTIFICACAO = n.ID_NOTIFICACAO "
        "ORDER BY n.ID_NOTIFICACAO");
    std::vector<Gerada> out;
    for (rows.First(); !rows.Eof(); rows.Next())
      out.push_back(Gerada{rows.Field(0).AsInteger(), rows.Field(1).AsInteger(),
                           rows.Field(2).AsInteger(), rows.Field(3).AsString(),
                           rows.Field(4).AsInteger(), rows.Field(5).AsString(),
                           rows.Field(6).AsString(), rows.Field(7).AsInteger()});
    return out;
  }
  // Only the recipients, in notification order, so tests can compare both the set and the order of
  // numbers in one comparison.
  std::vector<std::string> Destinatarios() {
    std::vector<std::string> out;
    for (const Gerada& g : Geradas()) out.push_back(g.para);
    return out;
  }
  // Counts every stored WhatsApp message, whether or not a notification links to it.
  std::int64_t MensagensWhatsapp() {
    return install_.Dados().Select("SELECT COUNT(*) FROM WHATSAPP_MENSAGEM").Field(0).AsInteger();
  }

  // Answers each request with the last RespostaDeTeste given to Responde and keeps every request
  // it receives, across all cases of a test.
  HttpTestServer gateway_;
  testing::TestInstallation install_{true};
};

// The event time decides. An event 23 hours ago is processed. Events 25 hours ago or 25 hours
// ahead record nothing, yet Gera still returns true, and the skip is logged.
TEST_F(NotificacaoTest, OnlyEventsOfTheLast24HoursAreProcessed) {
  Config(3, TAcaoNotificacao::actnotGravar, {{"PESSOA", 1}});
  struct Case {
    const char* what;
    DateTime quando;
    std::size_t notificacoes;
  } cases[] = {
      {"23 hours ago", Now() - hours(23), 1},
      {"25 hours ago", Now() - hours(25), 0},
      {"25 hours ahead", Now() + hours(25), 0},
  };
  for (const Case& c : cases) {
    // NOTIFICACAO is emptied on each pass so the count reflects only this event time.
    install_.Dados().Execute("DELETE FROM NOTIFICACAO");
    EXPECT_TRUE(Gera(c.quando)) << c.what;
    EXPECT_EQ(Geradas().size(), c.notificacoes) << c.what;
  }
  // The whole of today's log is searched, so this only shows that at least one case was skipped
  // for its date.
  EXPECT_NE(testing::LogDoDia().find("-Data da notificação anterior ao dia atual;"),
            std::string::npos);
}

// Operation 0 makes Gera return false and records neither notifications nor WhatsApp messages,
// even though PESSOA and EMPRESA are configured.
TEST_F(NotificacaoTest, AnOperationNumberBelowOneRecordsNothing) {
  Config(3, TAcaoNotificacao::actnotGravar, {{"PESSOA", 1}, {"EMPRESA", 1}});
  EXPECT_FALSE(Gera(Now(), 0));
  EXPECT_TRUE(Geradas().empty());
  EXPECT_EQ(MensagensWhatsapp(), 0);
}

// Configuration exists only for kMotivo, so motnotOperacaoCriacao finds none: the call succeeds,
// records nothing and logs why.
TEST_F(NotificacaoTest, AMotiveWithoutConfigurationRecordsNothing) {
  Config(3, TAcaoNotificacao::actnotGravar, {{"PESSOA", 1}});
  EXPECT_TRUE(Gera(Now(), kPedido, TMotivoNotificacao::motnotOperacaoCriacao));
  EXPECT_TRUE(Geradas().empty());
  EXPECT_NE(testing::LogDoDia().find("-Nenhuma notificação configurada;"), std::string::npos);
}

// Kind 3 is inserted first with the lower id, yet the log shows the email kind handled before the
// WhatsApp kind. So kinds run in their own order, not in configuration order, and only the kind-3
// row yields a recipient, the client's number.
TEST_F(NotificacaoTest, OnlyWhatsappKindsNotifyAndKindsAreTakenInOrder) {
  Config(3, TAcaoNotificacao::actnotGravar, {{"PESSOA", 1}});
  Config(2, TAcaoNotificacao::actnotGravar, {{"PESSOA", 1}, {"EMPRESA", 1}});
  ASSERT_TRUE(Gera(Now()));
  EXPECT_EQ(Destinatarios(), std::vector<std::string>{kFoneCliente});
  std::string log = testing::LogDoDia();
  std::size_t email = log.find("-TIPO = tipnotEmail;"), whatsapp = log.find("-TIPO = tipnotWhatsapp;");
  ASSERT_NE(email, std::string::npos);
  ASSERT_NE(whatsapp, std::string::npos);
  EXPECT_LT(email, whatsapp);
}

TEST_F(NotificacaoTest, GroupsRunInOrderOnePerNumber) {
  // Person 1, the company, gets a second WhatsApp number typed with punctuation; it must come out
  // as 556190005555, between the company's own number and the seller's.
  install_.Dados().Execute(
      "INSERT INTO PESSOA_FONES (ID_PESSOA, NUMERO, REFERENCIA, TIPOF, FUNCAO, ORDEM) "
      "VALUES (1, '(61) 9 9000-5555', 'WhatsApp do caixa', 3, '002', 3)");
  Modelo("Pedido [NUMERO] de [CLIENTE] finalizado");
  Config(3, TAcaoNotificacao::actnotGravar, {{"EMPRESA", 1}, {"VENDEDOR", 1}});
  // Two hours ago lies inside the 24-hour window.
  DateTime quando = Now() - hours(2);
  ASSERT_TRUE(Gera(quando));

  std::vector<Gerada> geradas = Geradas();
  ASSERT_EQ(geradas.size(), 3u);
  // The company group comes before the seller group, with one notification per number inside each
  // group.
  EXPECT_EQ(Destinatarios(), (std::vector<std::string>{kFoneEmpresa, "556190005555", kFoneVendedor}));
  // All three notifications share the configuration's motive, kind and action, the ID_OPERACAO
  // link and one resolved text: [NUMERO] became 1001 and [CLIENTE] the client's name.
  for (const Gerada& g : geradas) {
    EXPECT_EQ(g.motivo, 10);
    EXPECT_EQ(g.tipo, 3);
    EXPECT_EQ(g.acao, 1);
    EXPECT_EQ(g.registro, "ID_OPERACAO");
    EXPECT_EQ(g.identificador, kPedido);
    EXPECT_EQ(g.mensagem, "Pedido 1001 de MARIA DA SILVA SANTOS finalizado");
    ASSERT_GT(g.idWhatsapp, 0) << "linked to the WhatsApp message recorded for it";
    Dataset msg = install_.Dados().Select(
        "SELECT m.PARA, m.ENVIADO, t.TEXTO FROM WHATSAPP_MENSAGEM m JOIN WHATSAPP_TEXTO t "
        "ON t.ID_WHATSAPPMSG = m.ID_WHATSAPPMSG WHERE m.ID_WHATSAPPMSG = ?",
        {g.idWhatsapp});
    ASSERT_EQ(msg.RecordCount(), 1u);
    EXPECT_EQ(msg.FieldByName("PARA").AsString(), g.para);
    EXPECT_EQ(msg.FieldByName("TEXTO").AsString(), g.mensagem);
    EXPECT_EQ(msg.FieldByName("ENVIADO").AsInteger(), 0) << "recorded for the WhatsApp service";
  }
  // With actnotGravar the messages are only stored, so the gateway never receives a request.
  EXPECT_TRUE(gateway_.Requisicoes().empty());
  std::string log = testing::LogDoDia();
  // The log confirms the same group order: the company line comes before the seller line.
  EXPECT_LT(log.find("-Whatsapp para Empresa = OK;"), log.find("-Whatsapp para Vendedor = OK;"));
}

TEST_F(NotificacaoTest, TemplateChoice) {
  // A template chosen by its number may belong to any motive and kind.
  int proprio = Modelo("Modelo escolhido nº [NUMERO]", 2, TMotivoNotificacao::motnotOutros);
  // The motive's own template. [CLIENTE] and [TOTAL] are filled in, while [SEM_COLUNA] matches no
  // column and stays bracketed. The dash, emoji and quotes must pass through unchanged.
  Modelo("Modelo do motivo: [CLIENTE] — total [TOTAL] [SEM_COLUNA] 😀 'ok'");
  struct Case {
    const char* what;
    int idConfigMsg;
    std::string mensagem;
  } cases[] = {
      {"the chosen template", proprio, "Modelo escolhido nº 1001"},
      {"a deleted template falls back", 999, ""},
      {"no choice", 0, ""},
  };
  // An id of 999 matches no row and 0 means no choice; both fall back to the motive's template, so
  // their expected text is left empty.
  for (const Case& c : cases) {
    TDataNotificacao notificacao(install_.Session());
    std::string mensagem = notificacao.MensagemFromMotivoOperacao(
        kMotivo, TTipoNotificacao::tipnotWhatsapp, c.idConfigMsg, kPedido);
    if (c.mensagem.empty()) {
      // rfind at position 0 is a starts-with check. The total's formatting is not pinned down,
      // only that 240 appears in it.
      EXPECT_EQ(mensagem.rfind("Modelo do motivo: MARIA DA SILVA SANTOS — total ", 0), 0u) << mensagem;
      EXPECT_NE(mensagem.find("240"), std::string::npos) << mensagem;
      EXPECT_NE(mensagem.find("[SEM_COLUNA] 😀 'ok'"), std::string::npos) << mensagem;
    } else {
      EXPECT_EQ(mensagem, c.mensagem) << c.what;
    }
  }

  // Through the whole generation, with the template text kept intact.
  install_.Dados().Execute("DELETE FROM CONFIG_NOTIFICACAO_MENSAGEM WHERE ID_CONFIGNOTMSG = ?",
                           {proprio});
  Config(3, TAcaoNotificacao::actnotGravar, {{"PESSOA", 1}, {"ID_CONFIGNOTMSG", proprio}});
  ASSERT_TRUE(Gera(Now()));
  ASSERT_EQ(Geradas().size(), 1u);
  EXPECT_NE(Geradas()[0].mensagem.find("[SEM_COLUNA] 😀 'ok'"), std::string::npos);
}

TEST_F(NotificacaoTest, AMotiveWithoutDataSourceKeepsTheBracketedNames) {
  // With no data source for this motive there is no row to fill [NUMERO] from, so the template
  // comes back exactly as stored.
  Modelo("Operação [NUMERO] cancelada", 3, TMotivoNotificacao::motnotOperacaoCancelamento);
  TDataNotificacao notificacao(install_.Session());
  EXPECT_EQ(notificacao.MensagemFromMotivoOperacao(TMotivoNotificacao::motnotOperacaoCancelamento,
                                                   TTipoNotificacao::tipnotWhatsapp, 0, kPedido),
            "Operação [NUMERO] cancelada");
}

// Each action records one notification for the client. Only Gravar and Enviar also store a linked
// WhatsApp message, and only Enviar reaches the gateway, with the client's number in
// contact_phone_number.
TEST_F(NotificacaoTest, Actions) {
  Modelo("Seu pedido [NUMERO] foi finalizado");
  struct Case {
    TAcaoNotificacao acao;
    bool mensagem;  // a WhatsApp message is recorded and linked
    bool enviada;
  } cases[] = {
      {TAcaoNotificacao::actnotNenhum, false, false},
      {TAcaoNotificacao::actnotGravar, true, false},
      {TAcaoNotificacao::actnotEditar, false, false},  // nobody to review it in a service
      {TAcaoNotificacao::actnotEnviar, true, true},
  };
  for (const Case& c : cases) {
    const std::string nome = AcaoNotificacaoToStr(c.acao);
    // Every table the case counts is cleared first, so counts and links reflect this action alone.
    install_.Dados().Execute("DELETE FROM CONFIG_NOTIFICACAO_PARAMETRO");
    install_.Dados().Execute("DELETE FROM CONFIG_NOTIFICACAO");
    install_.Dados().Execute("DELETE FROM NOTIFICACAO");
    install_.Dados().Execute("DELETE FROM NOTIFICACAO_WHATSAPP");
    install_.Dados().Execute("DELETE FROM WHATSAPP_MENSAGEM");
    // The server keeps requests from earlier cases, so only the increase from this count is
    // checked.
    std::size_t pedidos = gateway_.Requisicoes().size();
    Config(3, c.acao, {{"PESSOA", 1}});
    ASSERT_TRUE(Gera(Now())) << nome;

    std::vector<Gerada> geradas = Geradas();
    ASSERT_EQ(geradas.size(), 1u) << nome << ": the notification is recorded in every case";
    EXPECT_EQ(geradas[0].acao, static_cast<int>(c.acao));
    EXPECT_EQ(geradas[0].para, kFoneCliente);
    EXPECT_EQ(MensagensWhatsapp(), c.mensagem ? 1 : 0) << nome;
    EXPECT_EQ(geradas[0].idWhatsapp > 0, c.mensagem) << nome;
    EXPECT_EQ(gateway_.Requisicoes().size() - pedidos, c.enviada ? 1u : 0u) << nome;
    if (c.enviada) {
      // Ultima is the request this case made, since exactly one was added.
      EXPECT_EQ(nlohmann::json::parse(gateway_.Ultima().Corpo)["contact_phone_number"], kFoneCliente);
    }
  }
}

// Operation 50 is inserted for client 3, who has no WhatsApp number. The PESSOA group still yields
// one notification with an empty PARA, and a linked WhatsApp message is stored with it.
TEST_F(NotificacaoTest, AGroupWithoutWhatsappNumbersGetsOneNotificationWithoutRecipient) {
  // Client 3 has a landline and a mobile, neither marked as WhatsApp.
  install_.Dados().Execute(
      "INSERT INTO OPERACAO (ID_OPERACAO, TP_OPERACAO, NUMERO, DATAHORA, ID_EMITENTE, ID_USUARIO, "
      "ID_PARTICIPANTE, SITUACAO) VALUES (50, 2, 1050, CURRENT_TIMESTAMP, 1, 4, 3, 1)");
  Config(3, TAcaoNotificacao::actnotGravar, {{"PESSOA", 1}});
  ASSERT_TRUE(Gera(Now(), 50));
  std::vector<Gerada> geradas = Geradas();
  ASSERT_EQ(geradas.size(), 1u);
  EXPECT_EQ(geradas[0].para, "");
  ASSERT_GT(geradas[0].idWhatsapp, 0) << "recorded with an empty recipient by default";
}

// ParametroInteger returns the row's VINTEGER. A row holding only a string gives 0, and a missing
// row gives the default. A name containing a quote is matched as a plain name and likewise falls
// back to the default.
TEST_F(NotificacaoTest, ParametroIntegerDefaults) {
  int id = Config(3, TAcaoNotificacao::actnotGravar, {{"EMPRESA", 1}});
  install_.Dados().Execute(
      "INSERT INTO CONFIG_NOTIFICACAO_PARAMETRO (ID_CONFIGNOTIF, PARAMETRO, VSTRING) "
      "VALUES (?, 'PESSOA', 'texto')",
      {id});
  TDataNotificacao notificacao(install_.Session());
  EXPECT_EQ(notificacao.ParametroInteger(id, "EMPRESA", 7), 1);
  EXPECT_EQ(notificacao.ParametroInteger(id, "PESSOA", 7), 0) << "a row without integer";
  EXPECT_EQ(notificacao.ParametroInteger(id, "VENDEDOR", 7), 7) << "no row";
  EXPECT_EQ(notificacao.ParametroInteger(id, "O'Brien", 7), 7);
}

// Only motives 2 through 20 are operation motives; -1, 0, 1, 21 and 22 count as others. A value
// with no enumerator is printed as its number, and an unknown motive has an empty data source.
TEST(NotificacaoEnums, MotivesAndNames) {
  for (int motivo = -1; motivo <= 22; ++motivo)
    EXPECT_EQ(TipoMotFromMotivo(motivo), motivo >= 2 && motivo <= 20 ? TTipoMotivo::tipmotOperacao
                                                                     : TTipoMotivo::tipmotOutros)
        << motivo;
  EXPECT_EQ(MotivoNotificacaoToStr(TMotivoNotificacao::motnotSrvOrdOticaEntrega),
            "motnotSrvOrdOticaEntrega");
  EXPECT_EQ(MotivoNotificacaoToStr(static_cast<TMotivoNotificacao>(21)), "21");
  EXPECT_EQ(TipoNotificacaoToStr(TTipoNotificacao::tipnotPushNotf), "tipnotPushNotf");
  EXPECT_EQ(FonteDadosDoMotivo(TMotivoNotificacao::motnotOperacaoImpressao), "OPERACAO_EXECUCAO");
  EXPECT_EQ(FonteDadosDoMotivo(static_cast<TMotivoNotificacao>(30)), "");
}

}  // namespace
}  // namespace velkor
