/*
 * Tests ExecutaAgendamento, the frame shared by the handlers, using a handler definition and an
 * operation built in the test on a ttaBackup row due at 11:00 under a 12:00 clock. The cases show
 * how the operation's outcome sets the returned Resultado, its Falhou flag and reason, the
 * executed mark, the attempt count and the log lines. They also show the frame's early exits: an
 * unknown command records an attempt only when tentativaSemComando is set, and a machine not
 * programmed for the handler runs nothing. Database triggers show that the mark and its attempt
 * row are committed together.
 */
#include "task/execucao.h"

#include <stdexcept>

#include "task/task_fixture.h"

namespace velkor {
namespace {

using testing::TaskTest;

class HandlerFrameTest : public TaskTest {
 protected:
  void SetUp() override { StartAt(12, 0); }

  // A task as the dispatcher hands it over.
  void Load(TComando command) {
    tarefaDaLinha_.FTpTarefa = TTipoTarefa::ttaBackup;
    tarefaDaLinha_.FAgendamento.FId = Row(TTipoTarefa::ttaBackup, command, Today(11, 0));
    tarefaDaLinha_.FAgendamento.FComando = command;
    tarefaDaLinha_.FAgendamento.FAgendamento = Today(11, 0);
  }
  std::int64_t Attempts() { return Tentativas(tarefaDaLinha_.FAgendamento.FId); }
  bool Executed() { return Executada(tarefaDaLinha_.FAgendamento.FId); }
  // tentativaSemComando defaults to false here; equipamentoProgramado is left unset unless a test
  // assigns one.
  static DefinicaoDoHandler Definicao(bool tentativaSemComando = false) {
    DefinicaoDoHandler definicao;
    definicao.nome = "ExecutaAgendamentoTeste";
    definicao.tentativaSemComando = tentativaSemComando;
    return definicao;
  }
  // Carries out cmdBackupExecutar only, with the given outcome.
  static OperacaoDoComando Only(std::function<bool()> outcome) {
    // For any other command it returns an empty Operacao, which the frame treats as a command that
    // is not configured (see the test of cmdBackupEnviarAviso).
    return [outcome](TComando c, const TAgendamento&) {
      return c == TComando::cmdBackupExecutar ? Operacao(outcome) : Operacao();
    };
  }
  TTarefa tarefaDaLinha_;
};

TEST_F(HandlerFrameTest, OutcomesDecideExecutionAndAttempts) {
  struct Case {
    const char* what;
    std::function<bool()> outcome;
    bool result, failed, executed;
    std::int64_t attempts;
  } cases[] = {
      {"success", [] { return true; }, true, false, true, 1},
      {"failure", [] { return false; }, false, false, false, 1},
      {"error", []() -> bool { throw std::runtime_error("falha na operação"); }, false, true, false,
       1},
  };
  for (const auto& c : cases) {
    // A new row is loaded for each case, so its attempt count starts at 0.
    Load(TComando::cmdBackupExecutar);
    DefinicaoDoHandler definicao = Definicao();
    const Resultado resultado = ExecutaAgendamento(definicao, *tarefa_, tarefaDaLinha_, Only(c.outcome));
    EXPECT_EQ(static_cast<bool>(resultado), c.result) << c.what;
    EXPECT_EQ(resultado.Falhou(), c.failed) << c.what;
    if (c.failed) {
      // The row and its command, then the error: what `ctl status` shows.
      EXPECT_NE(resultado.Motivo().find("(cmdBackupExecutar): falha na operação"),
                std::string::npos)
          << resultado.Motivo();
    }
    EXPECT_EQ(Executed(), c.executed) << c.what;
    EXPECT_EQ(Attempts(), c.attempts) << c.what;
  }
  std::string log = Log();
  EXPECT_NE(log.find("-Erro = falha na operação;"), std::string::npos);
  EXPECT_NE(log.find("DataTarefa.ExecutaAgendamentoTeste = Sim;"), std::string::npos);
  EXPECT_NE(log.find("-Comando = cmdBackupExecutar;"), std::string::npos);
}

TEST_F(HandlerFrameTest, UnknownCommandsRecordAnAttemptOnlyWhereTheHandlerSaysSo) {
  for (bool attempt : {false, true}) {
    // cmdBackupEnviarAviso gets the empty Operacao from Only, so it takes the unknown-command
    // path.
    Load(TComando::cmdBackupEnviarAviso);
    DefinicaoDoHandler definicao = Definicao(attempt);
    EXPECT_FALSE(
        ExecutaAgendamento(definicao, *tarefa_, tarefaDaLinha_, Only([] { return true; })));
    EXPECT_EQ(Attempts(), attempt ? 1 : 0);
    EXPECT_FALSE(Executed());
  }
  EXPECT_NE(Log().find("-Comando não configurado. Tarefa não executada;"), std::string::npos);
}

TEST_F(HandlerFrameTest, AMachineNotProgrammedForTheHandlerDoesNothing) {
  Load(TComando::cmdBackupExecutar);
  DefinicaoDoHandler definicao = Definicao();
  // When this check returns false, the operation is never called (ran stays false) and no attempt
  // is written.
  definicao.equipamentoProgramado = [](TDataTarefa&) { return false; };
  bool ran = false;
  EXPECT_FALSE(
      ExecutaAgendamento(definicao, *tarefa_, tarefaDaLinha_, Only([&] { return ran = true; })));
  EXPECT_FALSE(ran);
  EXPECT_EQ(Attempts(), 0);
  EXPECT_NE(Log().find("-Equipamento não programado para esta função;"), std::string::npos);
}

TEST_F(HandlerFrameTest, AFailedMarkStillRecordsTheAttemptAndLeavesTheRowPending) {
  Load(TComando::cmdBackupExecutar);
  // The trigger refuses every update of TAREFA_AGENDAMENTO, so the executed mark fails. The
  // attempt is still counted, which shows that it is written outside the refused update.
  install_.Dados().Execute("CREATE EXCEPTION E_MARCA_RECUSADA 'marca recusada'");
  install_.Dados().Execute(
      "CREATE TRIGGER TAREFA_AGENDAMENTO_RECUSA FOR TAREFA_AGENDAMENTO BEFORE UPDATE AS "
      "BEGIN EXCEPTION E_MARCA_RECUSADA; END");
  DefinicaoDoHandler definicao = Definicao();
  EXPECT_FALSE(ExecutaAgendamento(definicao, *tarefa_, tarefaDaLinha_, Only([] { return true; })));
  EXPECT_FALSE(Executed());
  EXPECT_EQ(Attempts(), 1);
  EXPECT_NE(Log().find("marca recusada"), std::string::npos);
}

TEST_F(HandlerFrameTest, TheExecutedMarkAndItsAttemptCommitTogether) {
  Load(TComando::cmdBackupExecutar);
  // Inserts into the attempt table are refused here, and the mark is rolled back with them:
  // neither is kept.
  install_.RecusaInclusoes("TAREFA_AGENDAMENTO_EXECUCAO");
  DefinicaoDoHandler definicao = Definicao();
  EXPECT_FALSE(ExecutaAgendamento(definicao, *tarefa_, tarefaDaLinha_, Only([] { return true; })));
  EXPECT_FALSE(Executed()) << "a mark without its attempt row is not kept";
  EXPECT_EQ(Attempts(), 0);
}

}  // namespace
}  // namespace velkor
