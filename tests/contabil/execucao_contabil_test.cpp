// The accounting kind's handler on the rows the monthly rule and the closing write: the
// closing row of 10 March 2026 (MES stored as a number) closes February and leaves the
// e-mail row, which sends the package; a row without its closing's key fails with an
// attempt.

#include <gtest/gtest.h>

#include "contabil/fechamento_fixture.h"
#include "support/contagens.h"
#include "support/smtp_server.h"
#include "queue/agendamento.h"
#include "task/execucao.h"
#include "queue/nomes.h"

namespace velkor {
namespace {

using testing::SmtpServer;

class ExecucaoContabilTest : public testing::FechamentoTest {
 protected:
  // A row as written by the monthly rule or the closing, loaded as the dispatcher would.
  std::int32_t Linha(TComando comando, TTipoAgendamento tipo, const char* parametro,
                     std::int32_t valor) {
    std::int32_t id = 0;
    EXPECT_TRUE(RegistraAgendamento(tarefa_->Sessao(), id, 0, TTipoTarefa::ttaContabil, tipo,
                                    comando, Now(), kDataZero));
    if (parametro) {
      EXPECT_TRUE(RegistraAgendamentoParametroInteger(tarefa_->ConDADOS(), id, parametro, valor));
    }
    return id;
  }
  bool Executa(std::int32_t id, TComando comando, const char* parametro, std::int32_t valor) {
    TTarefa tarefa;
    tarefa.FTpTarefa = TTipoTarefa::ttaContabil;
    tarefa.FAgendamento.FId = id;
    tarefa.FAgendamento.FComando = comando;
    if (parametro) {
      TAgendamento::TParametro p;
      p.Nome = parametro;
      p.vInteger = valor;
      tarefa.FAgendamento.AdicionaParametro(p);
    }
    return static_cast<bool>(HandlerDoTipo(TTipoTarefa::ttaContabil)(*tarefa_, tarefa));
  }
  bool Executada(std::int32_t id) { return testing::Executada(Dados(), id); }
  std::int64_t Tentativas(std::int32_t id) { return testing::Tentativas(Dados(), id); }
};

TEST_F(ExecucaoContabilTest, TheRulesRowClosesThePreviousMonthAndItsEmailRowSendsIt) {
  ASSERT_EQ(HandlerDoTipo(TTipoTarefa::ttaContabil), &ExecutaAgendamentoContabil);
  NFe(1, 0, 100, Fevereiro(27));
  Parametro("MensalDANFe", 0);
  const std::int32_t fechamento =
      Linha(TComando::cmdFechamentoMensalExecutar, TTipoAgendamento::tagMensal, "MES", 22026);
  ASSERT_TRUE(Executa(fechamento, TComando::cmdFechamentoMensalExecutar, "MES", 22026));
  EXPECT_TRUE(Executada(fechamento));
  EXPECT_TRUE(NoLog("-Mês = 02/2026;"));
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM SISTEMA_REGISTRO WHERE REGISTRO = "
                  "'EXECFECHAMENTOMENSAL202602'"),
            1);
  Dataset email = Dados().Select(
      "SELECT A.ID_AGENDAMENTO, P.VINTEGER FROM TAREFA_AGENDAMENTO A JOIN "
      "TAREFA_AGENDAMENTO_PARAMETRO P ON P.ID_AGENDAMENTO = A.ID_AGENDAMENTO "
      "WHERE A.COMANDO = 'cmdFechamentoMensalEnviarEmail' AND A.EXECUCAO IS NULL");
  ASSERT_EQ(email.RecordCount(), 1u);
  const auto idEmail = static_cast<std::int32_t>(email.Field(0).AsInteger());
  const auto idFechamento = static_cast<std::int32_t>(email.Field(1).AsInteger());

  SmtpServer server;
  ASSERT_TRUE(server.Available()) << server.Error();
  Dados().Execute(
      "UPDATE CONFIG_MAIL SET HOST = '127.0.0.1', PORT = ?, USERNAME = ?, FPASSWORD = ?, "
      "SET_SSL = 0, SET_TLS = 0 WHERE ID_CONFIGMAIL = 1",
      {server.Port(), SmtpServer::kUsuario, SmtpServer::kSenha});
  ASSERT_TRUE(
      Executa(idEmail, TComando::cmdFechamentoMensalEnviarEmail, "ID_FECHAMENTO", idFechamento));
  EXPECT_TRUE(Executada(idEmail));
  EXPECT_EQ(server.Mensagens().size(), 1u);
}

// The closing's record, its e-mail row and its own row's executed mark go in one commit: a
// stop right after the closing's last write leaves the row done (the next run would close
// the month again, recorded twice with two e-mail rows), and the frame then marks nothing
// twice.
TEST_F(ExecucaoContabilTest, TheClosingIsRecordedWithItsEmailRowAndItsRowsMarkAtOnce) {
  NFe(1, 0, 100, Fevereiro(27));
  Parametro("MensalDANFe", 0);
  const std::int32_t id =
      Linha(TComando::cmdFechamentoMensalExecutar, TTipoAgendamento::tagMensal, "MES", 22026);
  TTarefa tarefa;
  tarefa.FTpTarefa = TTipoTarefa::ttaContabil;
  tarefa.FAgendamento.FId = id;
  TDataSuporte suporte(install_.Session(), tarefa.FAgendamento);
  ASSERT_TRUE(suporte.ComandoExecutaFechamentoMensal("", true));
  // What a stop here, before the frame gets the result, leaves.
  EXPECT_TRUE(Executada(id));
  EXPECT_EQ(Tentativas(id), 1);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM SISTEMA_FECHAMENTO"), 1);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO = "
                  "'cmdFechamentoMensalEnviarEmail'"),
            1);

  const std::int32_t outra =
      Linha(TComando::cmdFechamentoMensalExecutar, TTipoAgendamento::tagMensal, "MES", 22026);
  ASSERT_TRUE(Executa(outra, TComando::cmdFechamentoMensalExecutar, "MES", 22026));
  EXPECT_TRUE(Executada(outra));
  EXPECT_EQ(Tentativas(outra), 1) << "one attempt row, written with the mark";
}

TEST_F(ExecucaoContabilTest, AnEmailRowWithoutItsClosingFailsWithAnAttempt) {
  const std::int32_t id =
      Linha(TComando::cmdFechamentoMensalEnviarEmail, TTipoAgendamento::tagUnico, nullptr, 0);
  EXPECT_FALSE(Executa(id, TComando::cmdFechamentoMensalEnviarEmail, nullptr, 0));
  EXPECT_TRUE(NoLog("-FIdFechamento = 0;"));
  EXPECT_TRUE(NoLog("-Registro de fechamento não encontrado;"));
  EXPECT_FALSE(Executada(id));
  EXPECT_EQ(Tentativas(id), 1);
}

}  // namespace
}  // namespace velkor
