// The handlers of the WhatsApp, notification and Egg kinds, run by the dispatcher on rows of
// today, with the WhatsApp gateway as a real server on 127.0.0.1.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/machine.h"
#include "data/data_one.h"
#include "messaging/whatsapp.h"
#include "support/http_server.h"
#include "task/execucao.h"
#include "task/task_fixture.h"

namespace velkor {
namespace {

using testing::HttpTestServer;
using testing::RespostaDeTeste;
using nlohmann::json;

// Each test calls Start itself, because the extra INSTALACAO lines differ from test to test.
class ExecucaoMensagensTest : public testing::TaskTest {
 protected:
  // The extra text is appended inside the same [INSTALACAO] section after WhatsGWUrl, so each of
  // its lines must end in \r\n, as the callers' lines do.
  void Start(const std::string& instalacao = "") {
    install_.WriteConfigIni("[INSTALACAO]\r\nWhatsGWUrl=" + gateway_.Url() + "\r\n" + instalacao);
    // Every request gets this success reply until a test calls Responde again, as the
    // unreadable-answer test does.
    gateway_.Responde(RespostaDeTeste{200, "", R"({"result":"success"})"});
    StartAt(12, 0);
    // There is no WHERE, so every WHATSAPP_CONFIG row gets API 3 and this token.
    install_.Dados().Execute("UPDATE WHATSAPP_CONFIG SET API = 3, TOKEN = 'chave-teste'");
  }

  // The row is due at 11:00 today, an hour before the 12:00 clock that StartAt sets, so the
  // dispatcher's run picks it.
  std::int32_t Agendamento(TTipoTarefa kind, TComando command) {
    return Row(kind, command, Today(11, 0));
  }
  // The parameter is written through the registration function the application uses, with the
  // connection of the dispatcher under test.
  void Inteiro(std::int32_t id, const char* nome, int valor) {
    ASSERT_TRUE(RegistraAgendamentoParametroInteger(tarefa_->ConDADOS(), id, nome, valor));
  }
  void Texto(std::int32_t id, const char* nome, const std::string& valor) {
    ASSERT_TRUE(RegistraAgendamentoParametroString(tarefa_->ConDADOS(), id, nome, valor));
  }
  // The name is always DATAHORA, and the value is written straight into the VDATETIME column.
  void DataHora(std::int32_t id, DateTime valor) {
    install_.Dados().Execute(
        "INSERT INTO TAREFA_AGENDAMENTO_PARAMETRO (ID_AGENDAMENTO, NOME, VDATETIME) "
        "VALUES (?, 'DATAHORA', ?)",
        {id, valor});
  }

  // The rows of a table, the table followed by its WHERE when there is one.
  std::int64_t Linhas(const std::string& tabela) { return Conta("SELECT COUNT(*) FROM " + tabela); }

  // The server keeps the requests it receives (Requisicoes, Ultima), so tests can count sends and
  // read the path and body.
  HttpTestServer gateway_;
};

TEST_F(ExecucaoMensagensTest, TheKindsHaveTheirHandlers) {
  // The kind is cast to int so that a failure names the kind that has no handler.
  for (TTipoTarefa kind : {TTipoTarefa::ttaApiWhatsapp, TTipoTarefa::ttaNotificacao, TTipoTarefa::ttaEgg})
    EXPECT_NE(HandlerDoTipo(kind), nullptr) << static_cast<int>(kind);
}

// ---- notifications ------------------------------------------------------------------------------

TEST_F(ExecucaoMensagensTest, NotificationRowsByMotive) {
  // Only motive 10 produces notifications; motives 1, 0 and 21 still run and mark the row as
  // executed, but record nothing.
  Start();
  struct Case {
    int motivo;
    std::int64_t notificacoes;  // the demo notifies motive 10 to the customer and the seller
  } cases[] = {{1, 0}, {0, 0}, {21, 0}, {10, 2}};
  for (const Case& c : cases) {
    // Both tables are cleared on each pass, so every case starts from a single fresh row and no
    // notifications.
    install_.Dados().Execute("DELETE FROM NOTIFICACAO");
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO");
    std::int32_t id = Agendamento(TTipoTarefa::ttaNotificacao, TComando::cmdNotificacaoVerificacao);
    Inteiro(id, "MOTIVO", c.motivo);
    Inteiro(id, "ID_OPERACAO", 1);
    DataHora(id, Now());
    ASSERT_TRUE(tarefa_->ExecutaTarefa(TTipoTarefa::ttaNotificacao));
    EXPECT_TRUE(Executada(id)) << c.motivo;
    // The row is new on each pass, so one run gives exactly one attempt.
    EXPECT_EQ(Tentativas(id), 1) << c.motivo;
    EXPECT_EQ(Linhas("NOTIFICACAO"), c.notificacoes) << c.motivo;
  }
  EXPECT_TRUE(NoLog("DataTarefa.ExecutaAgendamentoNotificacao = Sim;"));
  // WHATSAPP_MENSAGEM is never cleared in the loop, so its total after all four cases, 2, comes
  // from the motive-10 case alone: one message per notification.
  EXPECT_EQ(Linhas("WHATSAPP_MENSAGEM"), 2);
}

// What a notification row records (the notifications and their WhatsApp messages) and the
// row's executed mark are one commit: a failure between the last message and the mark
// leaves none of them (a retry would otherwise record the earlier recipients' messages
// again), and the run that follows records each once.
TEST_F(ExecucaoMensagensTest, ANotificationsMessagesCommitWithTheRowsMark) {
  Start();
  std::int32_t id = Agendamento(TTipoTarefa::ttaNotificacao, TComando::cmdNotificacaoVerificacao);
  Inteiro(id, "MOTIVO", 10);
  Inteiro(id, "ID_OPERACAO", 1);
  DataHora(id, Now());

  // From here on, any update that sets EXECUCAO raises E_MARCA_TESTE, so the work runs but its
  // mark fails.
  RecusaMarcas();
  ASSERT_TRUE(tarefa_->ExecutaTarefa(TTipoTarefa::ttaNotificacao));
  // The exception's text shows up in the day's log.
  EXPECT_TRUE(NoLog("marca recusada pelo teste"));
  EXPECT_FALSE(Executada(id));
  // The refused mark still leaves one attempt, while everything the row recorded is rolled back
  // with the mark.
  EXPECT_EQ(Tentativas(id), 1);
  for (const char* tabela :
       {"NOTIFICACAO", "NOTIFICACAO_REGISTRO", "NOTIFICACAO_WHATSAPP", "WHATSAPP_MENSAGEM"})
    EXPECT_EQ(Linhas(tabela), 0) << tabela;

  // AceitaMarcas raises G_ACEITA_MARCA above 0, and the trigger then lets marks through.
  AceitaMarcas();
  ASSERT_TRUE(tarefa_->ExecutaTarefa(TTipoTarefa::ttaNotificacao));
  EXPECT_TRUE(Executada(id));
  // There are two attempts, one per run; the failed run's attempt survives the rollback.
  EXPECT_EQ(Tentativas(id), 2);
  EXPECT_EQ(Linhas("NOTIFICACAO"), 2);
  EXPECT_EQ(Linhas("NOTIFICACAO_WHATSAPP"), 2);
  EXPECT_EQ(Linhas("WHATSAPP_MENSAGEM"), 2);
  // Each of the two NOTIFICACAO_WHATSAPP links points at its message.
  EXPECT_EQ(Linhas("NOTIFICACAO_WHATSAPP WHERE ID_WHATSAPPMSG IS NOT NULL"), 2);
}

// Messages sent at once (action 3) leave after that commit: a run whose mark failed sends
// nothing, and the run that follows sends each message once and marks it sent.
TEST_F(ExecucaoMensagensTest, NotificationsSentAtOnceGoOutOnlyAfterTheCommit) {
  Start();
  // With ACAO 3, motive 10's messages go to the gateway during the run instead of only being
  // recorded.
  install_.Dados().Execute("UPDATE CONFIG_NOTIFICACAO SET ACAO = 3 WHERE MOTIVO = 10");
  std::int32_t id = Agendamento(TTipoTarefa::ttaNotificacao, TComando::cmdNotificacaoVerificacao);
  Inteiro(id, "MOTIVO", 10);
  Inteiro(id, "ID_OPERACAO", 1);
  DataHora(id, Now());

  RecusaMarcas();
  ASSERT_TRUE(tarefa_->ExecutaTarefa(TTipoTarefa::ttaNotificacao));
  EXPECT_FALSE(Executada(id));
  // No request was made, because the commit that the sending waits for failed.
  EXPECT_TRUE(gateway_.Requisicoes().empty());
  EXPECT_EQ(Linhas("WHATSAPP_MENSAGEM"), 0);

  AceitaMarcas();
  ASSERT_TRUE(tarefa_->ExecutaTarefa(TTipoTarefa::ttaNotificacao));
  EXPECT_TRUE(Executada(id));
  EXPECT_EQ(Linhas("NOTIFICACAO"), 2);
  // There is one request per notification message, and each message is then marked ENVIADO = 1.
  EXPECT_EQ(gateway_.Requisicoes().size(), 2u);
  EXPECT_EQ(Linhas("WHATSAPP_MENSAGEM WHERE ENVIADO = 1"), 2);
  EXPECT_EQ(Linhas("NOTIFICACAO_WHATSAPP WHERE ID_WHATSAPPMSG IS NOT NULL"), 2);
}

TEST_F(ExecucaoMensagensTest, ANotificationOfOperationZeroFailsAndStaysPending) {
  Start();
  std::int32_t id = Agendamento(TTipoTarefa::ttaNotificacao, TComando::cmdNotificacaoVerificacao);
  // Without ID_OPERACAO the handler reads 0, fails the row with one attempt, and writes no
  // notification.
  Inteiro(id, "MOTIVO", 10);  // no ID_OPERACAO: 0
  DataHora(id, Now());
  // The dispatcher's run still returns true; the outcome shows in the row, which stays pending.
  ASSERT_TRUE(tarefa_->ExecutaTarefa(TTipoTarefa::ttaNotificacao));
  EXPECT_FALSE(Executada(id));
  EXPECT_EQ(Tentativas(id), 1);
  EXPECT_EQ(Linhas("NOTIFICACAO"), 0);
}

// ---- Egg ----------------------------------------------------------------------------------------

TEST_F(ExecucaoMensagensTest, EggOnAMachineWithoutServidorWebDoesNothing) {
  // No SerialServidorWeb is given, so this machine is not ServidorWeb, and the Egg handler stops
  // before doing any work.
  Start("EggDestinatario=62981112222\r\n");
  ASSERT_FALSE(install_.Session().Equipamento().EquiptoPC().ServidorWeb);
  std::int32_t id = Agendamento(TTipoTarefa::ttaEgg, TComando::cmdEggLoveYou);
  static_cast<void>(tarefa_->ExecutaTarefa(TTipoTarefa::ttaEgg));  // the row tells
  EXPECT_FALSE(Executada(id));
  // The machine check comes before any attempt is written, so the count stays 0.
  EXPECT_EQ(Tentativas(id), 0);
  EXPECT_EQ(Linhas("WHATSAPP_MENSAGEM"), 0);
  EXPECT_TRUE(NoLog("-Equipamento não programado para esta função;"));
}

TEST_F(ExecucaoMensagensTest, EggRecordsItsMessageForTheConfiguredRecipient) {
  // This line names the serial of volume C as the ServidorWeb's, and the next line asserts that
  // this makes the machine ServidorWeb.
  const std::string servidorWeb = "SerialServidorWeb=" + SerialVolume("C") + "\r\n";
  Start(servidorWeb);
  ASSERT_TRUE(install_.Session().Equipamento().EquiptoPC().ServidorWeb);

  // Without a recipient the row fails cleanly and stays pending.
  std::int32_t semDestinatario = Agendamento(TTipoTarefa::ttaEgg, TComando::cmdEggLoveYou);
  // The run returns true even though this row fails for lack of a recipient.
  ASSERT_TRUE(tarefa_->ExecutaTarefa(TTipoTarefa::ttaEgg));
  EXPECT_FALSE(Executada(semDestinatario));
  EXPECT_EQ(Tentativas(semDestinatario), 1);
  EXPECT_EQ(Linhas("WHATSAPP_MENSAGEM"), 0);
  EXPECT_TRUE(NoLog("-Destinatário da mensagem não configurado (Config.ini, INSTALACAO, "
                    "EggDestinatario);"));
  // The pending row is deleted so that the next run picks only the new row.
  install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO");

  // Config.ini is rewritten whole, so the gateway URL and the ServidorWeb line are repeated along
  // with the recipient, without restarting the session.
  install_.WriteConfigIni("[INSTALACAO]\r\nWhatsGWUrl=" + gateway_.Url() + "\r\n" + servidorWeb +
                          "EggDestinatario=62981112222\r\n");
  std::int32_t id = Agendamento(TTipoTarefa::ttaEgg, TComando::cmdEggLoveYou);
  ASSERT_TRUE(tarefa_->ExecutaTarefa(TTipoTarefa::ttaEgg));
  EXPECT_TRUE(Executada(id));
  EXPECT_EQ(Tentativas(id), 1);
  Dataset msg = install_.Dados().Select(
      "SELECT m.PARA, m.ENVIADO, t.TEXTO FROM WHATSAPP_MENSAGEM m JOIN WHATSAPP_TEXTO t "
      "ON t.ID_WHATSAPPMSG = m.ID_WHATSAPPMSG");
  ASSERT_EQ(msg.RecordCount(), 1u);
  // The recipient 62981112222 is stored as 556281112222: the 55 prefix is added and the 9 after
  // the area code 62 is dropped.
  EXPECT_EQ(msg.FieldByName("PARA").AsString(), "556281112222");
  EXPECT_EQ(msg.FieldByName("TEXTO").AsString(), "TeAmoS2");
  EXPECT_EQ(msg.FieldByName("ENVIADO").AsInteger(), 0) << "left to the pending-message run";
  // The message is only recorded; the gateway gets no request.
  EXPECT_TRUE(gateway_.Requisicoes().empty());
}

// ---- WhatsApp -----------------------------------------------------------------------------------

TEST_F(ExecucaoMensagensTest, NumberCheckRowsPassTheirList) {
  Start();
  {
    TDataOne one;
    // The TDataOne is scoped so that it is gone before the run. This number is sent as
    // 61900001111: digits only, with no 55 prefix.
    ASSERT_TRUE(one.ExecutaOne("INSERT INTO TELEFONE (NUMERO) VALUES ('(61) 9 0000-1111')"));
  }
  struct Case {
    const char* what;
    const char* lista;  // nullptr: no LISTA parameter
    const char* enviados;
  } cases[] = {
      {"empty list", "", "61900001111"},
      {"no list", nullptr, "61900001111"},
      {"a list", "556281112222,556187778888", "556281112222,556187778888"},
  };
  for (const Case& c : cases) {
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO");
    std::int32_t id = Agendamento(TTipoTarefa::ttaApiWhatsapp, TComando::cmdApiWhatsappChecarNumero);
    // With a nullptr list, no LISTA parameter is written at all.
    if (c.lista) Texto(id, "LISTA", c.lista);
    ASSERT_TRUE(tarefa_->ExecutaTarefa(TTipoTarefa::ttaApiWhatsapp));
    EXPECT_TRUE(Executada(id)) << c.what;
    EXPECT_EQ(Tentativas(id), 1) << c.what;
    EXPECT_EQ(gateway_.Ultima().Caminho, "/api/WhatsGw/CheckExistNumbers");
    // An empty or missing LISTA falls back to the TELEFONE numbers; a given list is sent verbatim
    // as the single string "numbers".
    EXPECT_EQ(json::parse(gateway_.Ultima().Corpo)["numbers"], c.enviados) << c.what;
  }
}

TEST_F(ExecucaoMensagensTest, SendRowsSendThePendingMessages) {
  Start();
  {
    // Two unsent messages are recorded before the row is created, and the run sends both of them.
    TDataWhatsapp whatsapp(install_.Session());
    ASSERT_TRUE(whatsapp.WhatsappGravaMensagem("Primeira", "62981112222"));
    ASSERT_TRUE(whatsapp.WhatsappGravaMensagem("Segunda", "61987778888"));
  }
  std::int32_t id = Agendamento(TTipoTarefa::ttaApiWhatsapp, TComando::cmdApiWhatsappEnviarMensagem);
  ASSERT_TRUE(tarefa_->ExecutaTarefa(TTipoTarefa::ttaApiWhatsapp));
  EXPECT_TRUE(Executada(id));
  EXPECT_EQ(Tentativas(id), 1);
  // There is one gateway request per pending message.
  EXPECT_EQ(gateway_.Requisicoes().size(), 2u);
  EXPECT_EQ(install_.Dados().Select("SELECT COUNT(*) FROM WHATSAPP_MENSAGEM WHERE ENVIADO = 1")
                .Field(0)
                .AsInteger(),
            2);
}

TEST_F(ExecucaoMensagensTest, AnUnreadableGatewayAnswerLeavesTheRowAndTheMessagePending) {
  Start();
  // The reply's status is 200, but its body is not JSON, and the handler treats this as a failure.
  gateway_.Responde(RespostaDeTeste{200, "", "<html>erro</html>"});
  {
    TDataWhatsapp whatsapp(install_.Session());
    ASSERT_TRUE(whatsapp.WhatsappGravaMensagem("Primeira", "62981112222"));
  }
  std::int32_t id = Agendamento(TTipoTarefa::ttaApiWhatsapp, TComando::cmdApiWhatsappEnviarMensagem);
  ASSERT_TRUE(tarefa_->ExecutaTarefa(TTipoTarefa::ttaApiWhatsapp));
  // The row keeps its one attempt and stays pending for a later run, and the message is left
  // unsent.
  EXPECT_FALSE(Executada(id));
  EXPECT_EQ(Tentativas(id), 1);
  EXPECT_EQ(Linhas("WHATSAPP_MENSAGEM WHERE ENVIADO = 1"), 0);
  EXPECT_TRUE(NoLog("-Erro = Resposta inválida do gateway"));
}

TEST_F(ExecucaoMensagensTest, ACommandOfAnotherKindIsNotCarriedOut) {
  Start();
  // A notification command on a WhatsApp row is not one this handler carries out, so no attempt is
  // recorded.
  std::int32_t id = Agendamento(TTipoTarefa::ttaApiWhatsapp, TComando::cmdNotificacaoVerificacao);
  static_cast<void>(tarefa_->ExecutaTarefa(TTipoTarefa::ttaApiWhatsapp));  // the row tells
  EXPECT_FALSE(Executada(id));
  EXPECT_EQ(Tentativas(id), 0);
  EXPECT_TRUE(NoLog("-Comando não configurado. Tarefa não executada;"));
}

}  // namespace
}  // namespace velkor
