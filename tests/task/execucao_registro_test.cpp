/*
 * Tests ExecutaAgendamentoRegistro by calling it directly on a TTarefa filled in the way the
 * dispatcher fills one, and once through the dispatcher. The central server is a local HTTP server
 * whose port goes into Config.ini as CentralHost and CentralPorta. Answer sets the server's reply:
 * a Result flag plus a JsonData list with one number marked as having WhatsApp. The test shows
 * that this flag decides the row, and that a true verdict changes the matching phone's TIPOF from
 * 1 to 3.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/http_server.h"
#include "task/execucao.h"
#include "task/task_fixture.h"

namespace velkor {
namespace {

using testing::HttpTestServer;
using testing::RespostaDeTeste;
using json = nlohmann::json;

class ExecucaoRegistroTest : public testing::TaskTest {
 protected:
  void SetUp() override {
    // The port is only known once server_ exists, so Config.ini is written here, before StartAt
    // starts the session.
    install_.WriteConfigIni("[INSTALACAO]\nCentralHost=127.0.0.1\nCentralPorta=" +
                            std::to_string(server_.Porta()) + "\n");
    StartAt(12, 0);
  }

  void Answer(bool result) {
    // JsonData holds the list as a JSON string (lista.dump()) inside the outer object, not as a
    // nested array.
    json lista = json::array({{{"numero", "61991234567"}, {"whatsapp", 1}}});
    server_.Responde(
        RespostaDeTeste{200, "", json{{"JsonData", lista.dump()}, {"Result", result}}.dump()});
  }
  void Load(TComando command) {
    // Load sets what the dispatcher would set (kind, id, command, time), and Row writes the
    // matching database row.
    tarefaDaLinha_.FTpTarefa = TTipoTarefa::ttaRegistro;
    tarefaDaLinha_.FAgendamento.FId = Row(TTipoTarefa::ttaRegistro, command, Today(11, 0));
    tarefaDaLinha_.FAgendamento.FComando = command;
    tarefaDaLinha_.FAgendamento.FAgendamento = Today(11, 0);
  }
  std::int64_t Attempts() { return Tentativas(tarefaDaLinha_.FAgendamento.FId); }
  bool Executed() { return Executada(tarefaDaLinha_.FAgendamento.FId); }
  int TipoDaLoja() {
    return int(install_.Dados()
                   .Select("SELECT TIPOF FROM PESSOA_FONES WHERE NUMERO = '(61) 9 9123-4567'")
                   .Field(0)
                   .AsInteger());
  }

  HttpTestServer server_;
  TTarefa tarefaDaLinha_;
};

TEST_F(ExecucaoRegistroTest, TheServersVerdictDecidesTheRow) {
  // TIPOF starts at 1 so that a successful verdict is seen as the change to 3.
  install_.Dados().Execute("UPDATE PESSOA_FONES SET TIPOF = 1 WHERE NUMERO = '(61) 9 9123-4567'");
  struct Case {
    bool result, executed;
    int tipo;
  } cases[] = {{false, false, 1}, {true, true, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    Answer(c.result);
    Load(TComando::cmdRegistroRegistrarNumero);
    // Each case loads a fresh row, so each one has exactly one attempt. Only the row whose verdict
    // was true is marked executed.
    EXPECT_EQ(static_cast<bool>(ExecutaAgendamentoRegistro(*tarefa_, tarefaDaLinha_)), c.result);
    EXPECT_EQ(Executed(), c.executed);
    EXPECT_EQ(Attempts(), 1);
    EXPECT_EQ(TipoDaLoja(), c.tipo);
  }
  EXPECT_NE(Log().find("DataTarefa.ExecutaAgendamentoRegistro = Sim;"), std::string::npos);
}

TEST_F(ExecucaoRegistroTest, OtherCommandsAreNotCarriedOut) {
  Answer(true);
  Load(TComando::cmdBackupExecutar);
  EXPECT_FALSE(ExecutaAgendamentoRegistro(*tarefa_, tarefaDaLinha_));
  EXPECT_EQ(Attempts(), 0);
  EXPECT_FALSE(Executed());
  EXPECT_TRUE(server_.Requisicoes().empty());
}

TEST_F(ExecucaoRegistroTest, TheDispatcherHandsRegistroRowsToTheHandler) {
  EXPECT_EQ(HandlerDoTipo(TTipoTarefa::ttaRegistro), &ExecutaAgendamentoRegistro);
  Answer(true);
  Load(TComando::cmdRegistroRegistrarNumero);
  // Picked runs the dispatcher; the row Load wrote is the one it selects and carries out.
  EXPECT_EQ(Picked(TTipoTarefa::ttaRegistro), tarefaDaLinha_.FAgendamento.FId);
  EXPECT_TRUE(Executed());
  EXPECT_EQ(server_.Ultima().Caminho, "/TDataServerMethods.EventosOne/PostTelefone");
}

}  // namespace
}  // namespace velkor
