#include "queue/agendamento.h"

#include "session/auxiliar.h"
#include "session/parametro.h"
#include "task/task_fixture.h"
#include "queue/nomes.h"

namespace velkor {
namespace {

using testing::TaskTest;

class RegistrationTest : public TaskTest {
 protected:
  Dataset Schedule(std::int32_t id) {
    Dataset row = install_.Dados().Select(
        "SELECT A.*, T.TIPO AS TIPO_TAREFA, T.NOME AS NOME_TAREFA FROM TAREFA_AGENDAMENTO A "
        "JOIN TAREFA T ON T.ID_TAREFA = A.ID_TAREFA WHERE A.ID_AGENDAMENTO = ?",
        {id});
    row.First();
    return row;
  }
};

TEST_F(RegistrationTest, FirstRowOfAKindCreatesItsTask) {
  StartAt(12, 0);
  std::int32_t id = Row(TTipoTarefa::ttaBackup, TComando::cmdBackupExecutar, Today(13, 0));
  Dataset row = Schedule(id);
  ASSERT_FALSE(row.IsEmpty());
  EXPECT_EQ(row.FieldByName("TIPO_TAREFA").AsString(), "ttaBackup");
  EXPECT_EQ(row.FieldByName("NOME_TAREFA").AsString(), "Backup de segurança");
  EXPECT_EQ(row.FieldByName("COMANDO").AsString(), "cmdBackupExecutar");
  EXPECT_EQ(row.FieldByName("TIPO").AsString(), "tagUnico");
  EXPECT_EQ(row.FieldByName("AGENDAMENTO").AsDateTime(), Today(13, 0));
  EXPECT_TRUE(row.FieldByName("EXECUCAO").IsNull());
  Row(TTipoTarefa::ttaBackup, TComando::cmdBackupExecutar, Today(14, 0));
  EXPECT_EQ(install_.Dados().Select("SELECT COUNT(*) FROM TAREFA").Field(0).AsInteger(), 1);
}

TEST_F(RegistrationTest, ZeroTimeTakesTheCommandsConfiguredTime) {
  struct Case {
    const char* configured;  // nullptr: parameter missing
    int hour, minute;
    int expectedHour, expectedMinute;  // -1: now
  } cases[] = {{nullptr, 6, 0, -1, -1}, {"0730", 6, 0, 7, 30}, {"0730", 8, 0, -1, -1},
               {"0", 6, 0, -1, -1},     {"2500", 6, 0, 25, 0}};
  for (const auto& c : cases) {
    testing::TestInstallation fresh(true);
    testing::ScopedLocalTime clock(c.hour, c.minute);
    ASSERT_TRUE(fresh.Session().SessionStart());
    TDataTarefa tarefa(fresh.Session());
    if (c.configured) {
      ASSERT_TRUE(
          fresh.Session().Parametros().GravaParametro("TarefaAgendamentoHoraComando4", c.configured));
    }
    DateTime before = Now();
    std::int32_t id = 0;
    ASSERT_TRUE(RegistraAgendamento(tarefa.Sessao(), id, 0, TTipoTarefa::ttaBackup, TTipoAgendamento::tagUnico,
                                    TComando::cmdBackupExecutar, kDataZero, kDataZero));
    DateTime when = fresh.Dados()
                        .Select("SELECT AGENDAMENTO FROM TAREFA_AGENDAMENTO WHERE ID_AGENDAMENTO = ?", {id})
                        .Field(0)
                        .AsDateTime();
    if (c.expectedHour < 0) {
      EXPECT_LE(std::chrono::abs(when - before), std::chrono::seconds(5)) << c.hour;
    } else {
      LocalDateTime today = ToLocal(before);
      EXPECT_EQ(when, FromLocal(today.year, today.month, today.day) + std::chrono::hours(c.expectedHour) +
                          std::chrono::minutes(c.expectedMinute))
          << (c.configured ? c.configured : "missing");
    }
    if (!c.configured) {
      EXPECT_EQ(fresh.Session().Parametros().Parametro("TarefaAgendamentoHoraComando4", "x").AsString(), "0")
          << "the missing parameter is created";
    }
    fresh.Session().SessionStop();
  }
}

TEST_F(RegistrationTest, EquipmentZeroGoesToTheServerAndExecutedRowsAreNeverPicked) {
  StartAt(12, 0);
  std::int32_t id = 0;
  ASSERT_TRUE(RegistraAgendamento(tarefa_->Sessao(), id, 0, TTipoTarefa::ttaBackup, TTipoAgendamento::tagUnico,
                                  TComando::cmdBackupExecutar, Today(11, 0), Today(11, 30)));
  Dataset row = Schedule(id);
  EXPECT_EQ(row.FieldByName("ID_EQUIPAMENTO").AsInteger(),
            install_.Session().Aux().IdEquipamentoPCServidor());
  EXPECT_EQ(row.FieldByName("EXECUCAO").AsDateTime(), Today(11, 30));
  EXPECT_EQ(Picked(TTipoTarefa::ttaBackup), 0);
}

TEST_F(RegistrationTest, NumberChecksAreNotRegisteredTwice) {
  StartAt(12, 0);
  std::int32_t first = 0;
  ASSERT_TRUE(RegistraAgendamento(tarefa_->Sessao(), first, 0, TTipoTarefa::ttaApiWhatsapp, TTipoAgendamento::tagUnico,
                                  TComando::cmdApiWhatsappChecarNumero, Today(12, 30), kDataZero));
  std::int32_t second = 12345;
  ASSERT_TRUE(RegistraAgendamento(tarefa_->Sessao(), second, 0, TTipoTarefa::ttaApiWhatsapp, TTipoAgendamento::tagUnico,
                                  TComando::cmdApiWhatsappChecarNumero, Today(12, 30), kDataZero));
  EXPECT_EQ(second, 12345) << "the caller's key is left alone";
  EXPECT_EQ(install_.Dados().Select("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO").Field(0).AsInteger(), 1);
  EXPECT_NE(Log().find("-Agendamento já existente;"), std::string::npos);
}

TEST_F(RegistrationTest, ParametersKeepQuotesAndRefuseWhatDoesNotFit) {
  StartAt(12, 0);
  std::int32_t id = Row(TTipoTarefa::ttaBackup, TComando::cmdBackupExecutar, Today(13, 0));
  EXPECT_TRUE(RegistraAgendamentoParametroString(tarefa_->ConDADOS(), id, "DESTINO", "D'Ávila; 100% _x_"));
  EXPECT_TRUE(RegistraAgendamentoParametroInteger(tarefa_->ConDADOS(), id, "TAMANHO", -5));
  EXPECT_FALSE(RegistraAgendamentoParametroString(tarefa_->ConDADOS(), id, std::string(33, 'N'), "x"));
  EXPECT_FALSE(RegistraAgendamentoParametroString(tarefa_->ConDADOS(), id, "LONGO", std::string(129, 'v')));
  Dataset rows = install_.Dados().Select(
      "SELECT NOME, VSTRING, VINTEGER FROM TAREFA_AGENDAMENTO_PARAMETRO WHERE ID_AGENDAMENTO = ? "
      "ORDER BY NOME",
      {id});
  ASSERT_EQ(rows.RecordCount(), 2u);
  rows.First();
  EXPECT_EQ(rows.FieldByName("VSTRING").AsString(), "D'Ávila; 100% _x_");
  rows.Next();
  EXPECT_EQ(rows.FieldByName("VINTEGER").AsInteger(), -5);
}

}  // namespace
}  // namespace velkor
