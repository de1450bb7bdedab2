/*
 * Tests TDataTarefa::ExecutaTarefa against real databases: which of today's rows it selects for a
 * kind, the hour-ahead window, pacing by failed attempts, immediate runs, parameter loading and
 * the exact selection statement. Most tests use TaskTest's clock and rows through StartAt, Row and
 * Picked. The window and pacing tests build a fresh demo installation per case, each with its own
 * ScopedLocalTime set before the session starts.
 */
#include "task/data_tarefa.h"

#include "db/database_error.h"
#include "task/task_fixture.h"
#include "queue/nomes.h"

namespace velkor {
namespace {

using testing::TaskTest;

class DispatcherTest : public TaskTest {};

TEST_F(DispatcherTest, NothingPendingSaysSo) {
  StartAt(10, 0);
  EXPECT_FALSE(tarefa_->ExecutaTarefa(TTipoTarefa::ttaBackup));
  EXPECT_NE(Log().find("-Nenhuma tarefa pendente para execução;"), std::string::npos);
}

// A selection the database refuses is not "nothing pending": the error reaches the tick.
TEST_F(DispatcherTest, AFailingSelectionRaisesInsteadOfFindingNothing) {
  StartAt(10, 0);
  // Dropping the view the selection reads makes the SELECT inside ExecutaTarefa fail.
  install_.Dados().Execute("DROP VIEW VIEW_GRID_AGENDAMENTO");
  // Only log written after this size counts, so an earlier "nothing pending" line cannot satisfy
  // the check below.
  auto mark = Log().size();
  EXPECT_THROW(static_cast<void>(tarefa_->ExecutaTarefa(TTipoTarefa::ttaBackup)), DatabaseError);
  EXPECT_EQ(Log().find("-Nenhuma tarefa pendente para execução;", mark), std::string::npos);
}

TEST_F(DispatcherTest, TheDatabaseSeesTheMovedClock) {
  StartAt(22, 5);
  // After StartAt(22, 5) the session's own connection is expected to report hour 22 from
  // CURRENT_TIMESTAMP.
  Dataset now = install_.Session().ConDADOS().Select(
      "SELECT EXTRACT(HOUR FROM CURRENT_TIMESTAMP), EXTRACT(MINUTE FROM CURRENT_TIMESTAMP) "
      "FROM RDB$DATABASE");
  EXPECT_EQ(now.Field(0).AsInteger(), 22);
  // The minute is allowed one either way, since it may tick over while the test runs.
  EXPECT_NEAR(double(now.Field(1).AsInteger()), 5, 1);
}

// A row for 23:00 is eligible from 59 minutes before.
TEST_F(DispatcherTest, ARowComesIntoItsWindowAnHourAhead) {
  // Through the selection's formula: at 22:05 DATEDIFF gives -55 minutes, -55/60 truncates to 0,
  // the limit is (1+0)*3 = 3 and 0 attempts pass; at 21:55 -65/60 is -1, the limit is 0 and the
  // row waits.
  for (auto [hour, minute, picked] : {std::tuple{22, 5, true}, std::tuple{21, 55, false}}) {
    // Each case gets its own installation, so a row from one case cannot be seen by the next.
    testing::TestInstallation fresh(true);
    // The clock is moved before the session starts and before Now() is read for the row's date.
    testing::ScopedLocalTime clock(hour, minute);
    ASSERT_TRUE(fresh.Session().SessionStart());
    TDataTarefa tarefa(fresh.Session());
    std::int32_t id = 0;
    LocalDateTime now = ToLocal(Now());
    ASSERT_TRUE(RegistraAgendamento(tarefa.Sessao(), id, 0, TTipoTarefa::ttaBackup,
                                    TTipoAgendamento::tagUnico, TComando::cmdBackupExecutar,
                                    FromLocal(now.year, now.month, now.day, 23, 0), kDataZero));
    static_cast<void>(tarefa.ExecutaTarefa(TTipoTarefa::ttaBackup));  // the selection tells
    // A non-empty CdsExecAgendamento means the selection returned the row.
    EXPECT_EQ(!tarefa.CdsExecAgendamento().IsEmpty(), picked) << hour << ":" << minute;
    fresh.Session().SessionStop();
  }
}

TEST_F(DispatcherTest, YesterdaysRowIsNeverPickedAgain) {
  StartAt(12, 0);
  // Yesterday's date fails the CAST(AGENDAMENTO AS DATE) = CURRENT_DATE condition, whatever its
  // attempts.
  Row(TTipoTarefa::ttaBackup, TComando::cmdBackupExecutar, Today(11, 0) - std::chrono::hours(24));
  EXPECT_EQ(Picked(TTipoTarefa::ttaBackup), 0);
}

// n attempts, the latest at 10:20: the row waits n/3 whole hours after it.
TEST_F(DispatcherTest, FailedRowsArePacedByTheirAttempts) {
  // Counting from the latest attempt at 10:20: 3 attempts checked at 11:15 are 55 minutes old,
  // limit 3, and 3 < 3 fails; at 11:25 it is 65 minutes, limit 6, picked. 6 attempts need 125
  // minutes (12:25) for limit 9. 2 attempts pass at once since 2 < 3.
  struct Case {
    int attempts, hour, minute;
    bool picked;
  } cases[] = {{3, 11, 15, false}, {3, 11, 25, true}, {6, 12, 15, false}, {6, 12, 25, true},
               {2, 10, 21, true}};
  for (const auto& c : cases) {
    testing::TestInstallation fresh(true);
    testing::ScopedLocalTime clock(c.hour, c.minute);
    ASSERT_TRUE(fresh.Session().SessionStart());
    TDataTarefa tarefa(fresh.Session());
    LocalDateTime now = ToLocal(Now());
    std::int32_t id = 0;
    ASSERT_TRUE(RegistraAgendamento(tarefa.Sessao(), id, 0, TTipoTarefa::ttaBackup,
                                    TTipoAgendamento::tagUnico, TComando::cmdBackupExecutar,
                                    FromLocal(now.year, now.month, now.day, 9, 0), kDataZero));
    // Attempts are a minute apart and end at 10:20: with 3 attempts, a = 0, 1, 2 give 10:18, 10:19
    // and 10:20.
    for (int a = 0; a < c.attempts; ++a)
      fresh.Dados().Execute(
          "INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO, DATAHORA, FINALIZADA) VALUES (?, ?, 0)",
          {id, FromLocal(now.year, now.month, now.day, 10, 20 - (c.attempts - 1 - a))});
    static_cast<void>(tarefa.ExecutaTarefa(TTipoTarefa::ttaBackup));  // the selection tells
    EXPECT_EQ(!tarefa.CdsExecAgendamento().IsEmpty(), c.picked)
        << c.attempts << " attempts at " << c.hour << ":" << c.minute;
    fresh.Session().SessionStop();
  }
}

TEST_F(DispatcherTest, EarliestOwnRowFirstOthersIgnored) {
  StartAt(12, 0);
  std::int32_t nine = Row(TTipoTarefa::ttaBackup, TComando::cmdBackupExecutar, Today(9, 0));
  std::int32_t eight = Row(TTipoTarefa::ttaBackup, TComando::cmdBackupExecutar, Today(8, 0));
  // A row of another equipment and one of another kind must be ignored despite their earlier
  // times.
  Row(TTipoTarefa::ttaBackup, TComando::cmdBackupExecutar, Today(7, 0), equipamento_ + 100);
  Row(TTipoTarefa::ttaArquivo, TComando::cmdArquivoVerificar, Today(6, 0));
  // ORDER BY AGENDAMENTO ASC puts the 8:00 row first although it was inserted after the 9:00 one.
  EXPECT_EQ(Picked(TTipoTarefa::ttaBackup), eight);
  // Setting EXECUCAO fails the EXECUCAO IS NULL condition, so the 8:00 row drops out and 9:00
  // comes next.
  install_.Dados().Execute("UPDATE TAREFA_AGENDAMENTO SET EXECUCAO = CURRENT_TIMESTAMP WHERE ID_AGENDAMENTO = ?", {eight});
  EXPECT_EQ(Picked(TTipoTarefa::ttaBackup), nine);
  // A kind without a handler ends there.
  std::int32_t semHandler =
      Row(TTipoTarefa::ttaDepApresentacaoCliente, TComando::cmdNenhum, Today(6, 0));
  EXPECT_EQ(Picked(TTipoTarefa::ttaDepApresentacaoCliente), semHandler);
  EXPECT_NE(Log().find("-Tipo de tarefa dirente do esperado;"), std::string::npos);
}

TEST_F(DispatcherTest, ParametersWithBlankNamesAreSkipped) {
  StartAt(12, 0);
  std::int32_t id = Row(TTipoTarefa::ttaBackup, TComando::cmdBackupExecutar, Today(11, 0));
  ASSERT_TRUE(RegistraAgendamentoParametroString(tarefa_->ConDADOS(), id, "LISTA", "primeira"));
  // A name of spaces only is registered but must not be loaded as a parameter when the row is
  // picked.
  ASSERT_TRUE(RegistraAgendamentoParametroString(tarefa_->ConDADOS(), id, "  ", "sem nome"));
  ASSERT_TRUE(RegistraAgendamentoParametroInteger(tarefa_->ConDADOS(), id, "LISTA", 7));
  EXPECT_EQ(Picked(TTipoTarefa::ttaBackup), id);
  std::string log = Log();
  EXPECT_NE(log.find("-FParametro.vString = primeira;"), std::string::npos);
  EXPECT_NE(log.find("-FParametro.vInteger = 7;"), std::string::npos);
  // find and rfind give the same position only when the text appears once or not at all.
  EXPECT_EQ(log.find("sem nome"), log.rfind("sem nome")) << "logged once, by the registration only";
}

// `tick --now`: a row held back by the pacing of its attempts is handed over, and each row
// only once in the run, so a row that fails again does not come round a second time.
TEST_F(DispatcherTest, AnImmediateRunIgnoresThePacingAndHandsEachRowOverOnce) {
  StartAt(11, 15);
  const std::int32_t held = Row(TTipoTarefa::ttaBackup, TComando::cmdBackupEnviarEmail, Today(9, 0));
  // At 11:15 three attempts at 11:10 are 5 minutes old: the limit is (1+0)*3 = 3 and 3 < 3 fails,
  // so a normal run holds the row back.
  for (int a = 0; a < 3; ++a) Attempt(held, Today(11, 10));
  EXPECT_EQ(Picked(TTipoTarefa::ttaBackup), 0) << "held by the pacing in the timer's run";

  // A new TDataTarefa on the same session, switched to immediate mode before its first run.
  tarefa_ = std::make_unique<TDataTarefa>(install_.Session());
  tarefa_->DefineImediata(true);
  // cmdBackupEnviarEmail of a backup that is not recorded: the handler says no each time.
  const ExecucaoDaTarefa primeira = tarefa_->ExecutaTarefa(TTipoTarefa::ttaBackup);
  EXPECT_TRUE(primeira) << "handed over";
  EXPECT_TRUE(primeira.daTarefa.Impediu());
  EXPECT_NE(primeira.daTarefa.Motivo().find("Backup não encontrado no registro"), std::string::npos)
      << primeira.daTarefa.Motivo();
  // The handler's refusal counts as an attempt: the 3 earlier ones plus this one.
  EXPECT_EQ(Tentativas(held), 4);
  const ExecucaoDaTarefa segunda = tarefa_->ExecutaTarefa(TTipoTarefa::ttaBackup);
  EXPECT_FALSE(segunda) << "the row is not handed over twice in one run";
  EXPECT_EQ(Tentativas(held), 4);
}

TEST_F(DispatcherTest, SelectionStatementIsTheEnginesPolicy) {
  // The statement is compared character for character, triple spaces included, so any change to
  // its text breaks this test.
  EXPECT_EQ(TDataTarefa::SelecaoDaProximaTarefa(3, TTipoTarefa::ttaBackup),
            "SELECT FIRST 1 * FROM VIEW_GRID_AGENDAMENTO WHERE (EXECUCAO IS NULL) AND   "
            "(CAST(AGENDAMENTO AS DATE) = CURRENT_DATE) AND   (ID_EQUIPAMENTO = 3) AND   "
            "(COALESCE(TENTATIVAS,0) < "
            "((1+TRUNC(DATEDIFF(MINUTE,COALESCE(TENTATIVA,AGENDAMENTO),CURRENT_TIMESTAMP)/60))*3)) "
            "AND   (TIPO_TAREFA = 'ttaBackup') ORDER BY AGENDAMENTO ASC; ");
}

}  // namespace
}  // namespace velkor
